// FAT test images made with mkfs.fat and mtools inside a test's temporary folder, the reference listing of fls,
// and byte builders for directory entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/shell_command.h"

namespace quillmar::fat::testing {

/// Runs a shell command; its exit status (or -1).
int run_shell(const std::string& command);
/// Runs a shell command and returns its standard output; fails the test when it exits non-zero.
std::string capture_shell(const std::string& command);
using quillmar::testing::shell_quote;

/// A FAT image file made by mkfs.fat, changed with mtools (no mounting).
class FatImage {
public:
    /// mkfs.fat -F fat_bits over a new image of size_kib KiB, with extra mkfs options.
    FatImage(std::string path, int fat_bits, std::uint64_t size_kib, std::string_view mkfs_options = "");

    const std::string& path() const { return m_path; }
    void make_dir(std::string_view image_path) const;
    /// Copies bytes into the image as image_path ("dir/name.txt").
    void put_file(std::string_view image_path, const std::vector<std::uint8_t>& bytes) const;
    void delete_file(std::string_view image_path) const;
    void remove_dir(std::string_view image_path) const;
    /// Overwrites bytes at offset in the image file.
    void patch(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) const;

private:
    std::string m_path;
    std::string m_scratch;
};

/// One deleted entry as fls -r -d lists it: path with '/' separators -> directory flag.
std::map<std::string, bool> fls_deleted_entries(const std::string& image_path);
/// The bytes icat writes for inode.
std::vector<std::uint8_t> icat_bytes(const std::string& image_path, const std::string& inode);
/// fls -r -d lines as "path -> inode".
std::map<std::string, std::string> fls_deleted_inodes(const std::string& image_path);

/// Pseudo-random bytes from a seed.
std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed);

/// A 32-byte short entry: 11 name bytes (blank-padded), attributes, first cluster and size.
std::vector<std::uint8_t> short_entry(
    std::string_view name11, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size);
/// A 32-byte long-name part holding 13 UTF-16 units (shorter texts get 0x0000 then 0xFFFF padding).
std::vector<std::uint8_t> long_entry(std::uint8_t sequence, std::u16string_view units13, bool deleted);
/// The entries joined into one buffer.
std::vector<std::uint8_t> join_entries(const std::vector<std::vector<std::uint8_t>>& entries);

/// A FAT32 volume built byte by byte, for shapes mkfs and mtools never make: 512-byte sectors and clusters, one
/// reserved sector, one FAT, the root directory at cluster 2 and every cluster's FAT entry end-of-chain.
class TinyFat32 {
public:
    explicit TinyFat32(std::uint32_t cluster_count);

    /// Writes directory entries at the start of a cluster.
    void put_entries(std::uint32_t cluster, const std::vector<std::uint8_t>& entries);
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::uint64_t m_data_offset { 0 };
    std::vector<std::uint8_t> m_bytes;
};

} // namespace quillmar::fat::testing
