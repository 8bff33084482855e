// Letters of a disk: the drive table's answer, else a per-volume extent walk within a deadline.
#include "devices/disk_letters.h"

#include <algorithm>
#include <chrono>

#include "core/unicode.h"
#include "devices/disk_extent.h"
#include "devices/volume_list.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

namespace {

// Finds the letters of a disk in two ways. The first filters the current table's drives by disk
// number; the second, tried when the table has no such disk, asks each listed letter for its
// extent through identify_drive_fs. A known disk without letters gives an empty list, not none, so
// it ends the search without the second way.
constexpr auto letters_deadline = std::chrono::seconds(3);
// Twenty-six letters that all time out take about 2.6 s, which still fits into letters_deadline.
constexpr auto per_letter_limit = std::chrono::milliseconds(100);

void sort_unique(std::vector<char>& letters)
{
    std::sort(letters.begin(), letters.end());
    // std::unique drops only neighbouring repeats, so the sort must come first.
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
}

} // namespace

std::optional<std::vector<char>> drive_letters_of_disk_ps(std::uint32_t disk_number)
{
    const auto table = platform::current_drive_table();
    if (!table->find_disk(disk_number))
        return std::nullopt;
    std::vector<char> letters;
    for (const auto& drive : table->drives)
        if (drive.disk_number == disk_number)
            letters.push_back(drive.letter);
    sort_unique(letters);
    return letters;
}

std::vector<char> drive_letters_of_disk(std::uint32_t disk_number)
{
    const auto deadline = std::chrono::steady_clock::now() + letters_deadline;
    if (auto letters = drive_letters_of_disk_ps(disk_number))
        return std::move(*letters);
    if (std::chrono::steady_clock::now() >= deadline)
        return {};

    std::vector<char> candidates;
    for (const auto& drive : platform::current_drive_table()->drives)
        candidates.push_back(drive.letter);
    std::vector<char> kept;
    for (const char letter : candidates) {
        // Checked before each query, so the last one may run past the deadline by its own limit;
        // letters found so far are kept.
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        const auto extent = identify_drive_fs(letter, per_letter_limit);
        if (extent && extent->disk_number == disk_number)
            kept.push_back(letter);
    }
    sort_unique(kept);
    return kept;
}

} // namespace quillmar::devices
