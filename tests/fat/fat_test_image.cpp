// Test images and builders for the FAT tests.
#include "fat/fat_test_image.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillmar::fat::testing {

// A non-zero exit is recorded as a test failure but does not stop the test, so the caller still
// gets whatever text was printed.
std::string capture_shell(const std::string& command)
{
    quillmar::testing::ShellOutput output = quillmar::testing::shell_output(command);
    EXPECT_EQ(output.exit_status, 0) << command;
    return std::move(output.text);
}

int run_shell(const std::string& command)
{
    // std::system returns a wait status, not the exit code itself, so the code has to be extracted
    // before it is compared with 0.
    const int status = std::system(command.c_str());
    if (status == -1)
        return -1;
    return WEXITSTATUS(status);
}

// The scratch path is built from m_path because the parameter has already been moved from. That
// relies on m_path being declared before m_scratch.
FatImage::FatImage(std::string path, int fat_bits, std::uint64_t size_kib, std::string_view mkfs_options)
    : m_path(std::move(path))
    , m_scratch(m_path + ".scratch")
{
    // With -C mkfs.fat creates the file itself and refuses one that exists, hence the rm first.
    // The fixed -i serial keeps the volume ID the same from run to run. The options go in
    // unquoted, so one string can carry several of them.
    const std::string command = fmt::format("rm -f {0} && mkfs.fat -C -F {1} -i 12345678 {2} {0} {3} >/dev/null",
        shell_quote(m_path), fat_bits, mkfs_options, size_kib);
    EXPECT_EQ(run_shell(command), 0) << command;
}

void FatImage::make_dir(std::string_view image_path) const
{
    // In mtools "::" names the image passed with -i. The prefix is added before quoting, so a path
    // with spaces still arrives as one argument.
    const std::string command
        = fmt::format("mmd -i {} {} >/dev/null", shell_quote(m_path), shell_quote(fmt::format("::/{}", image_path)));
    EXPECT_EQ(run_shell(command), 0) << command;
}

void FatImage::put_file(std::string_view image_path, const std::vector<std::uint8_t>& bytes) const
{
    {
        // The inner scope closes the stream, which flushes the bytes to disk before mcopy reads
        // the scratch file.
        std::ofstream out(m_scratch, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // With -o an existing file is overwritten without a prompt that would wait for input.
    const std::string command = fmt::format("mcopy -o -i {} {} {} >/dev/null", shell_quote(m_path),
        shell_quote(m_scratch), shell_quote(fmt::format("::/{}", image_path)));
    EXPECT_EQ(run_shell(command), 0) << command;
    std::remove(m_scratch.c_str());
}

void FatImage::delete_file(std::string_view image_path) const
{
    // mdel marks the directory entry as deleted and frees its clusters, but leaves the file's
    // content in the image.
    const std::string command
        = fmt::format("mdel -i {} {} >/dev/null", shell_quote(m_path), shell_quote(fmt::format("::/{}", image_path)));
    EXPECT_EQ(run_shell(command), 0) << command;
}

void FatImage::remove_dir(std::string_view image_path) const
{
    // mrd removes only an empty directory, so the files in it have to be deleted first.
    const std::string command
        = fmt::format("mrd -i {} {} >/dev/null", shell_quote(m_path), shell_quote(fmt::format("::/{}", image_path)));
    EXPECT_EQ(run_shell(command), 0) << command;
}

void FatImage::patch(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) const
{
    // Opening with both in and out keeps the existing content; out alone would truncate the image.
    std::fstream file(m_path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good());
}

std::vector<std::uint8_t> FatImage::read(std::uint64_t offset, std::size_t count) const
{
    std::ifstream file(m_path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(count);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    // A range that runs past the end of the file gives a shorter result, and a file that cannot be
    // opened gives an empty one.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// fls lines look like "r/r * 22:\tdir1/_.bin"; deleted ones carry the '*'.
static std::vector<std::pair<std::string, std::pair<std::string, bool>>> fls_lines(const std::string& image_path)
{
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> lines;
    std::istringstream text(capture_shell(fmt::format("fls -r -d {}", shell_quote(image_path))));
    std::string line;
    while (std::getline(text, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab < 2)
            continue;
        // The inode is searched for only in front of the tab, so colons and spaces in the path do
        // no harm. In "r/r * 22:" the colon is at 8 and the last space before it at 5, which
        // leaves the two characters "22".
        const std::string head = line.substr(0, tab);
        const std::string path = line.substr(tab + 1);
        const bool directory = head.starts_with("d/");
        const std::size_t colon = head.rfind(':');
        const std::size_t space = head.rfind(' ', colon);
        lines.push_back({ path, { head.substr(space + 1, colon - space - 1), directory } });
    }
    return lines;
}

// A path listed more than once keeps the flag of its last line, so the map can be smaller than the
// listing.
std::map<std::string, bool> fls_deleted_entries(const std::string& image_path)
{
    std::map<std::string, bool> entries;
    for (const auto& [path, rest] : fls_lines(image_path))
        entries[path] = rest.second;
    return entries;
}

std::map<std::string, std::string> fls_deleted_inodes(const std::string& image_path)
{
    std::map<std::string, std::string> entries;
    for (const auto& [path, rest] : fls_lines(image_path))
        entries[path] = rest.first;
    return entries;
}

std::vector<std::uint8_t> icat_bytes(const std::string& image_path, const std::string& inode)
{
    // The inode is put into the command unquoted, in the form that fls_deleted_inodes returns.
    const std::string out = capture_shell(fmt::format("icat {} {}", shell_quote(image_path), inode));
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

// The same seed gives the same bytes, and a shorter count gives a prefix of the longer result, so
// tests can rebuild expected content without storing it.
std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    // A xorshift state of 0 would stay 0 for good. The added 1 makes seed 0 start from state 1,
    // whose first byte comes out as 0x21.
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

std::vector<std::uint8_t> short_entry(
    std::string_view name11, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size)
{
    std::vector<std::uint8_t> entry(32, 0);
    // Names longer than 11 characters are cut, and shorter ones are filled with blanks.
    for (std::size_t i = 0; i < 11; ++i)
        entry[i] = i < name11.size() ? static_cast<std::uint8_t>(name11[i]) : ' ';
    entry[11] = attributes;
    // The cluster number is split, with its high half at 20 and its low half at 26, each lowest
    // byte first. 0x00012345 gives 01 00 and 45 23.
    entry[20] = static_cast<std::uint8_t>(cluster >> 16);
    entry[21] = static_cast<std::uint8_t>(cluster >> 24);
    entry[26] = static_cast<std::uint8_t>(cluster);
    entry[27] = static_cast<std::uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        entry[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return entry;
}

std::vector<std::uint8_t> long_entry(std::uint8_t sequence, std::u16string_view units13, bool deleted)
{
    // The units sit in three runs, because bytes 11 to 13 and 26 to 27 belong to the attributes,
    // type, checksum and cluster fields.
    static constexpr std::array<std::size_t, 13> offsets { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    std::vector<std::uint8_t> entry(32, 0);
    // The deletion mark takes the place of the sequence number, so sequence has no effect on a
    // deleted part.
    entry[0] = deleted ? 0xE5 : sequence;
    entry[11] = 0x0F;
    // "ab" becomes 0x0061, 0x0062, one 0x0000 and ten 0xFFFF. A text of exactly 13 units fills the
    // part and gets no terminator.
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        char16_t unit = 0xFFFF;
        if (i < units13.size())
            unit = units13[i];
        else if (i == units13.size())
            unit = 0x0000;
        entry[offsets[i]] = static_cast<std::uint8_t>(unit);
        entry[offsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    return entry;
}

// The order is kept as given, so the caller must put long-name parts ahead of their short entry,
// as FAT directories do.
std::vector<std::uint8_t> join_entries(const std::vector<std::vector<std::uint8_t>>& entries)
{
    std::vector<std::uint8_t> joined;
    for (const auto& entry : entries)
        joined.insert(joined.end(), entry.begin(), entry.end());
    return joined;
}

namespace {

constexpr std::uint64_t tiny_sector_bytes = 512;

// Stores the low width bytes of value, lowest first. The caller must keep the whole field inside
// bytes, as nothing is checked here.
void put_le(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

TinyFat32::TinyFat32(std::uint32_t cluster_count)
{
    // FAT entries 0 and 1 are reserved, so the table needs two more than there are clusters. 126
    // clusters fill exactly one sector with 128 entries; 127 clusters need a second one.
    const std::uint64_t fat_entries = std::uint64_t { cluster_count } + 2;
    const std::uint64_t fat_sectors = (fat_entries * 4 + tiny_sector_bytes - 1) / tiny_sector_bytes;
    const std::uint64_t total_sectors = 1 + fat_sectors + cluster_count;
    m_data_offset = (1 + fat_sectors) * tiny_sector_bytes;
    m_bytes.assign(total_sectors * tiny_sector_bytes, 0);

    const std::string_view oem = "MSWIN4.1";
    m_bytes[0] = 0xEB;
    m_bytes[1] = 0x58;
    m_bytes[2] = 0x90;
    std::copy(oem.begin(), oem.end(), m_bytes.begin() + 3);
    put_le(m_bytes, 11, tiny_sector_bytes, 2); // bytes per sector
    m_bytes[13] = 1; // sectors per cluster
    put_le(m_bytes, 14, 1, 2); // reserved sectors
    m_bytes[16] = 1; // FAT count
    put_le(m_bytes, 32, total_sectors, 4);
    put_le(m_bytes, 36, fat_sectors, 4); // the 16-bit FAT size at 22 stays 0: FAT32
    put_le(m_bytes, 44, 2, 4); // root cluster
    m_bytes[510] = 0x55;
    m_bytes[511] = 0xAA;

    // The low byte of entry 0 repeats the media type. The loop marks the rest, so no cluster reads
    // as free and a directory ends after one cluster, which has room for 16 entries.
    put_le(m_bytes, tiny_sector_bytes, 0x0FFFFFF8, 4);
    for (std::uint64_t entry = 1; entry < fat_entries; ++entry)
        put_le(m_bytes, tiny_sector_bytes + 4 * entry, 0x0FFFFFFF, 4);
}

void TinyFat32::put_entries(std::uint32_t cluster, const std::vector<std::uint8_t>& entries)
{
    // Cluster 2 is the first one in the data area, so lower numbers are not valid here. More than
    // 512 bytes of entries run on into the next cluster, and they must end within the image.
    const std::uint64_t offset = m_data_offset + (std::uint64_t { cluster } - 2) * tiny_sector_bytes;
    std::copy(entries.begin(), entries.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace quillmar::fat::testing
