/*
 * Checks where an export may be written and how its file comes into being. The first test gives
 * check_not_on_source destinations on, beside and away from a source volume, the source being
 * resolved from a small drive table. The other two take ClientFileSink through write_all and
 * commit and then look at the disk itself, because an export that stops early must leave the
 * earlier state in place. A sink gets a scope of its own where the result depends on what its
 * destruction leaves behind.
 */
#include "service/export_destination.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device_paths.h"
#include "support/temp_dir.h"

namespace quillmar::service {
namespace {

namespace fs = std::filesystem;

const ClientPeer root_peer { 1, 0, 0, {} };

core::Bytes bytes_of(std::string_view text)
{
    return core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(ExportDestination, RefusesTheSourceVolumeAndItsImage)
{
    testing::TempDir temp;
    const std::string image = temp.write_text("e.img", "volume bytes");
    platform::DriveTable table;
    platform::DriveEntry image_drive;
    // Both letters lead to one image file, but only M has a mount folder. As a source, E rules out
    // the image file itself, while M rules out places inside the mounted folder.
    image_drive.letter = 'E';
    image_drive.device = image;
    platform::DriveEntry mounted_drive;
    mounted_drive.letter = 'M';
    mounted_drive.device = image;
    mounted_drive.mount_folder = temp.path();
    table.drives = { image_drive, mounted_drive };
    const auto image_source = platform::resolve_volume_letter('E', table);
    const auto mounted_source = platform::resolve_volume_letter('M', table);
    ASSERT_TRUE(image_source.has_value() && mounted_source.has_value());

    struct Row {
        const char* name;
        const platform::DeviceAddress& source;
        fs::path destination;
        bool refused;
    };
    // With E as the source, out/a.bin is clear even though M mounts the same device over that
    // folder. For M, the folders new and deeper do not exist, so the check must not need the
    // destination's parent to be there. /proc is a file system of its own, hence clear.
    const Row rows[] = {
        { "the image itself", *image_source, image, true },
        { "the image through a dotted path", *image_source, fs::path(temp.path()) / "." / "e.img", true },
        { "beside the image", *image_source, fs::path(temp.path()) / "out" / "a.bin", false },
        { "inside the mounted volume, folders not made yet", *mounted_source,
            fs::path(temp.path()) / "new" / "deeper" / "a.bin", true },
        { "another file system than the mounted volume's", *mounted_source, "/proc/self/a.bin", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto clear = check_not_on_source(row.destination, row.source, table);
        if (row.refused) {
            ASSERT_FALSE(clear.has_value());
            EXPECT_EQ(clear.error(), "export destination is on the source volume");
        } else {
            EXPECT_TRUE(clear.has_value()) << clear.error();
        }
    }
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order; sorting lets the result be compared with
    // a written list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExportDestination, SinkMakesTheFileOnlyWhenItIsCommitted)
{
    testing::TempDir temp;
    const fs::path destination = fs::path(temp.path()) / "made" / "later.bin";
    {
        ClientFileSink sink(root_peer, destination);
        // An empty write succeeds but opens nothing, so the folder "made" is still missing once
        // the sink is gone.
        ASSERT_TRUE(sink.write_all({}).has_value());
        EXPECT_EQ(sink.bytes_written(), 0U);
        EXPECT_EQ(sink.commit().error(), "exported file is empty");
    }
    EXPECT_FALSE(fs::exists(destination.parent_path()));

    // A run that stops after some bytes leaves nothing: neither the destination nor its partial file.
    {
        ClientFileSink sink(root_peer, destination);
        ASSERT_TRUE(sink.write_all(bytes_of("cut")).has_value());
        EXPECT_FALSE(fs::exists(destination));
    }
    // The folder itself outlives the stopped run; directory_iterator would throw here if it were
    // missing.
    EXPECT_TRUE(names_in(destination.parent_path()).empty());

    ClientFileSink sink(root_peer, destination);
    ASSERT_TRUE(sink.write_all(bytes_of("first ")).has_value());
    ASSERT_TRUE(sink.write_all(bytes_of("second")).has_value());
    EXPECT_EQ(sink.bytes_written(), 12U);
    ASSERT_TRUE(sink.commit().has_value());
    EXPECT_EQ(temp.read_file("made/later.bin").size(), 12U);
    // One name in the folder shows that the commit left no partial file beside the result.
    EXPECT_EQ(names_in(destination.parent_path()), std::vector<std::string> { "later.bin" });
}

TEST(ExportDestination, SinkReplacesRegularFilesOnlyAndNeverFollowsALink)
{
    testing::TempDir temp;
    const std::string kept = temp.write_text("kept.txt", "keep me");
    const fs::path link = fs::path(temp.path()) / "link.bin";
    fs::create_symlink(kept, link);
    const fs::path fifo = fs::path(temp.path()) / "fifo";
    // Nothing opens the reading end, so a plain blocking open for writing would hang here instead
    // of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string old = temp.write_text("old.bin", "a longer old content");

    ClientFileSink through_link(root_peer, link);
    EXPECT_FALSE(through_link.write_all(bytes_of("x")).has_value());
    ASSERT_TRUE(through_link.open_error().has_value());
    // "keep me" is 7 bytes; writing "x" through the link after truncating its target would leave
    // 1.
    EXPECT_EQ(temp.read_file("kept.txt").size(), 7U);
    // Once the open failed, later writes fail the same way without trying again.
    EXPECT_FALSE(through_link.write_all(bytes_of("y")).has_value());

    ClientFileSink into_fifo(root_peer, fifo);
    const auto refused = into_fifo.write_all(bytes_of("x"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("is not a regular file"), std::string::npos) << refused.error().message;

    // The new content (3 bytes) is shorter than the old (20 bytes), so writing over the old file
    // in place would leave a tail. Until the commit, readers still get the old content whole.
    ClientFileSink replacing(root_peer, old);
    ASSERT_TRUE(replacing.write_all(bytes_of("new")).has_value());
    const auto before = temp.read_file("old.bin");
    EXPECT_EQ(std::string(before.begin(), before.end()), "a longer old content");
    ASSERT_TRUE(replacing.commit().has_value());
    const auto after = temp.read_file("old.bin");
    EXPECT_EQ(std::string(after.begin(), after.end()), "new");
}

} // namespace
} // namespace quillmar::service
