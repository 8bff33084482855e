// The deep content search with PhotoRec stand-ins: refusals, the final import in runs of a hundred, meta.json,
// and what a failed run leaves the user.
#include "scan/deep_content_search.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json_parser.h"
#include "index/tree_writer.h"
#include "scan/friendly_text.h"
#include "scan/scan_summary.h"
#include "scan/store_access.h"
#include "scan_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"
#include "support/text_files.h"
#include "support/tool_scripts.h"

namespace quillmar::scan {
namespace {

using foundation::AppResult;
using ::testing::ElementsAre;
using testing::ExpectedText;

// Expected fractions follow from this band. A refusal is reported at its start, 0.75, and a
// finished import at its end, 0.98. The organising text lies 92 percent of the way through: 0.75 +
// 0.92 * 0.23 = 0.9616.
constexpr devices::ProgressBand band { 0.75, 0.98 };

// The temporary stream closes at the end of the statement, so the text is on disk before the
// search looks at the folder.
void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Runs deep_content_search against a shell script in PhotoRec's place. A test installs the script
// with photorec(), builds a request and calls search(), then reads the outcome from three places:
// the recorded events, the index and the task's working folder.
class DeepContentSearch : public ::testing::Test {
protected:
    DeepContentSearch()
    {
        // Both variables are set before new_task() asks for the task's working folder, so that
        // data and tools come from this test's own temporary folders and not from the user's.
        m_env.set("XDG_DATA_HOME", m_data.path()).set("VESKO_BUNDLED_TOOLS", m_tools.path());
        new_task();
    }

    // Table tests call this for each row to start from an empty index and an empty working folder.
    // Events are cleared last, so nothing sent while the task was set up counts as output of the
    // search.
    void new_task()
    {
        m_task_id = m_harness.create_task("deep", "volume", "E:\\");
        m_task_folder = task_work_folder(m_task_id).value();
        std::filesystem::create_directories(m_task_folder);
        m_harness.events.clear();
    }

    // A PhotoRec found in the tools folder, running body after it made its result folder $out.
    void photorec(std::string_view body) { (void)testing::fake_photorec(m_tools, body, "photorec/photorec"); }

    // The arguments vary what the tests care about, the source and the partition. Space and the
    // import flag keep their defaults unless a test changes them on the returned request. The
    // limit of 60 seconds bounds a script that hangs.
    CarveRequest request(std::string source = "\\\\.\\E:", std::optional<std::uint32_t> partition = 1) const
    {
        CarveRequest carve;
        carve.source = devices::PhysicalSource { std::move(source), partition };
        carve.output_name = "01_raw_photorec";
        carve.band = band;
        carve.time_limit = std::chrono::seconds(60);
        return carve;
    }

    AppResult<void> search(const CarveRequest& carve)
    {
        return deep_content_search(m_harness.context, m_task_id, carve);
    }

    // Puts results of earlier scan steps into the index, so a failed search finds files it did not
    // carve itself. A count of 0 still creates the root node. The lock ends with this function,
    // before the search needs the store.
    void add_deleted_files(int count)
    {
        auto guard = lock_store_for_scan(m_harness.store);
        index::TreeWriter writer = index::new_tree_writer(*guard, m_task_id);
        ASSERT_TRUE(writer.tree_root_node(index::scan_results_root_name));
        for (int i = 0; i < count; ++i) {
            const std::string path = "/E/earlier/" + std::to_string(i) + ".txt";
            ASSERT_TRUE(writer.add_deleted_file(path, std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt));
        }
    }

    testing::TempDir m_data;
    testing::TempDir m_tools;
    // Has to be declared before m_drives, whose initialiser writes the image of E: into it;
    // members are initialised in order of declaration.
    testing::TempDir m_devices;
    testing::ScopedEnv m_env;
    testing::TestDrives m_drives {
        { { 'E', m_devices.write_text("e.img", std::string(4096, '\0')), std::nullopt, "FAT32" } }
    };
    testing::ScanHarness m_harness { testing::ClockKind::Steady };
    std::string m_task_id;
    std::filesystem::path m_task_folder;
};

TEST_F(DeepContentSearch, RefusedSystemDiskAndMissingPhotorecEndInSuccessWithOneText)
{
    // PATH is pointed at an empty folder and photorec() is not called, so neither an installed
    // PhotoRec nor a bundled one can be found, whatever the machine has.
    testing::TempDir empty_path;
    m_env.set("PATH", empty_path.path());
    const struct {
        const char* source;
        const char* text;
    } rows[] = {
        { "BLOCKED_SYSTEM_DISK_0", "MSG|safetyRefused|BLOCKED_SYSTEM_DISK_0" },
        // Nineteen bytes are no refusal marker; the search goes on and finds no PhotoRec.
        { "BLOCKED_SYSTEM_DISK", "MSG|engineNotFound" },
        { "\\\\.\\E:", "MSG|engineNotFound" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        m_harness.events.clear();
        // Neither a refusal nor a missing engine is an error to the caller. The single text at the
        // start of the band is how the user learns of it.
        EXPECT_TRUE(search(request(row.source)));
        EXPECT_THAT(m_harness.events.progress_texts(), ElementsAre(row.text));
        EXPECT_THAT(m_harness.events.progress_fractions(), ElementsAre(band.lo));
        EXPECT_FALSE(std::filesystem::exists(m_task_folder / "meta.json"));
    }
}

// The space asked for reaches PhotoRec in one partition's run and in the run over each partition in turn.
TEST_F(DeepContentSearch, PhotorecCarvesTheSpaceTheRequestNames)
{
    // The sixth argument is PhotoRec's search command. The script appends it to a file beside the
    // output and carves one file, so that each run has a result.
    photorec("echo \"$6\" >> \"$(dirname \"$base\")/arguments.txt\"; echo carved > \"$out/f1.txt\"");
    // Free adds the freespace option and Whole leaves it out. Without a partition in the request,
    // the command has to name partition 1, and the single expected line shows that PhotoRec ran
    // just once.
    const struct {
        std::optional<std::uint32_t> partition;
        tools::CarveSpace space;
        const char* argument;
    } rows[] = {
        { 3, tools::CarveSpace::Free, "3,options,freespace,search" },
        { std::nullopt, tools::CarveSpace::Free, "1,options,freespace,search" },
        { 3, tools::CarveSpace::Whole, "3,options,search" },
        { std::nullopt, tools::CarveSpace::Whole, "1,options,search" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argument);
        // The rows share one working folder and the script appends, so without this a row would
        // also see the lines of the rows before it.
        std::filesystem::remove(m_task_folder / "arguments.txt");
        CarveRequest carve = request("\\\\.\\E:", row.partition);
        carve.space = row.space;
        ASSERT_TRUE(search(carve));
        EXPECT_THAT(testing::read_lines((m_task_folder / "arguments.txt").string()), ElementsAre(row.argument));
    }
}

TEST_F(DeepContentSearch, ImportsOnlyThisRunsFilesInRunsOfAHundredAndWritesMetaJson)
{
    // What else lies in the working folder is no carved file of this run.
    write_file(m_task_folder / "volume_mirror" / "volume.img", "an image of the volume");
    // Because folder .1 exists, this run's results go to folder .2. Importing every result folder
    // would bring in a 251st file and fail the count below.
    write_file(m_task_folder / "01_raw_photorec.1" / "f0000001.txt", "an earlier run's file");
    // 250 files make two full runs of a hundred and one of fifty, so the import has both full runs
    // and a partial last one to report.
    photorec("i=0; while [ $i -lt 250 ]; do echo \"file $i\" > \"$out/f$i.txt\"; i=$((i+1)); done");

    ASSERT_TRUE(search(request()));

    const std::vector<std::string> files = m_harness.file_paths(m_task_id);
    ASSERT_EQ(files.size(), 250u);
    // The result folder's name is part of the tree path here, so files of different runs stay
    // apart even if they share a name.
    for (const std::string& path : files)
        EXPECT_TRUE(path.starts_with("/Lost/Documents/01_raw_photorec.2/f")) << path;
    const auto node = m_harness.node_at(m_task_id, "/Lost/Documents/01_raw_photorec.2/f7.txt");
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->deleted);
    EXPECT_TRUE(node->inode.empty());
    EXPECT_EQ(node->recoverable_path, (m_task_folder / "01_raw_photorec.2" / "f7.txt").string());

    // The import texts fall below the organising text, so the page sees them at that fraction until they pass it.
    m_harness.expect_texts_in_order({
        { "MSG|deepContentSearch|\\\\.\\E:", 0.75 },
        { "Deep content search completed, organizing results...", 0.9616 },
        { "Importing recovered files 1/250", 0.9616 },
        { "Importing recovered files 101/250", 0.9616 },
        { "Importing recovered files 201/250", 0.90 + 0.08 * 201 / 250 },
        { "Importing recovered files 250/250", 0.98 },
        { "Deep search completed, found 250 files", 0.98 },
    });
    const std::vector<std::string> texts = m_harness.events.progress_texts();
    // Four texts are expected: at files 1, 101 and 201, where each run starts, and at 250, the
    // end. Their own fractions are 0.90 + 0.08 * n / 250. File 101 gives 0.93232, below the 0.9616
    // already shown, so it appears at 0.9616; file 201 gives 0.96432 and moves the bar on.
    const auto imports = std::count_if(
        texts.begin(), texts.end(), [](const std::string& text) { return text.starts_with("Importing"); });
    EXPECT_EQ(imports, 4);

    // The counts cover this run alone: neither the volume image nor the earlier run's file adds to
    // them. The .txt files fall into the document category, and the source repeats the request.
    const auto meta = core::parse_json(testing::read_text((m_task_folder / "meta.json").string()));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->at("file_count_raw"), 250);
    EXPECT_EQ(meta->at("file_count_by_category").at("document"), 250);
    EXPECT_EQ(meta->at("source").at("physical_drive"), "\\\\.\\E:");
    EXPECT_EQ(meta->at("source").at("partition"), 1);
}

TEST_F(DeepContentSearch, AFailedRunShowsWhatTheIndexHoldsOrThatNothingCame)
{
    // The closing text depends on what the index holds once the run has failed. With 30 files from
    // earlier steps, or 2 imported from the failed run, it is a partial result at 0.98; with none
    // it is unsuccessful at 0.94. The part after the exit code is what the script wrote to its
    // error output, so it is empty for the rows that only exit with 2.
    const struct {
        const char* name;
        const char* body;
        int indexed_before;
        bool import_results;
        ExpectedText last;
        std::size_t files_after;
    } rows[] = {
        { "nothing carved, nothing indexed", "echo boom >&2; exit 1", 0, true,
            { "Deep content search unsuccessful: PhotoRec exited with Some(1): boom (configure PhotoRec in settings "
              "or run as Administrator)",
                0.94 },
            0 },
        { "earlier steps' files count", "echo boom >&2; exit 1", 30, true,
            { "Deep search partial: 30 files recovered before error (PhotoRec exited with Some(1): boom)", 0.98 }, 30 },
        { "what was carved before the failure is imported", "echo a > \"$out/a.txt\"; echo b > \"$out/b.txt\"; exit 2",
            0, true, { "Deep search partial: 2 files recovered before error (PhotoRec exited with Some(2): )", 0.98 },
            2 },
        { "without the import flag nothing is imported", "echo a > \"$out/a.txt\"; exit 2", 0, false,
            { "Deep content search unsuccessful: PhotoRec exited with Some(2):  (configure PhotoRec in settings or "
              "run as Administrator)",
                0.94 },
            0 },
        { "a run that succeeds without the import flag", "echo a > \"$out/a.txt\"", 0, false,
            // Sent at 0.96, below the organising text's 0.9616.
            { "Deep content search completed", 0.9616 }, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // files_after is a total for the task, so each row needs a task whose index starts empty.
        new_task();
        add_deleted_files(row.indexed_before);
        // Replaces the script of the row before, since it is written to the same place in the
        // tools folder.
        photorec(row.body);
        CarveRequest carve = request();
        carve.import_results = row.import_results;

        // A failing PhotoRec still ends in success for the caller; only the texts report the
        // failure.
        EXPECT_TRUE(search(carve));
        // The page sees PhotoRec's texts reworded; the fraction tells the partial text from the unsuccessful one.
        EXPECT_EQ(m_harness.events.progress_texts().back(), friendly_progress_text(row.last.text));
        EXPECT_NEAR(m_harness.events.progress_fractions().back(), row.last.fraction, 1e-9);
        EXPECT_EQ(m_harness.file_paths(m_task_id).size(), row.files_after);
        // This holds for the last row too: a run that succeeds but does not import its results
        // writes no meta.json either.
        EXPECT_FALSE(std::filesystem::exists(m_task_folder / "meta.json"));
    }
}

} // namespace
} // namespace quillmar::scan
