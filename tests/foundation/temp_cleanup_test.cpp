/*
 * Runs the two removal paths on real folders: pruning, which keeps the newest task folder, and
 * exit cleanup, which empties the work and temporary folders but spares the log. The fixture
 * redirects both locations into a test folder through environment variables, and folder locks
 * decide what counts as in use. LogCapture must exist before the call under test, since its lines
 * are compared too.
 */
#include "foundation/temp_cleanup.h"

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/app_folders.h"
#include "platform/folder_lock.h"
#include "support/foreign_folder_lock.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::foundation {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The variables are set in the constructor because work() and task() ask the platform for the
// folder at each call. temp is declared before env, so the environment object is destroyed while
// the folder still exists.
class TempCleanup : public ::testing::Test {
protected:
    TempCleanup() { env.set("XDG_DATA_HOME", temp.path() + "/data").set("TMPDIR", temp.path() + "/tmp"); }

    fs::path work() const { return platform::work_dir(); }
    fs::path task(const std::string& name) const
    {
        return platform::task_work_path(work(), core::TaskId::parse(name).value());
    }

    // A task folder with one file, last written seconds_ago.
    fs::path make_task(const std::string& name, int seconds_ago) const
    {
        fs::create_directories(task(name));
        temp.write_text(fs::relative(task(name) / "data", temp.path()).string(), name);
        // Set after the file is written, because creating an entry updates the folder's own time
        // and would undo the ageing.
        fs::last_write_time(task(name), fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
        return task(name);
    }

    testing::TempDir temp;
    testing::ScopedEnv env;
};

TEST_F(TempCleanup, PruningKeepsTheNewestTaskFolderAndWhatIsNoFolder)
{
    make_task("a", 300);
    make_task("b", 200);
    make_task("c", 100);
    // A plain file in the place of a task folder. It was written just now and is newer than c, so
    // if it counted as the newest entry, c would be removed.
    temp.write_text(fs::relative(task("x"), temp.path()).string(), "file");
    testing::LogCapture log;
    prune_old_task_dirs(work());
    EXPECT_FALSE(fs::exists(task("a")));
    EXPECT_FALSE(fs::exists(task("b")));
    EXPECT_TRUE(fs::exists(task("c") / "data"));
    EXPECT_TRUE(fs::exists(task("x")));
    // The expected order runs from newer to older: b, aged 200 seconds, goes before a, aged 300.
    EXPECT_THAT(log.lines(),
        ElementsAre("INFO vesko_lib::system: Removed old task dir: " + task("b").string(),
            "INFO vesko_lib::system: Removed old task dir: " + task("a").string()));
}

TEST_F(TempCleanup, PruningLeavesFoldersInUseAndLinkTargetsAlone)
{
    testing::LogCapture log;
    make_task("only", 100);
    prune_old_task_dirs(work());
    EXPECT_TRUE(fs::exists(task("only")));
    EXPECT_TRUE(log.lines().empty());

    // Older than the folder named only, so nothing but the lock taken below saves it from removal.
    make_task("running", 300);
    const fs::path outside = temp.write_text("outside/keep", "keep");
    // Deleting through this link would destroy outside/keep. The exact log list at the end also
    // shows that the link gets no line of its own.
    fs::create_directory_symlink(fs::path(outside).parent_path(), task("linked"));
    auto lock = platform::FolderLock::acquire(task("running"));
    ASSERT_TRUE(lock.has_value());
    prune_old_task_dirs(work());
    EXPECT_TRUE(fs::exists(task("running") / "data"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_THAT(
        log.lines(), ElementsAre("INFO vesko_lib::system: Kept old task dir in use: " + task("running").string()));
}

TEST_F(TempCleanup, ExitCleanupRemovesWorkAndTemporaryFilesButTheLog)
{
    const fs::path product = fs::path(temp.path()) / "tmp/Quillmaren";
    temp.write_text("tmp/Quillmaren/log/app.log", "log");
    temp.write_text("tmp/Quillmaren/abc.tmp", "tmp");
    temp.write_text("tmp/Quillmaren/x/inner", "x");
    const fs::path outside = temp.write_text("outside/keep", "keep");
    fs::create_directory_symlink(fs::path(outside).parent_path(), product / "link");
    make_task("own", 10);
    make_task("other", 20);
    // Unlike pruning, exit cleanup does remove a folder locked through FolderLock in this process.
    // The folder held by ForeignFolderLock has to stay, with its contents.
    auto own = platform::FolderLock::acquire(task("own"));
    ASSERT_TRUE(own.has_value());
    testing::ForeignFolderLock other(task("other").string());

    testing::LogCapture log;
    cleanup_temp_files();
    EXPECT_TRUE(fs::exists(product / "log/app.log"));
    EXPECT_FALSE(fs::exists(product / "abc.tmp"));
    EXPECT_FALSE(fs::exists(product / "x"));
    // symlink_status looks at the link itself, whereas a plain exists follows it and would miss a
    // link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(product / "link")));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(task("own")));
    EXPECT_TRUE(fs::exists(task("other") / "data"));
    const auto lines = log.lines();
    // The first and last lines have fixed places, while the ones between are looked up with
    // Contains, so the order of removal stays free. The line about what was kept names the work
    // folder, not the locked task folder inside it.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines.front(), "INFO vesko_lib::system: Cleaning temporary files\u2026");
    EXPECT_THAT(lines, ::testing::Contains("INFO vesko_lib::system: Kept temp in use: " + work().string()));
    EXPECT_THAT(lines, ::testing::Contains("INFO vesko_lib::system: Removed temp: " + (product / "abc.tmp").string()));
    EXPECT_EQ(lines.back(), "INFO vesko_lib::system: Temporary file cleanup finished");
}

TEST_F(TempCleanup, NothingToCleanLogsOnlyStartAndEnd)
{
    // Called before the capture begins, so whatever it logs does not count towards the two lines
    // expected below.
    EXPECT_FALSE(start_task_dir_pruning());
    testing::LogCapture log;
    cleanup_temp_files();
    EXPECT_THAT(
        log.lines(), ElementsAre(HasSubstr("Cleaning temporary files"), HasSubstr("Temporary file cleanup finished")));
}

} // namespace
} // namespace quillmar::foundation
