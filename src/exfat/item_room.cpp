// Caps and limits of the deep scan's item list that judge items as the final selection does.
#include "exfat/item_room.h"

#include <algorithm>
#include <iterator>

namespace quillmar::exfat {

// Thins the scan's item list once it outgrows a limit, by dropping items the final selection would
// refuse one by one. cap_deep_scan_items judges the whole list before the hard cap, while
// ExfatItemLimit remembers how far it has judged and starts make_item_room from there.
ExfatItemTestContext item_test_context(const ExfatDeepScanState& state)
{
    return ExfatItemTestContext { state.geometry, state.live_clusters(), state.dir.found.live_sets };
}

void make_item_room(ExfatDeepScanState& state, std::size_t most_items, std::size_t from)
{
    std::vector<ExfatFoundItem>& items = state.items();
    if (items.size() <= most_items || from >= items.size())
        return;
    const ExfatItemTestContext context = item_test_context(state);
    const auto first = std::next(items.begin(), static_cast<std::ptrdiff_t>(from));
    items.erase(std::remove_if(first, items.end(),
                    [&](const ExfatFoundItem& item) { return !exfat_item_is_selectable(item, context); }),
        items.end());
}

void cap_deep_scan_items(ExfatDeepScanState& state)
{
    make_item_room(state, exfat_item_cap);
    cap_exfat_items(state.items());
}

bool ExfatItemLimit::exceeded(ExfatDeepScanState& state)
{
    if (state.items().size() <= m_most)
        return false;
    make_item_room(state, m_most, std::min(m_judged, state.items().size()));
    // Whatever is left has passed the test now or earlier, so the next call judges only items
    // appended after this point.
    m_judged = state.items().size();
    return state.items().size() > m_most;
}

} // namespace quillmar::exfat
