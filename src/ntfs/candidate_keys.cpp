// Candidate keys and the lists that keep each once.
#include "ntfs/candidate_keys.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "ntfs/frn.h"
#include "ntfs/parallel_slices.h"

namespace quillmar::ntfs {

namespace {

// Gives deleted entries their identity and drops repeats while keeping first-come order. Both
// lists work alike: a fast hash files an entry's position in a PositionSet, and a comparison with
// the entry held at that position settles equality, so a hash collision cannot drop an entry.
// AcceptedCandidates also compares the hash of parent and name, while
// keep_first_of_each_record_path stops at record number and path. Positions index the list itself,
// so entries must not move once filed.
std::uint64_t fnv1a(std::uint64_t hash, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes) {
        // The XOR comes before the multiplication, as FNV-1a requires; the other order gives
        // different hashes. The product wraps modulo 2^64.
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t record_path_hash(const DeletedEntry& entry)
{
    // Serves only to file entries in memory: std::hash may give other values in another run, so
    // this number must not be stored.
    return std::hash<std::string_view> {}(entry.path) ^ (entry.frn * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull);
}

std::uint32_t position_of(std::size_t index)
{
    // Positions are 32 bits wide, so a list has to stay below 2^32 entries.
    return static_cast<std::uint32_t>(index);
}

} // namespace

std::uint64_t candidate_name_hash(const DeletedEntry& entry)
{
    std::uint64_t const parent = frn_of(entry.parent_frn);
    std::array<std::uint8_t, 8> parent_bytes {};
    // Shifting puts the low byte first on any machine: parent 0x1234 gives 34 12 and then six zero
    // bytes.
    for (std::size_t i = 0; i < 8; ++i)
        parent_bytes[i] = static_cast<std::uint8_t>(parent >> (8 * i));
    std::uint64_t hash = fnv1a(0xcbf29ce484222325ull, parent_bytes);
    std::string_view const name = core::path_file_name(entry.path);
    if (!name.empty() && core::is_valid_utf8(name))
        hash = fnv1a(hash, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    return hash;
}

std::string candidate_key(const DeletedEntry& entry)
{
    return fmt::format("{}|{}|{:016x}", entry.frn, entry.path, candidate_name_hash(entry));
}

bool AcceptedCandidates::append_if_new(DeletedEntry&& candidate)
{
    // Filed by record number and path alone: entries that differ only in their name hash are rare, and told apart
    // when compared.
    std::uint64_t const hash = record_path_hash(candidate);
    std::optional<std::uint64_t> name_hash;
    const auto same_key = [&](std::uint32_t position) {
        const DeletedEntry& held = m_items[position];
        if (held.frn != candidate.frn || held.path != candidate.path)
            return false;
        // Computed at most once per call, and only when a held entry shares record number and
        // path.
        if (!name_hash)
            name_hash = candidate_name_hash(candidate);
        return candidate_name_hash(held) == *name_hash;
    };
    // The position filed is the one the push_back below fills, so nothing may be added to m_items
    // in between. On a duplicate the candidate has not been moved from.
    if (m_keys.find_or_insert(hash, position_of(m_items.size()), same_key))
        return false;
    m_items.push_back(std::move(candidate));
    return true;
}

void AcceptedCandidates::reserve(std::size_t count)
{
    if (count <= m_items.capacity())
        return;
    // With room for 1000 and a count of 1001 this reserves 2000; reserving exact counts would move
    // the whole list at nearly every small merge.
    m_items.reserve(std::max(count, 2 * m_items.capacity()));
    m_keys.reserve(count);
}

std::vector<DeletedEntry> AcceptedCandidates::take_items()
{
    // The filed positions refer to the list being handed out, so they have to go with it.
    m_keys = PositionSet();
    return std::exchange(m_items, {});
}

void keep_first_of_each_record_path(std::vector<DeletedEntry>& entries, std::uint64_t workers)
{
    std::vector<std::uint64_t> hashes(entries.size());
    for_each_slice(entries.size(), workers, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            hashes[i] = record_path_hash(entries[i]);
    });
    PositionSet seen(entries.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Kept entries sit at positions below kept, where they stay until the list is cut.
        const auto same_key = [&](std::uint32_t position) {
            return entries[position].frn == entries[i].frn && entries[position].path == entries[i].path;
        };
        if (seen.find_or_insert(hashes[i], position_of(kept), same_key))
            continue;
        // At equal positions the move would be onto itself, which can empty the entry's strings.
        // For A, A, B the second A is dropped and B moves from position 2 to 1, where it was just
        // filed.
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}

} // namespace quillmar::ntfs
