// The test images of tests/fixtures/ (decompressed into the build tree) and their manifests: every file and folder
// each image holds, with its size, SHA-256, deleted mark and the Sleuth Kit address.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::testing {

/// One file or folder of a test image.
struct FixtureFile {
    std::string path; ///< Windows form from the volume root, "\Data\Sub\b.bin"
    std::uint64_t size { 0 }; ///< bytes; 0 for folders
    std::optional<std::string> sha256; ///< lower-case hex; none for folders and for data overwritten on purpose
    bool deleted { false };
    bool folder { false };
    std::string inode; ///< the Sleuth Kit address: NTFS record number, FAT/exFAT entry address
    int partition { 0 }; ///< partition number in a whole-disk image; 0 elsewhere
    std::string tsk_path; ///< the path as fls shows it, when that differs (a lost first character)
    bool tsk_recovers { true }; ///< false where icat cannot give the contents (the note says why)
    std::string note;
};

/// Clusters linked in the FAT that no directory entry accounts for.
struct FixtureOrphan {
    std::uint64_t first_cluster { 0 };
    std::uint64_t cluster_count { 0 };
    std::uint64_t offset { 0 }; ///< byte offset of the first cluster in the image
    std::uint64_t size { 0 }; ///< bytes in the chain (whole clusters)
    std::string sha256;
    int partition { 0 };
    std::string note;
};

/// A partition of a whole-disk image.
struct FixturePartition {
    int number { 0 };
    std::string fs; ///< "NTFS", "FAT32", ...
    std::uint64_t offset { 0 }; ///< bytes from the start of the image
    std::uint64_t bytes { 0 };
};

struct Fixture {
    std::string name; ///< "fat32"
    std::string image_path; ///< the decompressed image in the build tree
    std::string fs; ///< "NTFS", "FAT12", "FAT16", "FAT32", "exFAT" or "disk"
    std::uint64_t bytes { 0 }; ///< size of the image
    std::vector<FixtureFile> files;
    std::vector<FixtureOrphan> orphans;
    std::vector<FixturePartition> partitions;

    /// The entry with this manifest path (and partition), or null.
    const FixtureFile* find(std::string_view path, int partition = 0) const;
};

/// The folder holding the decompressed images and their manifests: QUILLMAR_FIXTURES_DIR when set, else
/// tests/fixtures in the build tree.
std::string fixtures_dir();

/// Reads the manifest <name>.json and checks that its image exists. NotFound when either is missing (the
/// `fixture_images` target makes them), InvalidJson when the manifest has the wrong shape.
[[nodiscard]] core::Result<Fixture> load_fixture(std::string_view name);

} // namespace quillmar::testing
