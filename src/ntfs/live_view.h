// The volume as a mounted file system would show it, computed from the raw $MFT: which records are in use, their
// names, parents and sequence numbers. It answers the folder file-id query, directory listings and "does this
// path still exist" without mounting anything.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "ntfs/position_set.h"
#include "ntfs/record_access.h"

namespace quillmar::ntfs {

/// A folder's full file reference (record | sequence << 48) and its 48-bit record number.
struct FolderFileId {
    std::uint64_t file_ref { 0 };
    std::uint64_t frn { 0 };
};

/// One name of a live directory's listing.
struct LiveChild {
    std::string name;
    std::uint64_t frn { 0 };
    bool is_directory { false };
    /// A reparse point whose tag marks a name surrogate (symbolic link, junction).
    bool is_link { false };
};

class LiveVolumeView {
public:
    /// Reads every record of the $MFT once, on up to workers threads (the calling thread alone for 1 or less).
    /// Records that cannot be read are treated as not in use. What the view answers does not depend on workers.
    [[nodiscard]] static std::shared_ptr<const LiveVolumeView> build(
        const MftReader& mft, char letter, std::uint64_t workers = 1);

    char letter() const { return m_letter; }

    /// The file reference of the object a drive-letter path names ("E:\" names the root, record 5). Components
    /// compare case-insensitively; each step follows the first matching in-use name. NotFound for a path on
    /// another letter, a missing component, or a component below a file.
    [[nodiscard]] core::Result<FolderFileId> resolve(std::string_view path) const;

    /// True when resolve succeeds. Safe to call from several threads.
    [[nodiscard]] bool exists(std::string_view path) const { return find_record(path).has_value(); }

    /// The in-use names whose parent is the directory, in record order; NotFound when it is not a live directory.
    [[nodiscard]] core::Result<std::vector<LiveChild>> list(std::uint64_t directory_frn) const;

    /// Records that are in use and named.
    std::size_t named_records() const { return m_named_records; }

    /// The parts of a view that one slice of the $MFT gives; the build joins them in record order.
    struct Slice;

private:
    struct LiveRecord {
        std::uint16_t sequence { 0 };
        bool is_named { false }; ///< in use with at least one name; the other fields are set only then
        bool is_directory { false };
        bool is_link { false };
    };

    /// One name: its parent, the record it names, and where its text lies in m_text.
    struct LiveName {
        std::uint64_t parent { 0 };
        std::uint64_t record { 0 };
        std::size_t text_offset { 0 };
        std::size_t text_length { 0 };
    };

    void add_slice(Slice&& slice);
    void index_children() const;
    const LiveRecord* named_record(std::uint64_t record) const;
    std::string_view name_text(const LiveName& name) const
    {
        return { m_text.data() + name.text_offset, name.text_length };
    }
    std::optional<std::uint64_t> find_record(std::string_view path) const;
    std::optional<std::uint64_t> child_named(
        const PositionSet& names, std::uint64_t directory, std::string_view name) const;

    char m_letter { 0 };
    /// By record number, up to the highest named record.
    std::vector<LiveRecord> m_records;
    std::size_t m_named_records { 0 };
    /// Every name in record order, their texts back to back in m_text.
    std::vector<LiveName> m_names;
    std::string m_text;
    /// Positions in m_names by parent (ascending), each parent's names in record order; made at the first listing,
    /// which only folder scans ask for.
    mutable std::once_flag m_children_indexed;
    mutable std::vector<std::uint32_t> m_by_parent;
    /// Positions in m_names by parent and folded name, the first in-use name of each. Built once, so that many
    /// threads may look names up without locking.
    PositionSet m_by_folded_name;
    /// The same for the first names that name directories: a path's inner components are looked up here, in a table
    /// small enough to stay in the cache (a first name of a file ends the path there just as a missing one does).
    PositionSet m_folders_by_folded_name;
};

/// Case folding used for name comparisons: ASCII lowered directly, other texts by full Unicode lower case.
[[nodiscard]] std::string fold_name(std::string_view name);

} // namespace quillmar::ntfs
