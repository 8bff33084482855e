// One deleted-file candidate, as every source of the NTFS engine produces it and the batch writers take it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::index {

struct DeletedEntry {
    /// Modification time as a FILETIME (100 ns since 1601-01-01 UTC), unconverted; absent when the source had 0.
    std::optional<std::uint64_t> time;
    /// The full path the candidate is reported under: drive root, directory names, own name; or a path below the
    /// lost folder "$VeskoLost" when the parent chain cannot be rebuilt.
    std::string path;
    /// Record number of the entry's FILE record (48 bits).
    std::uint64_t frn { 0 };
    /// Size in bytes as the source reports it (the $FILE_NAME allocated size for record names).
    std::uint64_t size { 0 };
    /// The parent directory's reference; only its low 48 bits are compared.
    std::uint64_t parent_frn { 0 };
    /// A deleted folder known by its name alone; it is listed as a folder and has no data of its own.
    bool is_folder { false };

    friend bool operator==(const DeletedEntry&, const DeletedEntry&) = default;
};

} // namespace quillmar::index
