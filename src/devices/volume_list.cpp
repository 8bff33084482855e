// The source picker's list.
#include "devices/volume_list.h"

#include <charconv>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "devices/system_queries.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

namespace {

// Builds the picker's list from the current drive table by two routes and merges them. One route
// makes an entry straight from each drive's letter, without a size; the other converts query rows,
// which can carry one. The merge keeps the letter entries and fills them from the row with the
// same letter, so both routes must spell letters alike. System marks are set on both lists before
// the merge, because either may become the result alone. Physical disks and then refusals are
// appended last.
std::string kind_word_of_type(std::string_view drive_type)
{
    return drive_type == "Removable" || drive_type == "CDROM" ? "USB" : "Disk";
}

// The size stays 0, which the merge reads as not yet known and replaces with the row's size. The
// name has to start with the letter and a colon, since the merge tests for that prefix before it
// takes the row's name.
foundation::DiskVolume entry_of_letter(char letter)
{
    const std::string type = drive_type_name(letter);
    const std::string fs = volume_fs_name(letter).value_or("Unknown");
    foundation::DiskVolume entry;
    entry.id = fmt::format("vol_{}", letter);
    entry.name = fmt::format("{}: {} ({})", letter, kind_word_of_type(type), fs);
    entry.path = fmt::format("{}:\\", letter);
    entry.raw_path = platform::volume_device_path_of(letter);
    entry.size_bytes = 0;
    entry.kind = "volume";
    entry.drive_letter = std::string(1, letter);
    entry.filesystem = fs;
    entry.drive_type = type;
    entry.is_removable = type == "Removable" || type == "CDROM";
    return entry;
}

// A refusal of drives.json travels in the list as an entry of its own kind, after every source, so that the page
// can say why a registered drive is missing. Its empty path makes it no source for a page that does not know it.
foundation::DiskVolume refused_entry(const platform::DriveRefusal& refusal, std::size_t index)
{
    foundation::DiskVolume entry;
    entry.id = fmt::format("refused_{}", index);
    entry.name = refusal.text();
    entry.kind = foundation::refused_kind;
    return entry;
}

// Sets the flag both ways for each entry with a letter; entries without one keep the value they
// had. Only the first character of the letter counts, upper-cased to match the one-letter strings
// of system_disk_letters.
void mark_system(std::vector<foundation::DiskVolume>& entries, const std::vector<std::string>& system_letters)
{
    for (auto& entry : entries) {
        if (!entry.drive_letter || entry.drive_letter->empty())
            continue;
        const std::string letter(1, core::ascii_upper(entry.drive_letter->front()));
        entry.is_system = std::find(system_letters.begin(), system_letters.end(), letter) != system_letters.end();
    }
}

} // namespace

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // The digit test runs after one plus is dropped, so "+42" gives 42 while "++42", "-1" and a
    // lone "+" give none.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 4294967295 is accepted, 4294967296 makes from_chars report
    // an error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string drive_type_name(char letter)
{
    // The table is held in a local while the drive pointer found in it is in use.
    const auto table = platform::current_drive_table();
    const platform::DriveEntry* drive = table->find_letter(core::ascii_upper(letter));
    return std::string(platform::drive_type_text(drive ? drive->drive_type : platform::DriveType::Unknown));
}

std::optional<std::string> volume_fs_name(char letter)
{
    const auto table = platform::current_drive_table();
    const platform::DriveEntry* drive = table->find_letter(core::ascii_upper(letter));
    // An unknown letter, an absent name and an empty name all end as none, so a caller needs a
    // single fallback such as "Unknown".
    if (!drive || !drive->fs_name || drive->fs_name->empty())
        return std::nullopt;
    return drive->fs_name;
}

std::vector<foundation::DiskVolume> volume_rows_to_entries(const std::vector<PsVolume>& rows)
{
    std::vector<foundation::DiskVolume> entries;
    for (const auto& row : rows) {
        if (!row.drive_letter)
            continue;
        // Trimming and upper-casing turn " d " into "D", giving the id "vol_D" and the path "D:\".
        // The merge compares letters exactly, so a row left in lower case would find no partner.
        const std::string letter = core::to_upper_full(core::trim_white_space(*row.drive_letter));
        if (letter.empty())
            continue;
        const bool removable = row.drive_type && core::equals_ascii_insensitive(*row.drive_type, "Removable");
        const std::string fs = row.file_system.value_or("Unknown");
        foundation::DiskVolume entry;
        entry.id = fmt::format("vol_{}", letter);
        entry.name = fmt::format("{}: {} ({})", letter, removable ? "USB" : "Disk", fs);
        entry.path = fmt::format("{}:\\", letter);
        entry.raw_path = platform::volume_device_path(letter);
        entry.size_bytes = row.size.value_or(0);
        entry.kind = "volume";
        entry.drive_letter = letter;
        entry.filesystem = fs;
        entry.drive_type = row.drive_type;
        entry.is_removable = removable;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<foundation::DiskVolume> disk_rows_to_entries(const std::vector<PsDisk>& rows)
{
    std::vector<foundation::DiskVolume> entries;
    for (const auto& row : rows) {
        if (!row.device_id)
            continue;
        // The number parsed from the device id yields both the entry's id and its path; a row
        // whose id gives no number is dropped, as neither could be built.
        const auto number = disk_number_of_device_id(*row.device_id);
        if (!number)
            continue;
        // An empty model is treated like an absent one: disk 1 without model or bus is named
        // "Physical Drive 1 [Unknown]".
        const std::string disk_text = row.friendly_name && !row.friendly_name->empty()
            ? *row.friendly_name
            : fmt::format("Physical Drive {}", *number);
        const std::string bus = row.bus_type.value_or("Unknown");
        foundation::DiskVolume entry;
        entry.id = fmt::format("pd{}", *number);
        entry.name = fmt::format("{} [{}]", disk_text, bus);
        entry.path = platform::physical_drive_path_of(*number);
        entry.size_bytes = row.size.value_or(0);
        entry.kind = "physical";
        entry.is_removable = core::equals_ascii_insensitive(bus, "USB");
        entry.bus_type = bus;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<char> system_letter_of_partition(const PartInfo& row)
{
    if (!row.drive_letter)
        return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*row.drive_letter);
    if (trimmed.empty())
        return std::nullopt;
    const char letter = trimmed.front();
    const std::string type = core::to_lower_full(row.type.value_or(""));
    // A "Basic" row at "c" without flags gives 'C', the same row at "d" gives none, and either
    // boot or system flag protects a letter whatever its type.
    const bool is_protected = row.is_boot.value_or(false) || row.is_system.value_or(false) || type == "system"
        || (type == "basic" && core::ascii_upper(letter) == 'C');
    if (!is_protected)
        return std::nullopt;
    return core::ascii_upper(letter);
}

// The order of the rows is kept and repeated letters are not removed, which does no harm to the
// membership test in mark_system.
std::vector<std::string> system_disk_letters()
{
    const auto table = platform::current_drive_table();
    std::vector<std::string> letters;
    for (const auto& row : query_system_partition_rows(*table))
        if (const auto letter = system_letter_of_partition(row))
            letters.emplace_back(1, *letter);
    return letters;
}

std::vector<foundation::DiskVolume> query_physical_disks()
{
    const auto table = platform::current_drive_table();
    return disk_rows_to_entries(query_disk_rows(*table));
}

std::vector<foundation::DiskVolume> list_volumes_and_disks()
{
    const auto table = platform::current_drive_table();
    std::vector<foundation::DiskVolume> system_entries;
    for (const auto& drive : table->drives)
        system_entries.push_back(entry_of_letter(drive.letter));
    std::vector<foundation::DiskVolume> row_entries = volume_rows_to_entries(query_volume_rows(*table));
    std::vector<foundation::DiskVolume> disks = query_physical_disks();
    const std::vector<std::string> system_letters = system_disk_letters();
    mark_system(system_entries, system_letters);
    mark_system(row_entries, system_letters);

    std::vector<foundation::DiskVolume> result;
    // With one route empty there is nothing to merge, and the other list is taken whole.
    if (system_entries.empty()) {
        result = std::move(row_entries);
    } else if (row_entries.empty()) {
        result = std::move(system_entries);
    } else {
        // The letter entries decide which volumes appear: a row whose letter none of them has is
        // not added. Id, path, file system and drive type stay those of the letter entry.
        for (auto& entry : system_entries) {
            const auto match = std::find_if(row_entries.begin(), row_entries.end(),
                [&](const foundation::DiskVolume& row) { return row.drive_letter == entry.drive_letter; });
            if (match != row_entries.end()) {
                if (entry.size_bytes == 0)
                    entry.size_bytes = match->size_bytes;
                // The flag is only ever raised here; a row that says not removable cannot clear
                // it.
                if (!entry.is_removable)
                    entry.is_removable = match->is_removable;
                if (entry.drive_letter && entry.name.starts_with(*entry.drive_letter + ":"))
                    entry.name = match->name;
            }
        }
        result = std::move(system_entries);
    }
    for (auto& disk : disks)
        result.push_back(std::move(disk));
    // The position in the refusal list becomes part of the id, which keeps the ids of several
    // refusals apart.
    for (std::size_t i = 0; i < table->refusals.size(); ++i)
        result.push_back(refused_entry(table->refusals[i], i));
    return result;
}

} // namespace quillmar::devices
