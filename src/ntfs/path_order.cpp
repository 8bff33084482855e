// Path order: every path's components joined with a zero byte, written once into one buffer, then sorted by those
// texts with the original position breaking ties, which orders the same as a stable sort and lets slices of the
// list be sorted on threads of their own and merged.
#include "ntfs/path_order.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/windows_path.h"
#include "ntfs/mft_scan.h"
#include "ntfs/parallel_slices.h"

namespace quillmar::ntfs {

namespace {

// Calls visit(component) for each non-empty run between separators, in order.
template <typename Visit> void for_each_component(std::string_view path, Visit&& visit)
{
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = start;
        while (end < path.size() && !core::is_path_separator(path[end]))
            ++end;
        if (end > start)
            visit(path.substr(start, end - start));
        start = end + 1;
    }
}

std::size_t joined_length(std::string_view path)
{
    std::size_t length = 0;
    std::size_t components = 0;
    for_each_component(path, [&](std::string_view component) {
        length += component.size();
        ++components;
    });
    return components == 0 ? 0 : length + components - 1;
}

void write_joined(std::string_view path, char* out)
{
    bool first = true;
    for_each_component(path, [&](std::string_view component) {
        if (!first)
            *out++ = '\0';
        first = false;
        out = std::copy(component.begin(), component.end(), out);
    });
}

// The joined texts of a list of paths, back to back.
class JoinedPaths {
public:
    JoinedPaths(const std::vector<DeletedEntry>& items, std::uint64_t workers)
        : m_offsets(items.size() + 1, 0)
    {
        for_each_slice(items.size(), workers, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                m_offsets[i + 1] = joined_length(items[i].path);
        });
        for (std::size_t i = 0; i < items.size(); ++i)
            m_offsets[i + 1] += m_offsets[i];
        m_text.resize(m_offsets.back());
        for_each_slice(items.size(), workers, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                write_joined(items[i].path, m_text.data() + m_offsets[i]);
        });
    }

    std::string_view operator[](std::size_t i) const
    {
        return std::string_view(m_text).substr(m_offsets[i], m_offsets[i + 1] - m_offsets[i]);
    }

private:
    std::vector<std::size_t> m_offsets;
    std::string m_text;
};

} // namespace

void sort_by_path(std::vector<DeletedEntry>& items, std::uint64_t workers)
{
    std::size_t const count = items.size();
    const JoinedPaths joined(items, workers);
    const auto before = [&](std::size_t a, std::size_t b) {
        int const order = joined[a].compare(joined[b]);
        return order != 0 ? order < 0 : a < b;
    };
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    // Slices sorted on their threads, then merged pairwise; the order is total, so the result is one.
    auto slices = chunk_slices(count, count < smallest_parallel_list ? 1 : workers);
    for_each_slice(
        slices.size(), workers,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t s = begin; s < end; ++s)
                std::sort(order.begin() + static_cast<std::ptrdiff_t>(slices[s].first),
                    order.begin() + static_cast<std::ptrdiff_t>(slices[s].second), before);
        },
        1);
    while (slices.size() > 1) {
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (std::size_t s = 0; s < slices.size(); s += 2)
            merged.emplace_back(slices[s].first, s + 1 < slices.size() ? slices[s + 1].second : slices[s].second);
        for_each_slice(
            merged.size(), workers,
            [&](std::size_t begin, std::size_t end) {
                for (std::size_t m = begin; m < end; ++m) {
                    std::size_t const s = 2 * m;
                    if (s + 1 < slices.size())
                        std::inplace_merge(order.begin() + static_cast<std::ptrdiff_t>(slices[s].first),
                            order.begin() + static_cast<std::ptrdiff_t>(slices[s].second),
                            order.begin() + static_cast<std::ptrdiff_t>(slices[s + 1].second), before);
                }
            },
            1);
        slices = std::move(merged);
    }
    // Entry order[k] goes to place k: follow each cycle of the permutation, marking places done as order[k] == k.
    for (std::size_t k = 0; k < count; ++k) {
        if (order[k] == k)
            continue;
        DeletedEntry held = std::move(items[k]);
        std::size_t place = k;
        for (;;) {
            std::size_t const from = order[place];
            order[place] = place;
            if (from == k) {
                items[place] = std::move(held);
                break;
            }
            items[place] = std::move(items[from]);
            place = from;
        }
    }
}

} // namespace quillmar::ntfs
