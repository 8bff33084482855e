// The live view built from the raw $MFT.
#include "ntfs/live_view.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "ntfs/file_record.h"
#include "ntfs/parallel_slices.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

namespace {

// Builds an in-memory picture of the in-use, named records and answers path lookups and directory
// listings from it. Worker threads read runs of records into separate slices, which the calling
// thread then joins in record order into flat arrays and two hash tables. Lookups fold each path
// component, hash it with its parent's record number and step from the root to the target.
// Listings use a separate order by parent, sorted on first request. After the build only that
// order changes, under a once flag, so the tables can be read without locks.
constexpr std::uint64_t records_per_read = 4096;
// Slices read in one round per worker: the round's slices are held until they are joined, so a round bounds the
// memory of the build, whatever record count the $MFT claims.
constexpr std::uint64_t slices_per_worker_round = 8;
constexpr std::uint64_t live_root_frn = 5;
constexpr std::uint32_t attribute_type_standard_information = 0x10;
constexpr std::uint32_t file_attribute_reparse_point = 0x400;
constexpr std::uint32_t attribute_type_reparse_point = 0xC0;
constexpr std::uint32_t reparse_tag_name_surrogate = 0x20000000;

// $STANDARD_INFORMATION holds the file attributes (u32) here; a $REPARSE_POINT value starts with its tag (u32).
constexpr std::size_t standard_information_file_attributes = 0x20;
constexpr std::size_t reparse_point_tag = 0x00;

// A link is a reparse point whose tag has the name-surrogate bit: the flag in $STANDARD_INFORMATION says there
// is one, the resident $REPARSE_POINT value starts with the tag.
bool is_name_surrogate(core::Bytes record)
{
    const auto info = resident_attr_value(record, attribute_type_standard_information);
    if (!info)
        return false;
    const auto attributes = core::read_u32_le(*info, standard_information_file_attributes);
    if (!attributes || (*attributes & file_attribute_reparse_point) == 0)
        return false;
    const auto reparse = resident_attr_value(record, attribute_type_reparse_point);
    if (!reparse)
        return false;
    const auto tag = core::read_u32_le(*reparse, reparse_point_tag);
    return tag && (*tag & reparse_tag_name_surrogate) != 0;
}

// The cast matters where char is signed: bytes of 0x80 and above would be negative and pass the
// comparison.
bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// fold_name(name) == folded, without a copy for ASCII names.
bool folds_to(std::string_view name, std::string_view folded)
{
    if (!is_ascii(name))
        return fold_name(name) == folded;
    return name.size() == folded.size() && std::equal(name.begin(), name.end(), folded.begin(), [](char a, char b) {
        return core::ascii_lower(a) == b;
    });
}

// Slices and lookups must both hash through this function with a name already folded, or stored
// names would not be found. Equal hashes prove nothing, so each table search also compares parent
// and text.
std::uint64_t folded_name_hash(std::uint64_t parent, std::string_view folded)
{
    return std::hash<std::string_view> {}(folded) ^ (parent * 0xC2B2AE3D27D4EB4Full);
}

} // namespace

// Each slice is filled by one worker without touching the view, so reading needs no lock. Text
// offsets count from the slice's own text and are rebased when it is joined.
struct LiveVolumeView::Slice {
    struct Name {
        std::uint64_t parent { 0 };
        std::uint64_t record { 0 };
        std::uint64_t folded_hash { 0 };
        std::size_t text_offset { 0 };
        std::size_t text_length { 0 };
    };

    std::vector<std::pair<std::uint64_t, LiveRecord>> records;
    std::vector<Name> names;
    std::string text;

    // Records first .. first + count - 1; nothing when they cannot be read.
    void read(const MftReader& mft, std::uint64_t first, std::uint64_t count, std::vector<std::uint8_t>& buffer)
    {
        std::uint32_t const size = mft.record_size();
        // The buffer is reused from slice to slice and sized to this one, since the last slice may
        // hold fewer records.
        buffer.resize(static_cast<std::size_t>(count) * size);
        if (!mft.read_records_into(first, count, buffer))
            return;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::span<std::uint8_t> record(buffer.data() + i * size, size);
            // The signature and flags are tested first so that free or foreign records cost no
            // further work. The fixup must precede reading names, because on disk the last two
            // bytes of each sector hold check values in place of the real data.
            if (!has_file_signature(record) || (record_flags(record) & record_flag_in_use) == 0)
                continue;
            apply_fixup(record);
            auto file_names = read_file_name_attrs(record);
            if (file_names.empty())
                continue;
            std::uint64_t const n = first + i;
            const bool directory = (record_flags(record) & record_flag_directory) != 0;
            // The record is stored before its names are filtered, so the root stays known even
            // when its self-parented name is skipped; every path lookup starts from it. The link
            // test runs for directories only, so a link to a file has is_link false.
            records.emplace_back(n,
                LiveRecord { record_sequence_number(record), true, directory, directory && is_name_surrogate(record) });
            for (const FileNamePair& pair : file_names) {
                // The root lists itself as its own parent.
                if (n == live_root_frn && pair.parent == n)
                    continue;
                // text.size() is taken before the append below and is thus where this name will
                // start. Folding and hashing happen here, on the worker, to keep the
                // single-threaded join short.
                names.push_back({ pair.parent, n, folded_name_hash(pair.parent, fold_name(pair.name)), text.size(),
                    pair.name.size() });
                text.append(pair.name);
            }
        }
    }
};

std::string fold_name(std::string_view name)
{
    if (is_ascii(name))
        return core::ascii_to_lower(name);
    return core::to_lower_full(name);
}

std::shared_ptr<const LiveVolumeView> LiveVolumeView::build(const MftReader& mft, char letter, std::uint64_t workers)
{
    auto view = std::make_shared<LiveVolumeView>();
    view->m_letter = core::ascii_upper(letter);
    std::uint64_t const total = mft.record_count();
    // Rounds up without adding to total first, which could overflow. For 10000 records this gives
    // 2 + 1 = 3 slices, the last starting at 8192 with 1808 records.
    std::uint64_t const slices = total / records_per_read + (total % records_per_read != 0 ? 1 : 0);
    // At least one worker is assumed, so the round is never 0 and the loop advances. Four workers
    // give rounds of 32 slices, or 131072 records.
    std::uint64_t const round = std::max<std::uint64_t>(workers, 1) * slices_per_worker_round;
    for (std::uint64_t round_first = 0; round_first < slices; round_first += round) {
        std::size_t const count = static_cast<std::size_t>(std::min(round, slices - round_first));
        std::vector<Slice> parts(count);
        for_each_slice(
            count, workers,
            [&](std::size_t begin, std::size_t end) {
                std::vector<std::uint8_t> buffer;
                for (std::size_t k = begin; k < end; ++k) {
                    std::uint64_t const first = (round_first + k) * records_per_read;
                    // Each index k belongs to one worker's range, so threads write to different
                    // elements of parts.
                    parts[k].read(mft, first, std::min(records_per_read, total - first), buffer);
                }
            },
            1);
        // Joining in slice order, whichever thread finished first, keeps names in record order.
        // The choice of the first name among equals depends on this.
        for (Slice& part : parts)
            view->add_slice(std::move(part));
    }
    return view;
}

void LiveVolumeView::add_slice(Slice&& slice)
{
    for (const auto& [number, record] : slice.records) {
        // Skipped record numbers are filled with default entries, whose is_named is false, so
        // named_record reports them as absent.
        if (m_records.size() <= number)
            m_records.resize(static_cast<std::size_t>(number) + 1);
        m_records[static_cast<std::size_t>(number)] = record;
        ++m_named_records;
    }
    // The whole text is appended before the loop because name_text returns views into m_text,
    // which a later append could invalidate. With a base of 100, a slice offset of 12 becomes 112.
    std::size_t const base = m_text.size();
    m_text.append(slice.text);
    for (const Slice::Name& name : slice.names) {
        std::uint32_t const position = static_cast<std::uint32_t>(m_names.size());
        m_names.push_back({ name.parent, name.record, base + name.text_offset, name.text_length });
        // The first in-use name of a parent and folded name is the one a path follows.
        std::string_view const text = name_text(m_names.back());
        // Folding is put off until a held name with the same parent must be compared, so most new
        // names avoid a second fold.
        std::optional<std::string> folded;
        const auto same = [&](std::uint32_t held) {
            if (m_names[held].parent != name.parent)
                return false;
            if (!folded)
                folded = fold_name(text);
            return folds_to(name_text(m_names[held]), *folded);
        };
        // Only a name that is new to the first table may enter the folder table. If file record 40
        // is "Data" and folder record 50 is "data" under one parent, 40 wins and 50 is left out,
        // so a path through "Data" ends there. Slice::read stores a record with its names, so
        // named_record is not null here.
        if (!m_by_folded_name.find_or_insert(name.folded_hash, position, same)
            && named_record(name.record)->is_directory)
            (void)m_folders_by_folded_name.find_or_insert(name.folded_hash, position, same);
    }
}

void LiveVolumeView::index_children() const
{
    m_by_parent.resize(m_names.size());
    for (std::size_t i = 0; i < m_names.size(); ++i)
        m_by_parent[i] = static_cast<std::uint32_t>(i);
    // The sort must be stable: positions start in record order, and each parent's names have to
    // keep it.
    std::stable_sort(m_by_parent.begin(), m_by_parent.end(),
        [&](std::uint32_t a, std::uint32_t b) { return m_names[a].parent < m_names[b].parent; });
}

// The pointer refers into m_records and is valid only while that vector does not grow, as after
// the build.
const LiveVolumeView::LiveRecord* LiveVolumeView::named_record(std::uint64_t record) const
{
    if (record >= m_records.size() || !m_records[static_cast<std::size_t>(record)].is_named)
        return nullptr;
    return &m_records[static_cast<std::size_t>(record)];
}

std::optional<std::uint64_t> LiveVolumeView::child_named(
    const PositionSet& names, std::uint64_t directory, std::string_view name) const
{
    std::string const folded = fold_name(name);
    const auto found = names.find(folded_name_hash(directory, folded), [&](std::uint32_t position) {
        return m_names[position].parent == directory && folds_to(name_text(m_names[position]), folded);
    });
    if (!found)
        return std::nullopt;
    return m_names[*found].record;
}

std::optional<std::uint64_t> LiveVolumeView::find_record(std::string_view path) const
{
    std::string_view const trimmed = core::trim_white_space(path);
    const auto letter = core::drive_letter_of(trimmed);
    if (!letter || *letter != m_letter)
        return std::nullopt;
    // Components as core::path_components splits them; the first is the drive.
    std::uint64_t current = live_root_frn;
    bool drive = true;
    for (std::size_t start = 0; start < trimmed.size();) {
        std::size_t end = start;
        while (end < trimmed.size() && !core::is_path_separator(trimmed[end]))
            ++end;
        if (end > start) {
            if (drive) {
                drive = false;
            } else {
                const LiveRecord* record = named_record(current);
                if (record == nullptr || !record->is_directory)
                    return std::nullopt;
                // Trailing separators do not count as a component, so in "E:\Docs\" the component
                // "Docs" is the last one.
                const bool last = std::all_of(trimmed.begin() + static_cast<std::ptrdiff_t>(end), trimmed.end(),
                    [](char c) { return core::is_path_separator(c); });
                // For "E:\Docs\a.txt", "Docs" is sought among folders and "a.txt" among all names,
                // since only the last component may be a file.
                const auto child = child_named(
                    last ? m_by_folded_name : m_folders_by_folded_name, current, trimmed.substr(start, end - start));
                if (!child)
                    return std::nullopt;
                current = *child;
            }
        }
        // Steps over the separator; a doubled separator gives an empty component, which the length
        // test above ignores.
        start = end + 1;
    }
    // Needed for a bare drive path, which looks up no component: the root itself must be a named
    // record.
    if (named_record(current) == nullptr)
        return std::nullopt;
    return current;
}

core::Result<FolderFileId> LiveVolumeView::resolve(std::string_view path) const
{
    const auto letter = core::drive_letter_of(core::trim_white_space(path));
    if (!letter || *letter != m_letter)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: not on volume {}:", path, m_letter));
    const auto found = find_record(path);
    if (!found)
        return core::fail(core::ErrorCode::NotFound, fmt::format("{}: path not found", path));
    // Widened before the shift, as a 16-bit value would be promoted only to int. Record 0x2A with
    // sequence 3 gives 0x000300000000002A.
    std::uint64_t const sequence = named_record(*found)->sequence;
    return FolderFileId { *found | (sequence << 48), *found };
}

core::Result<std::vector<LiveChild>> LiveVolumeView::list(std::uint64_t directory_frn) const
{
    const LiveRecord* record = named_record(directory_frn);
    if (record == nullptr || !record->is_directory)
        return core::fail(core::ErrorCode::NotFound, fmt::format("record {} is not a live directory", directory_frn));
    // Listings may come from several threads at once; the first builds the order and the others
    // wait for it.
    std::call_once(m_children_indexed, [this] { index_children(); });
    std::vector<LiveChild> listing;
    // The order is ascending by parent, so a binary search finds the directory's first name and
    // the loop stops at the next parent. An empty directory gives an empty list, and a record with
    // several names here appears once for each.
    const auto first = std::partition_point(m_by_parent.begin(), m_by_parent.end(),
        [&](std::uint32_t position) { return m_names[position].parent < directory_frn; });
    for (auto it = first; it != m_by_parent.end() && m_names[*it].parent == directory_frn; ++it) {
        const LiveName& name = m_names[*it];
        const LiveRecord* child = named_record(name.record);
        if (child == nullptr)
            continue;
        listing.push_back({ std::string(name_text(name)), name.record, child->is_directory, child->is_link });
    }
    return listing;
}

} // namespace quillmar::ntfs
