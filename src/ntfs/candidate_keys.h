// The keys by which the deleted-entry scans tell candidates apart, and the lists that keep each key once: the
// candidate key (record number, path, and a hash of parent and name) of the change-journal stage and the $MFT
// phases, and the record-path key (record number and path) under which the scans take the $MFT phases' result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/deleted_entry.h"
#include "ntfs/position_set.h"

namespace quillmar::ntfs {

/// 64-bit FNV-1a over the parent's record number (the low 48 bits, as 8 bytes little-endian) and the UTF-8 bytes of
/// the path's last component (none when it has none or it is not valid UTF-8).
[[nodiscard]] std::uint64_t candidate_name_hash(const DeletedEntry& entry);

/// The candidate key as text, "frn|path|hash" with the hash as 16 lower-case hex digits. Two candidates have the
/// same text exactly when their record numbers, paths and hashes are equal, which is what the lists below compare.
[[nodiscard]] std::string candidate_key(const DeletedEntry& entry);

/// Accepted candidates in acceptance order, none sharing its candidate key with an earlier one.
class AcceptedCandidates {
public:
    /// Appends the candidate unless one with its key is there already; true when appended.
    bool append_if_new(DeletedEntry&& candidate);

    [[nodiscard]] std::size_t size() const { return m_items.size(); }
    [[nodiscard]] const std::vector<DeletedEntry>& items() const { return m_items; }
    /// The list, leaving this one empty (and its keys forgotten).
    [[nodiscard]] std::vector<DeletedEntry> take_items();
    /// Room for count candidates in all; the room grows at least twofold, so that many small merges stay linear.
    void reserve(std::size_t count);

private:
    std::vector<DeletedEntry> m_items;
    PositionSet m_keys;
};

/// Keeps, in order, the first entry of each record number and path; later entries with both equal are dropped.
/// The entries of a long list are hashed on up to workers threads.
void keep_first_of_each_record_path(std::vector<DeletedEntry>& entries, std::uint64_t workers = 1);

} // namespace quillmar::ntfs
