// Log pages: the record pages' signatures, their update sequence and their continuation.
#include "ntfs/logfile_pages.h"

#include <algorithm>
#include <cstring>

#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

// A page's update sequence array: entry 0 is the check value the log put in the last two bytes of every sector
// when it wrote the page, entry k the two bytes it took from the end of sector k - 1.
struct UpdateSequenceArray {
    std::size_t offset { 0 };
    std::size_t count { 0 };
};

// The array the page header names, when it lies inside the header after the fields that name it.
std::optional<UpdateSequenceArray> update_sequence_array_of(core::Bytes page)
{
    constexpr std::size_t earliest_array_offset = 8;
    constexpr std::size_t most_entries = logfile_page_bytes / fixup_stride_bytes + 1;
    std::size_t const offset = static_cast<std::size_t>(core::load_le(page.data() + 4, 2));
    std::size_t const count = static_cast<std::size_t>(core::load_le(page.data() + 6, 2));
    if (offset < earliest_array_offset || count < 2 || count > most_entries
        || offset + 2 * count > logfile_page_header_bytes)
        return std::nullopt;
    return UpdateSequenceArray { offset, count };
}

// The log record pages of the stream that name an update sequence array, by their first byte.
std::vector<std::pair<std::size_t, UpdateSequenceArray>> protected_pages(core::Bytes stream)
{
    std::vector<std::pair<std::size_t, UpdateSequenceArray>> pages;
    for (std::size_t start = 0; start < stream.size(); start += logfile_page_bytes) {
        const core::Bytes page = stream.subspan(start, std::min(logfile_page_bytes, stream.size() - start));
        if (!is_log_record_page(page))
            continue;
        if (const auto array = update_sequence_array_of(page))
            pages.emplace_back(start, *array);
    }
    return pages;
}

} // namespace

bool is_log_record_page(core::Bytes page)
{
    if (page.size() <= logfile_page_header_bytes)
        return false;
    return std::memcmp(page.data(), "RCRD", 4) == 0 || std::memcmp(page.data(), "CHKD", 4) == 0;
}

std::optional<std::vector<std::uint8_t>> restore_log_sector_ends(core::Bytes stream)
{
    const auto pages = protected_pages(stream);
    if (pages.empty())
        return std::nullopt;
    std::vector<std::uint8_t> restored(stream.begin(), stream.end());
    for (const auto& [start, array] : pages) {
        const std::span<std::uint8_t> page(
            restored.data() + start, std::min(logfile_page_bytes, restored.size() - start));
        apply_update_sequence(page, array.offset, array.count);
    }
    return restored;
}

bool read_logged_bytes(
    core::Bytes stream, std::size_t position, std::size_t skip, std::size_t length, std::vector<std::uint8_t>& out)
{
    out.clear();
    std::size_t at = position;
    while (skip > 0 || out.size() < length) {
        if (at >= stream.size())
            return false;
        std::size_t const page_start = at - at % logfile_page_bytes;
        std::size_t const page_end = std::min(page_start + logfile_page_bytes, stream.size());
        std::size_t const skipped = std::min(skip, page_end - at);
        at += skipped;
        skip -= skipped;
        std::size_t const taken = std::min(length - out.size(), page_end - at);
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
            stream.begin() + static_cast<std::ptrdiff_t>(at + taken));
        at += taken;
        const bool done = skip == 0 && out.size() == length;
        if (done || at != page_end || !is_log_record_page(stream.subspan(page_start, page_end - page_start)))
            continue;
        // A record never runs on from a log page into a page that holds no log records.
        if (!is_log_record_page(stream.subspan(page_end)))
            return false;
        at += logfile_page_header_bytes;
    }
    return true;
}

} // namespace quillmar::ntfs
