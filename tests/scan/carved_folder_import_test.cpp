// Carved files laid out flat below a scanned folder: which files of the working folder are carved output, and how
// two carved files of one name both stay visible.
#include "scan/carved_folder_import.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "index/tree_writer.h"
#include "scan/store_access.h"
#include "scan_harness.h"
#include "support/temp_dir.h"

namespace quillmar::scan {
namespace {

using ::testing::UnorderedElementsAre;

// Each test writes PhotoRec-like output into m_work and then imports it into the index of a deep
// task on E:\Users\me. That folder appears in the tree as /E/Users/me, which is where the carved
// files are expected.
class CarvedFolderImport : public ::testing::Test {
protected:
    CarvedFolderImport() { m_task_id = m_harness.create_task("deep", "folder", "E:\\Users\\me"); }

    // The returned path is what the tests compare with recoverable_path, so a node has to point at
    // exactly the file written here.
    std::string carved(const std::string& relative, std::string_view content = "carved")
    {
        return m_work.write_text(relative, content);
    }

    // The default folder is the one the task was created for; passing another spelling of it tests
    // how the folder text is turned into tree paths.
    foundation::AppResult<void> import(const std::string& folder = "E:\\Users\\me")
    {
        return import_carved_files(m_harness.store, m_task_id, folder, output());
    }

    // The base name without a run number. Results lie beside it in folders such as
    // 01_raw_photorec.1, and no test creates a folder with the bare name.
    std::filesystem::path output() const { return std::filesystem::path(m_work.path()) / "01_raw_photorec"; }

    testing::TempDir m_work;
    testing::ScanHarness m_harness;
    std::string m_task_id;
};

TEST_F(CarvedFolderImport, TakesEveryResultFolderOfTheOutputAndNothingElse)
{
    const std::string a = carved("01_raw_photorec.1/a.jpg");
    const std::string b = carved("01_raw_photorec.1/sub/b.png");
    const std::string later = carved("01_raw_photorec.2/c.gif");
    // PhotoRec's own report and log lie inside a result folder that is imported, so they have to
    // be left out by name and not by place.
    carved("01_raw_photorec.1/report.xml");
    carved("01_raw_photorec.1/photorec.log");
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this name has no valid text form; the file
    // is passed over and the import still succeeds.
    carved("01_raw_photorec.1/\xff\xfe.jpg");
    // Other steps' files in the working folder, and other outputs' results.
    carved("volume_mirror/volume.img");
    carved("meta.json", "{}");
    carved("fls_deep.txt");
    // Two near misses: the first shares only the beginning of the output's name, the second has a
    // letter where the run number belongs. A plain prefix test would take in d.jpg, and a test for
    // the name and a dot would take in e.jpg.
    carved("01_raw_photorec_usb.1/d.jpg");
    carved("01_raw_photorec.x/e.jpg");

    ASSERT_TRUE(import());
    // The sub folder of b.png is gone from its tree path: carved files land directly below the
    // scanned folder, whichever result folder they came from.
    EXPECT_THAT(m_harness.file_paths(m_task_id),
        UnorderedElementsAre("/E/Users/me/a.jpg", "/E/Users/me/b.png", "/E/Users/me/c.gif"));
    const auto node = m_harness.node_at(m_task_id, "/E/Users/me/b.png");
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->deleted);
    // A carved file has no inode, so recoverable_path is the only lead to its data that is checked
    // here.
    EXPECT_TRUE(node->inode.empty());
    EXPECT_EQ(node->recoverable_path, b);
    EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/a.jpg")->recoverable_path, a);
    EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/c.gif")->recoverable_path, later);
}

TEST_F(CarvedFolderImport, ANameHeldByAnotherFileTakesANumberBeforeItsExtension)
{
    // A file of the folder that is still there, by the name PhotoRec gives a carved file.
    {
        // The guard lives only in this inner block, so the store is no longer locked when import()
        // works on it below.
        auto guard = lock_store_for_scan(m_harness.store);
        index::TreeWriter writer = index::new_tree_writer(*guard, m_task_id);
        ASSERT_TRUE(writer.tree_root_node(index::scan_results_root_name));
        ASSERT_TRUE(
            writer.add_disk_file("/E/Users/me/f0001.png", "/mnt/e/Users/me/f0001.png", false, std::nullopt, true));
    }
    // The contents differ so that the two files are distinct results that merely share a name;
    // neither may hide the other.
    const std::string first = carved("01_raw_photorec.1/f0001.png", "first run");
    const std::string second = carved("01_raw_photorec.2/f0001.png", "second run");
    const std::string bare_first = carved("01_raw_photorec.1/f0002", "no extension");
    const std::string bare_second = carved("01_raw_photorec.2/f0002", "no extension either");

    // A folder text with a trailing separator lands on the same tree paths; a second import adds nothing.
    for (const char* folder : { "E:\\Users\\me\\", "E:\\Users\\me" }) {
        SCOPED_TRACE(folder);
        // Trace for f0001.png: the disk file holds the plain name, so run 1 gets "(1)" and run 2
        // gets "(2)". Nothing holds f0002, so run 1 keeps it and run 2 gets "(1)" at the very end,
        // there being no extension to put it before.
        ASSERT_TRUE(import(folder));
        EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/f0001.png")->recoverable_path, "/mnt/e/Users/me/f0001.png");
        EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/f0001 (1).png")->recoverable_path, first);
        EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/f0001 (2).png")->recoverable_path, second);
        EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/f0002")->recoverable_path, bare_first);
        EXPECT_EQ(m_harness.node_at(m_task_id, "/E/Users/me/f0002 (1)")->recoverable_path, bare_second);
        // One disk file, two f0001 and two f0002 make five. The count must still be five after the
        // second pass, which would otherwise hand out further numbers to files already imported.
        EXPECT_EQ(m_harness.file_paths(m_task_id).size(), 5u);
    }
}

TEST_F(CarvedFolderImport, NoOutputIsNothingToDoAndAMissingTaskIsAnError)
{
    // Nothing has been written to m_work yet, so there is no result folder at all, and that counts
    // as success.
    EXPECT_TRUE(import());
    EXPECT_TRUE(m_harness.file_paths(m_task_id).empty());

    // With a carved file present, the next call has real work to do and cannot end like the empty
    // case above.
    carved("01_raw_photorec.1/a.jpg");
    const auto missing = import_carved_files(m_harness.store, "no-such-task", "E:\\Users\\me", output());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), foundation::AppError::Kind::TaskNotFound);
}

} // namespace
} // namespace quillmar::scan
