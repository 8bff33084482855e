/*
 * Checks how a carving output folder is turned into records for the file tree. Collecting leaves
 * out the tool's own reports and links, sorts each file into a category folder below Lost, puts a
 * drive in front when one is given, and stops adding records at a limit. The tests write small
 * files with telling names or first bytes and compare the resulting tree paths.
 */
#include "tools/carved_files.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillmar::tools {
namespace {

using quillmar::testing::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string jpeg_bytes = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF body";

std::vector<std::string> tree_paths(const CarvedCollection& collection)
{
    std::vector<std::string> paths;
    for (const auto& file : collection.files)
        paths.push_back(file.tree_path);
    return paths;
}

TEST(CarvedFiles, TheToolsOwnFilesStayOutAndTheDrivePrefixPlacesTheRest)
{
    TempDir dir;
    const std::string photo = dir.write_text("sub/photo1.jpg", jpeg_bytes);
    dir.write_text("sub/report.xml", "<xml/>");
    dir.write_text("photorec.log", "log");

    const CarvedCollection plain = collect_carved_files(dir.path(), std::nullopt);
    ASSERT_EQ(plain.files.size(), 1u);
    EXPECT_EQ(plain.files[0],
        (CarvedFile { "/Lost/Images/sub/photo1.jpg", photo, "image", "image/jpeg", jpeg_bytes.size() }));
    // The two report files are skipped without being counted here; left_out is for carved files
    // beyond the limit.
    EXPECT_EQ(plain.left_out, 0u);

    // The prefix is accepted with no colon, one or two, and ends up as "E:" each time.
    for (const char* prefix : { "E", "E:", "E::" }) {
        SCOPED_TRACE(prefix);
        EXPECT_THAT(
            tree_paths(collect_carved_files(dir.path(), prefix)), ElementsAre("/E:/Lost/Images/sub/photo1.jpg"));
    }
}

TEST(CarvedFiles, CategoryFoldersAndNamesThatOnlyLookLikeLogs)
{
    TempDir dir;
    dir.write_text("notes.LOG", "not PhotoRec's log");
    dir.write_text("f0002.zip", std::string("PK\x03\x04", 4) + "zip body");
    // The name tells the kind, as on every road: a document package is a zip inside, an Ogg video an Ogg stream.
    dir.write_text("f0003.docx", std::string("PK\x03\x04", 4) + "zip body");
    // The explicit length of 6 is needed because of the zero byte inside; without it the string
    // would end after "OggS".
    dir.write_text("f0004.ogv", std::string("OggS\0\x02", 6) + "stream");
    std::filesystem::create_symlink(dir.path() + "/f0002.zip", dir.path() + "/link.zip");
    // A name that is not UTF-8 is collected even when it ends in ".log", with U+FFFD in its tree path.
    dir.write_text("bad\xff.log", "x");

    const CarvedCollection collection = collect_carved_files(dir.path(), std::nullopt);
    std::vector<std::string> paths = tree_paths(collection);
    // Files arrive in directory order, which is not fixed, so the paths are sorted before an
    // ordered comparison.
    std::sort(paths.begin(), paths.end());
    EXPECT_THAT(paths,
        ElementsAre("/Lost/Archives/f0002.zip", "/Lost/Documents/f0003.docx", "/Lost/Other/bad\xEF\xBF\xBD.log",
            "/Lost/Other/notes.LOG", "/Lost/Videos/f0004.ogv"));
    for (const CarvedFile& file : collection.files) {
        // Category and mime type may disagree: the name makes this a video although its type is
        // audio/ogg. The comparison above has already shown that the file is there, so this check
        // cannot be passed over.
        if (file.tree_path.ends_with(".ogv")) {
            EXPECT_EQ(file.category, "video");
            EXPECT_EQ(file.mime, "audio/ogg");
        }
    }
}

TEST(CarvedFiles, AtMostThreeThousandRecordsAndACountOfTheRest)
{
    TempDir dir;
    // i / 500 spreads the files over ten folders of 500 each, so the limit of 3000 has to hold
    // across folders and not within one.
    for (int i = 0; i < 5000; ++i)
        dir.write_text("recup_dir." + std::to_string(i / 500) + "/f" + std::to_string(i) + ".txt", "x");
    // The capture must exist before the collecting, which writes the line checked below.
    quillmar::testing::LogCapture log;
    const CarvedCollection collection = collect_carved_files(dir.path(), std::nullopt);
    EXPECT_EQ(collection.files.size(), 3000u);
    EXPECT_EQ(collection.left_out, 2000u);
    EXPECT_THAT(
        log.lines(), Contains(HasSubstr("Collected 3000 carved files below " + dir.path() + "; 2000 more left out")));
}

TEST(CarvedFiles, ResultFoldersKeepTheirNamesInTheTreePath)
{
    TempDir dir;
    const std::filesystem::path task = dir.path();
    dir.write_text("01_raw_photorec.1/f0001.jpg", jpeg_bytes);
    dir.write_text("01_raw_photorec.2/f0001.jpg", jpeg_bytes);
    dir.write_text("volume_mirror/volume.img", "not carved");
    // Only the listed folders are searched, which keeps volume_mirror out. Tree paths are relative
    // to the task folder, so the two files named f0001.jpg stay apart by their result folder.
    const std::filesystem::path results[] = { task / "01_raw_photorec.1", task / "01_raw_photorec.2" };
    EXPECT_THAT(tree_paths(collect_carved_files_below(task, results, "F:")),
        ElementsAre("/F:/Lost/Images/01_raw_photorec.1/f0001.jpg", "/F:/Lost/Images/01_raw_photorec.2/f0001.jpg"));
    EXPECT_THAT(collect_carved_files(task / "missing", std::nullopt).files, IsEmpty());
}

} // namespace
} // namespace quillmar::tools
