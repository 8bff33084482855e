/*
 * Checks how a task's fls log is found in its work folder, and what the import of one folder's
 * listing writes when fls ends early. The log test points XDG_DATA_HOME at a temporary folder,
 * then adds log files step by step and watches the choice change. The import test writes one shell
 * script per row to play fls, runs import_fls_layer on it in a fresh harness, and compares the
 * nodes and the partial reason with the row.
 */
#include "scan/fls_layer.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "scan/scan_summary.h"
#include "scan_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_scripts.h"

namespace quillmar::scan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FlsLog, FindsTheFirstExistingLogFileOfTheTask)
{
    testing::TempDir data;
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", data.path());
    const fs::path folder = task_work_folder("t1").value();
    fs::create_directories(folder);
    EXPECT_EQ(exfat_fls_log_path("t1", 'e').value(), folder / "fls_E_exfat.log");
    EXPECT_EQ(exfat_fls_log_path("t1", '1').value(), folder / "fls_1_exfat.log");
    EXPECT_EQ(find_fls_log("t1", 'e'), std::nullopt);

    std::ofstream(folder / "fls_h.log") << "log";
    EXPECT_EQ(find_fls_log("t1", 'e'), folder / "fls_h.log");
    // fls_h.log alone was enough for the letter e; once fls_E.log exists it is preferred to both
    // other names.
    std::ofstream(folder / "fls_H.log") << "log";
    std::ofstream(folder / "fls_E.log") << "log";
    EXPECT_EQ(find_fls_log("t1", 'e'), folder / "fls_E.log");
    // A folder that bears the exFAT log's name does not count as a log, so the answer stays
    // fls_E.log.
    fs::create_directory(folder / "fls_E_exfat.log");
    EXPECT_EQ(find_fls_log("t1", 'e'), folder / "fls_E.log");
}

// The on-demand listing of one folder keeps what fls printed before it stopped, and never takes it for the whole
// folder: the task's scan ends as partial with the reason.
TEST(FlsLayerImport, AListingThatFlsDidNotFinishIsWrittenAndMarksThePartialScan)
{
    // A call with -m prints nothing and succeeds, so the two deleted names come from the other
    // call, which then runs the row's ending.
    const std::string names = "case \"$*\" in *-m*) exit 0;; esac\n"
                              "printf 'r/r * 5:\\tnotes.txt\\nr/r * 6:\\tphoto.jpg\\n'\n";
    struct Row {
        const char* name;
        std::string ending;
        std::chrono::milliseconds limit;
        std::optional<std::string> reason;
    };
    const Row rows[] = {
        { "whole", "exit 0", 10000ms, std::nullopt },
        { "error exit", "printf 'tsk: bad cluster\\n' >&2; exit 1", 10000ms,
            "fls exited with code 1 (tsk: bad cluster)" },
        { "signal", "kill -9 $$", 10000ms, "fls was ended by signal 9" },
        { "deadline", "sleep 100", 500ms, "fls stopped at its time limit of 0.5 s" },
    };
    testing::TempDir dir;
    const std::string image = dir.write_text("volume.img", "");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ScanHarness harness(testing::ClockKind::Steady);
        const std::string id = harness.create_task("quick", "volume", "E:\\");
        FlsLayerRequest request;
        request.device = image;
        request.fls_path = testing::write_script(dir, std::string("fls-") + row.name, names + row.ending);
        request.folder_inode = "40";
        // The script prints bare names; this path supplies the Docs part of
        // /E:/Deleted/Docs/notes.txt.
        request.folder_path = "Docs";
        request.time_limit = row.limit;
        FlsFolderCache cache;
        const auto imported = import_fls_layer(harness.context, id, request, cache);
        ASSERT_TRUE(imported.has_value()) << imported.error().text();
        EXPECT_EQ(imported->imported, 2u);
        EXPECT_TRUE(harness.node_at(id, "/E:/Deleted/Docs/notes.txt"));
        EXPECT_TRUE(harness.node_at(id, "/E:/Deleted/Docs/photo.jpg"));
        EXPECT_EQ(harness.control.partial_reason(id), row.reason);
    }
}

} // namespace
} // namespace quillmar::scan
