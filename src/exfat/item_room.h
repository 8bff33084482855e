// Room in the deep scan's item list. Every cap and every limit on the list's length counts only what the final
// selection could keep: the items it would drop go first, so that a flood of them never crowds out the files it
// keeps.
#pragma once

#include <cstddef>

#include "exfat/deep_scan_state.h"
#include "exfat/final_selection.h"

namespace quillmar::exfat {

/// The single-item tests of the final selection over the run's state.
[[nodiscard]] ExfatItemTestContext item_test_context(const ExfatDeepScanState& state);

/// When the list holds more than most_items, drops the items from index from on that the final selection would drop
/// on their own (exfat_item_is_selectable), order kept.
void make_item_room(ExfatDeepScanState& state, std::size_t most_items, std::size_t from = 0);

/// The 5000-item cap after room is made: cap_exfat_items over what the final selection could keep.
void cap_deep_scan_items(ExfatDeepScanState& state);

/// A limit on the list's length inside one pass that only appends to the list.
class ExfatItemLimit {
public:
    explicit ExfatItemLimit(std::size_t most_items)
        : m_most(most_items)
    {
    }

    /// Whether the list holds more than most_items once room is made. The items judged by an earlier call stay
    /// judged, so a pass that meets the limit often still judges each item once.
    [[nodiscard]] bool exceeded(ExfatDeepScanState& state);

private:
    std::size_t m_most;
    std::size_t m_judged { 0 }; ///< the list's leading items that were judged selectable
};

} // namespace quillmar::exfat
