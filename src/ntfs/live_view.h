// The volume as a mounted file system would show it, computed from the raw $MFT: which records are in use, their
// names, parents and sequence numbers. It answers the folder file-id query, directory listings and "does this
// path still exist" without mounting anything.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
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
    /// Reads every record of the $MFT once. Records that cannot be read are treated as not in use.
    [[nodiscard]] static std::shared_ptr<const LiveVolumeView> build(const MftReader& mft, char letter);

    char letter() const { return m_letter; }

    /// The file reference of the object a drive-letter path names ("E:\" names the root, record 5). Components
    /// compare case-insensitively; each step follows the first matching in-use name. NotFound for a path on
    /// another letter, a missing component, or a component below a file.
    [[nodiscard]] core::Result<FolderFileId> resolve(std::string_view path) const;

    /// True when resolve succeeds.
    [[nodiscard]] bool exists(std::string_view path) const { return resolve(path).has_value(); }

    /// The in-use names whose parent is the directory, in record order; NotFound when it is not a live directory.
    [[nodiscard]] core::Result<std::vector<LiveChild>> list(std::uint64_t directory_frn) const;

    /// Records that are in use and named.
    std::size_t named_records() const { return m_records.size(); }

private:
    struct LiveRecord {
        std::uint16_t sequence { 0 };
        bool is_directory { false };
        bool is_link { false };
    };

    std::optional<std::uint64_t> child_named(std::uint64_t directory, std::string_view name) const;
    static std::string lookup_key(std::uint64_t directory, std::string_view folded_name);

    char m_letter { 0 };
    std::unordered_map<std::uint64_t, LiveRecord> m_records;
    /// Parent record -> (name, child record), in record order.
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::string, std::uint64_t>>> m_children;
    /// (parent record as 8 bytes, folded name) -> record: the first in-use name wins. Built once, so that many
    /// threads may look names up without locking.
    std::unordered_map<std::string, std::uint64_t> m_by_folded_name;
};

/// Case folding used for name comparisons: ASCII lowered directly, other texts by full Unicode lower case.
[[nodiscard]] std::string fold_name(std::string_view name);

} // namespace quillmar::ntfs
