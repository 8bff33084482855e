// The $FILE_NAME attributes of one FILE record as the deleted-entry parser reads them, the record hints, and the
// name filter with its steps.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/byte_reader.h"
#include "ntfs/frn.h"

namespace quillmar::ntfs {

/// One name of a record: the name, its parent's record number (48-bit), the allocated size ($FILE_NAME offset 40,
/// bytes) and the modification time ($FILE_NAME offset 16, FILETIME). Names taken from fallbacks have size and
/// time 0.
struct RecordNameEntry {
    std::string name;
    std::uint64_t parent { 0 };
    std::uint64_t size { 0 };
    std::uint64_t time { 0 };
    friend bool operator==(const RecordNameEntry&, const RecordNameEntry&) = default;
};

/// A name and its parent's record number (48-bit).
struct FileNamePair {
    std::uint64_t parent { 0 };
    std::string name;
    friend bool operator==(const FileNamePair&, const FileNamePair&) = default;
};

/// Names known for record numbers from elsewhere (the change journal): record number -> admitted names.
struct RecordHints {
    std::unordered_map<std::uint64_t, std::unordered_set<std::string>> names_by_record;
    /// Parent record number (48-bit) by record number.
    std::unordered_map<std::uint64_t, std::uint64_t> parent_by_record;
};

/// Every resident, non-DOS $FILE_NAME of the record whose name lies wholly inside it and decodes to a non-empty
/// text (unpaired surrogates as U+FFFD), in attribute order. Empty for a record shorter than 48 bytes.
[[nodiscard]] std::vector<FileNamePair> read_file_name_attrs(core::Bytes record);

/// As read_file_name_attrs, keeping only names whose parent is in parent_set (nothing when it is empty), each
/// distinct name once, with its allocated size and modification time.
[[nodiscard]] std::vector<RecordNameEntry> record_attr_summary(core::Bytes record, const FrnSet& parent_set);

/// The record numbers that the hints name.
[[nodiscard]] std::vector<std::uint64_t> hint_record_numbers(const RecordHints& hints);

/// Keeps the entries whose name passes the noise filter in the given mode.
void retain_names_passing_noise_filter(std::vector<RecordNameEntry>& names, bool relaxed);

/// Keeps the names that the set holds.
void retain_names_in_set(std::vector<std::string>& names, const std::unordered_set<std::string>& set);

/// The names that pass the noise filter in the given mode; then, when hints are given, the mode is strict and the
/// hints name the record, only the hinted names. Order kept.
[[nodiscard]] std::vector<RecordNameEntry> record_name_filter(
    std::uint64_t record_number, std::vector<RecordNameEntry> names, const RecordHints* hints, bool relaxed);

} // namespace quillmar::ntfs
