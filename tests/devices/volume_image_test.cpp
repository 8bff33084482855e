/*
 * Checks the copying of a drive letter's volume into an image file: the bytes, the progress
 * messages, the reuse of a finished copy and the failures. The letters come either from the disk
 * images of the base fixture or from a drives.json that register_sized_volume writes and names in
 * QUILLMAR_DRIVES. The recorder collects what each copy reports, so the wording and number of
 * messages are checked along with the data.
 */
#include "devices/volume_image.h"

#include <filesystem>
#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "devices/drive_fixture.h"
#include "support/recording_progress.h"
#include "support/result_matchers.h"
#include "support/text_files.h"

namespace quillmar::devices {
namespace {

using core::ErrorCode;
using testing::IsError;
using testing::IsErrorWith;
using testing_support::DriveTableTest;

class VolumeImage : public DriveTableTest {
protected:
    ImageProgress progress() { return ImageProgress { { 0.2, 0.6 }, &reports }; }

    // Registers J: over a file of the given size (and K: over an empty one).
    std::string register_sized_volume(std::uint64_t bytes)
    {
        std::vector<std::uint8_t> content(bytes);
        // The bytes count up from 7 and wrap after 255 to 0, so the content repeats with a period
        // of 256.
        std::iota(content.begin(), content.end(), 7);
        const std::string volume = work.write_file("j.img", content);
        const std::string empty = work.write_file("k.img", {});
        env.set("QUILLMAR_DRIVES",
            work.write_text("drives.json",
                R"({"auto": false, "drives": [
            {"letter": "J", "device": ")"
                    + volume + R"("}, {"letter": "K", "device": ")" + empty + R"("}]})"));
        return volume;
    }

    quillmar::testing::TempDir work;
    quillmar::testing::RecordingProgress reports;
};

TEST_F(VolumeImage, CopiesALetterByteForByteAndReusesTheCopy)
{
    const std::string image = work.path() + "/task/volume.img";
    ASSERT_THAT(make_volume_image('f', image, progress()), testing::IsOk());
    const auto copy = testing::read_text(image);
    ASSERT_EQ(copy.size(), 16u << 20);
    const auto disk = testing::read_text(images->disk);
    // F: is a part of a larger disk image, so its first byte lies at starts[0] of that image and
    // not at 0.
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), disk.begin() + static_cast<std::ptrdiff_t>(images->starts[0])));
    EXPECT_EQ(reports.texts(),
        (std::vector<std::string> { "Creating read-only volume image...", "Read-only image 8/16 MB",
            "Read-only image 16/16 MB", "Volume image completed" }));
    EXPECT_DOUBLE_EQ(reports.fractions().front(), 0.2);
    EXPECT_DOUBLE_EQ(reports.fractions().back(), 0.6);

    // Cleared so that the next comparison sees the second call alone. That call spells the letter
    // in upper case and still finds the copy made for 'f'.
    reports.messages.clear();
    ASSERT_THAT(make_volume_image('F', image, progress()), testing::IsOk());
    EXPECT_EQ(reports.texts(), std::vector<std::string> { "Reusing existing volume image" });
}

TEST_F(VolumeImage, ChunksEndOnAShortRestAndReportEvery8MiB)
{
    // 10 MiB and 100 bytes give one full 8 MiB step and a short rest. The message counts whole
    // MiB, so the end reads 10/10 although 100 bytes lie beyond it.
    const std::string volume = register_sized_volume((10u << 20) + 100);
    const std::string image = work.path() + "/j-copy.img";
    // The 17 bytes already there do not match the volume's size, so they must be replaced and not
    // reused.
    std::ofstream(image) << "stale and shorter";
    ASSERT_THAT(make_volume_image('j', image, progress()), testing::IsOk());
    EXPECT_EQ(testing::read_text(image), testing::read_text(volume));
    EXPECT_EQ(reports.texts(),
        (std::vector<std::string> { "Creating read-only volume image...", "Read-only image 8/10 MB",
            "Read-only image 10/10 MB", "Volume image completed" }));
}

TEST_F(VolumeImage, FailuresComeBeforeAnyFileIsMade)
{
    register_sized_volume(6u << 20);
    const std::string image = work.path() + "/out/k.img";
    EXPECT_THAT(
        make_volume_image('K', image, progress()), IsErrorWith(ErrorCode::InvalidArgument, "volume size is zero"));
    EXPECT_THAT(make_volume_image('Z', image, progress()), IsError(ErrorCode::NotFound));
    // The missing parent folder is the proof: a copy that made its folder before checking letter
    // and size would leave "/out" behind.
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/out"));
    EXPECT_TRUE(reports.messages.empty());

    // The same path works once the letter is usable. At 6 MiB the volume stays below one 8 MiB
    // step, so the single report is the one at the end.
    ASSERT_THAT(make_volume_image('J', image, progress()), testing::IsOk());
    EXPECT_EQ(reports.texts(),
        (std::vector<std::string> {
            "Creating read-only volume image...", "Read-only image 6/6 MB", "Volume image completed" }));
}

} // namespace
} // namespace quillmar::devices
