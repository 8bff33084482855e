#include "ntfs/recycle_bin.h"

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/utf16.h"
#include "ntfs/recycle_info.h"
#include "platform/drive_table.h"
#include "support/fixtures.h"
#include "support/le_bytes.h"
#include "support/scoped_env.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::put_le;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

constexpr const char* sid = "S-1-5-21-1004";

// Encodes as little-endian UTF-16. The terminator counts as a unit, so "C:\a" gives 5 units and 10
// bytes, and an empty text still gives 2 zero bytes.
std::vector<std::uint8_t> utf16le(std::string_view text, bool terminated = true)
{
    std::u16string units = core::utf8_to_utf16(text);
    if (terminated)
        units.push_back(0);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < units.size(); ++i)
        put_le(bytes, 2 * i, units[i], 2);
    return bytes;
}

// Builds a version 2 info file: the version at 0, two 8-byte fields at 8 and 16, the name length
// in units at 24 and the name from 28. The length includes the terminator unless declared_units
// overrides it, which lets a test declare a length that disagrees with the bytes that follow.
std::vector<std::uint8_t> info_v2(std::string_view path, std::optional<std::uint32_t> declared_units = {})
{
    const std::vector<std::uint8_t> name = utf16le(path);
    std::vector<std::uint8_t> file(28);
    put_le(file, 0, 2, 8);
    put_le(file, 8, 1234, 8);
    put_le(file, 16, 133600000000000000, 8);
    put_le(file, 24, declared_units.value_or(static_cast<std::uint32_t>(name.size() / 2)), 4);
    file.insert(file.end(), name.begin(), name.end());
    return file;
}

// Builds a version 1 info file, which has no length field: the name starts at 24 and fills a fixed
// area. The usual 544 bytes are 24 + 2 * 260, room for 259 units and a terminator.
std::vector<std::uint8_t> info_v1(std::string_view path, std::size_t size = 544)
{
    std::vector<std::uint8_t> file(24);
    put_le(file, 0, 1, 8);
    const std::vector<std::uint8_t> name = utf16le(path);
    file.insert(file.end(), name.begin(), name.end());
    // Pads with zeros up to the fixed size, but would also cut a longer path and lose its
    // terminator.
    file.resize(size, 0);
    return file;
}

// A mounted volume as a folder of the drive table: C: is the temporary folder.
class BinVolume {
public:
    BinVolume()
    {
        platform::DriveEntry drive;
        drive.letter = 'C';
        // No such device exists, so whatever a scan finds must have come through the mount folder.
        drive.device = "/nonexistent/c.img";
        drive.mount_folder = m_dir.path();
        m_table.drives.push_back(drive);
    }

    /// Writes a file below $Recycle.Bin\<sid>.
    std::string put(std::string_view name, const std::vector<std::uint8_t>& bytes, std::string_view folder = sid) const
    {
        // The name may itself contain folders, as in "$RDIR/inside.txt". The full path comes back
        // so that a test can link to the file.
        return m_dir.write_file(fmt_path(folder, name), bytes);
    }
    std::string bin(std::string_view folder = sid) const
    {
        return m_dir.path() + "/$Recycle.Bin/" + std::string(folder);
    }
    const platform::DriveTable& table() const { return m_table; }
    const std::string& root() const { return m_dir.path(); }

    // Passes its own table, which keeps these scans independent of the drives configured for the
    // process.
    std::vector<RecycleBinItem> scan() const { return recycle_bin_scan('C', m_table); }

private:
    static std::string fmt_path(std::string_view folder, std::string_view name)
    {
        return "$Recycle.Bin/" + std::string(folder) + "/" + std::string(name);
    }

    quillmar::testing::TempDir m_dir;
    platform::DriveTable m_table;
};

// Keeps the scan's order, which follows the folder listing and is not fixed, so callers compare
// without regard to order.
std::vector<std::string> deleted_paths(const std::vector<RecycleBinItem>& items)
{
    std::vector<std::string> paths;
    for (const RecycleBinItem& item : items)
        paths.push_back(item.deleted_path);
    return paths;
}

// Three cases end in an empty list rather than an error: a mounted drive without a bin folder, a
// drive without a mount folder, and a letter the table does not know.
TEST(RecycleBinScan, ADriveWithoutABinOrMountFolderHasNoItems)
{
    const BinVolume volume;
    EXPECT_THAT(volume.scan(), IsEmpty());
    platform::DriveTable unmounted;
    platform::DriveEntry drive;
    drive.letter = 'D';
    drive.device = "/nonexistent/d.img";
    unmounted.drives.push_back(drive);
    EXPECT_THAT(recycle_bin_scan('D', unmounted), IsEmpty());
    EXPECT_THAT(recycle_bin_scan('Z', unmounted), IsEmpty());
}

TEST(RecycleBinScan, InfoFilesAndTheirPartners)
{
    // One info file with its partner and the outcome. No deleted_path means the scan must give no
    // item at all.
    struct Row {
        const char* name;
        std::string info_name;
        std::vector<std::uint8_t> info;
        /// The partner to create, or empty for none.
        std::string partner;
        std::optional<std::string> deleted_path;
    };
    std::vector<std::uint8_t> zero_first_unit = info_v1("C:\\Data\\v1.txt");
    // Offset 24 is the first unit of a version 1 name, so the name ends before it begins although
    // the rest of the path is still there.
    put_le(zero_first_unit, 24, 0, 2);
    // The length field says 0 while the name follows it; the row expects the name to be read up to
    // its terminator all the same.
    std::vector<std::uint8_t> v2_length_zero = info_v2("C:\\Data\\zero.txt", 0);
    std::vector<std::uint8_t> other_version = info_v2("C:\\Data\\v7.txt");
    put_le(other_version, 0, 7, 8);
    // An $I file far larger than any real one: read only as far as the longest name it may hold.
    std::vector<std::uint8_t> oversized = info_v2("C:\\Data\\big.txt");
    // The filler comes after the name's terminator, so the decoded path stays C:\Data\big.txt.
    oversized.resize(4 * 1024 * 1024, 0x41);

    const Row rows[] = {
        { "version 2", "$IABC.txt", info_v2("C:\\Users\\a\\x.txt"), "$RABC.txt", "C:\\Users\\a\\x.txt" },
        { "lower-case i", "$ixyz.txt", info_v2("C:\\Data\\lower.txt"), "$Rxyz.txt", "C:\\Data\\lower.txt" },
        { "version 1 of 543 bytes", "$IV1A.txt", info_v1("C:\\Data\\v1.txt", 543), "$RV1A.txt", std::nullopt },
        { "version 1 of 544 bytes", "$IV1B.txt", info_v1("C:\\Data\\v1.txt"), "$RV1B.txt", "C:\\Data\\v1.txt" },
        { "version 1 whose name starts with a zero unit", "$IV1C.txt", zero_first_unit, "$RV1C.txt", std::nullopt },
        { "version 2 with length 0", "$IZERO.txt", v2_length_zero, "$RZERO.txt", "C:\\Data\\zero.txt" },
        { "long-path prefix", "$IPRE.txt", info_v2("\\\\?\\C:\\Data\\a.txt"), "$RPRE.txt", "C:\\Data\\a.txt" },
        { "partner gone", "$IGONE.txt", info_v2("C:\\Data\\gone.txt"), "", std::nullopt },
        { "partner in another letter case", "$ICASE.txt", info_v2("C:\\Data\\case.txt"), "$rcase.TXT",
            "C:\\Data\\case.txt" },
        { "version 7 read as version 2", "$IV7.txt", other_version, "$RV7.txt", "C:\\Data\\v7.txt" },
        { "fewer than 28 bytes", "$ISHORT", std::vector<std::uint8_t>(27, 1), "$RSHORT", std::nullopt },
        { "oversized", "$IBIG.txt", oversized, "$RBIG.txt", "C:\\Data\\big.txt" },
        { "not an info file", "$XABC.txt", info_v2("C:\\Data\\x.txt"), "$RABC.txt", std::nullopt },
        { "a path that climbs out of its folder", "$ICLIMB.txt", info_v2("C:\\Data\\..\\..\\x.txt"), "$RCLIMB.txt",
            std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new volume for each row, because rows reuse names: $RABC.txt is the partner in two of
        // them.
        const BinVolume volume;
        volume.put(row.info_name, row.info);
        if (!row.partner.empty())
            volume.put(row.partner, std::vector<std::uint8_t>(10, 0x5A));
        const std::vector<RecycleBinItem> items = volume.scan();
        if (!row.deleted_path) {
            EXPECT_THAT(items, IsEmpty());
            continue;
        }
        // Stops the test on a wrong count, since the next lines read items[0].
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].deleted_path, *row.deleted_path);
        // The data path must carry the name as it is on disk. For the letter-case row that is
        // $rcase.TXT, not a $RCASE.txt derived from the info file.
        EXPECT_EQ(items[0].data_path, volume.bin() + "/" + row.partner);
    }
}

TEST(RecycleBinScan, FoldersLinksPipesDepthAndDuplicates)
{
    const BinVolume volume;
    // A recycled folder is the partner of its $I file.
    volume.put("$IDIR", info_v2("C:\\Data\\Project"));
    // Writing a file inside it creates the folder $RDIR, which is the partner itself.
    volume.put("$RDIR/inside.txt", { 1, 2, 3 });
    // Two $I files naming the same partner and path give one item.
    volume.put("$ISAME.txt", info_v2("C:\\Data\\same.txt"));
    // Relies on a case-sensitive file system, where this is a second file beside $ISAME.txt.
    volume.put("$iSAME.txt", info_v2("C:\\Data\\same.txt"));
    volume.put("$RSAME.txt", { 1 });
    // A partner that is a link is no partner; a pipe named like an $I file is never opened.
    volume.put("$ILINK.txt", info_v2("C:\\Data\\link.txt"));
    // The target exists, so the pair is refused for being a link and not for dangling. It lies in
    // another folder of the bin, where its name alone makes it no info file.
    const std::string target = volume.put("elsewhere.txt", { 1 }, "other");
    std::filesystem::create_symlink(target, volume.bin() + "/$RLINK.txt");
    // Opening a pipe for reading waits for a writer, so a scan that tried would hang here. The
    // exit status is checked because without the pipe the case would pass untested.
    ASSERT_EQ(quillmar::testing::shell_output("mkfifo " + quillmar::testing::shell_quote(volume.bin() + "/$IPIPE"))
                  .exit_status,
        0);
    volume.put("$RPIPE", { 1 });
    // Folders are walked twelve levels deep, links to folders never.
    std::string deep = sid;
    // The sid folder is level 1 and d11 is level 11, so files in d11 are entries of level 12, the
    // last one reached. Files in d12 are entries of level 13 and stay unseen.
    for (int level = 2; level <= 11; ++level)
        deep += "/d" + std::to_string(level);
    volume.put("$IDEEP.txt", info_v2("C:\\Data\\deep.txt"), deep);
    volume.put("$RDEEP.txt", { 1 }, deep);
    volume.put("$ITOODEEP.txt", info_v2("C:\\Data\\too-deep.txt"), deep + "/d12");
    volume.put("$RTOODEEP.txt", { 1 }, deep + "/d12");
    // If followed, this link would lead to the same pairs a second time under other data paths.
    std::filesystem::create_directory_symlink(volume.bin(), volume.bin("loop"));

    EXPECT_THAT(deleted_paths(volume.scan()),
        UnorderedElementsAre("C:\\Data\\Project", "C:\\Data\\same.txt", "C:\\Data\\deep.txt"));
}

TEST(RecycleBinItems, KeepsTheItemsBelowTheScope)
{
    const BinVolume volume;
    volume.put("$IA.doc", info_v2("C:\\DATA\\Sub\\x.doc"));
    volume.put("$RA.doc", { 1 });
    volume.put("$IB.doc", info_v2("C:\\Data2\\x.doc"));
    volume.put("$RB.doc", { 1 });
    const quillmar::testing::TempDir config_dir;
    // recycle_bin_items takes no table, so the same folder is offered to the process-wide one
    // through a configuration file.
    const nlohmann::json config = { { "auto", false },
        { "drives",
            { { { "letter", "C" }, { "device", config_dir.write_text("c.img", "volume") },
                { "mount", volume.root() } } } } };
    quillmar::testing::ScopedEnv env;
    env.set("QUILLMAR_DRIVES", config_dir.write_text("drives.json", config.dump()));
    // The table is read at this call, so the variable has to be set before it.
    platform::reload_drive_table();
    // DATA matches Data because letter case is ignored, while Data2 is left out because a scope
    // ends at a whole path component.
    EXPECT_THAT(deleted_paths(recycle_bin_items("C:\\Data")), UnorderedElementsAre("C:\\DATA\\Sub\\x.doc"));
    // A path without a drive letter names no bin to look in.
    EXPECT_THAT(recycle_bin_items("\\Data"), IsEmpty());
    // A scope that already ends in a backslash, the drive's root, must still keep everything below
    // it.
    EXPECT_THAT(deleted_paths(recycle_items_under(recycle_bin_scan('C'), "C:\\")),
        UnorderedElementsAre("C:\\DATA\\Sub\\x.doc", "C:\\Data2\\x.doc"));
    // Unsets the variable before reloading, or the process-wide table would go on pointing at
    // folders that are deleted when this test ends. The checks above use EXPECT, so a failed one
    // does not skip this step.
    env.set("QUILLMAR_DRIVES", std::nullopt);
    platform::reload_drive_table();
}

TEST(RecycleBinScan, TheNtfsImagesBinPairsShowTheirOriginalPaths)
{
    const auto fixture = quillmar::testing::load_fixture("ntfs");
    if (!fixture)
        GTEST_SKIP() << fixture.error().message;
    const BinVolume volume;
    std::vector<std::string> expected;
    // The image is not mounted: its bin's files come out through icat into a folder that stands for the volume.
    for (const quillmar::testing::FixtureFile& file : fixture->files) {
        // Takes just the live files of the bin; their folders are created from the paths below.
        if (!file.path.starts_with("\\$Recycle.Bin\\") || file.folder || file.deleted)
            continue;
        std::string relative = file.path.substr(1);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::string const target = volume.root() + "/" + relative;
        // The shell's redirection creates the file but not its folders.
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        const auto copied
            = quillmar::testing::shell_output("icat " + quillmar::testing::shell_quote(fixture->image_path) + " "
                + quillmar::testing::shell_quote(file.inode) + " > " + quillmar::testing::shell_quote(target));
        ASSERT_EQ(copied.exit_status, 0) << file.path;
        const std::string_view note = file.note;
        // The expected path is the text after " for ". For a folder, "the folder " is cut too,
        // which is 11 characters, so "... for the folder C:\X" gives C:\X.
        if (note.starts_with("Recycle Bin $I version 2 for "))
            expected.push_back(std::string(note.substr(note.find(" for ") + 5))
                                   .substr(note.starts_with("Recycle Bin $I version 2 for the folder ") ? 11 : 0));
    }
    // Guards the comparison: if the notes were worded differently, expected would be empty and
    // would match a scan that found nothing.
    ASSERT_EQ(expected.size(), 3u);
    const std::vector<RecycleBinItem> items = volume.scan();
    EXPECT_THAT(deleted_paths(items), UnorderedElementsAreArray(expected));
    for (const RecycleBinItem& item : items)
        EXPECT_TRUE(std::filesystem::exists(item.data_path)) << item.data_path;
}

TEST(DecodeRecycleName, StopsAtTheFirstZeroUnit)
{
    EXPECT_EQ(decode_recycle_name(utf16le("C:\\a")), "C:\\a");
    EXPECT_EQ(decode_recycle_name({}), std::nullopt);
    const std::vector<std::uint8_t> one { 0x41 };
    EXPECT_EQ(decode_recycle_name(one), std::nullopt);
    // The half unit at the end is dropped, whereas a single byte alone gives no name at all.
    const std::vector<std::uint8_t> odd { 0x41, 0, 0x42 };
    EXPECT_EQ(decode_recycle_name(odd), "A");
    EXPECT_EQ(decode_recycle_name(utf16le("")), std::nullopt);
    // The bytes form 0xD800, a high surrogate with no low one after it, then A. The unpaired half
    // becomes U+FFFD and decoding goes on.
    const std::vector<std::uint8_t> surrogate { 0x00, 0xD8, 0x41, 0x00 };
    EXPECT_EQ(decode_recycle_name(surrogate), "\uFFFDA");
}

} // namespace
} // namespace quillmar::ntfs
