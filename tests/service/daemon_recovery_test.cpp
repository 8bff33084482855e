// A recovery by an unprivileged member of the service group, from volumes only root may read, of deleted files that
// only icat exports: the service runs icat for the member, whose own icat cannot read the volume, so what the
// service meets at the destination is what the member must be told.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon_fixture.h"
#include "foundation/app_error.h"
#include "index/folder_pages.h"
#include "ipc/export_route.h"
#include "platform/drive_table.h"
#include "support/completed_task.h"
#include "support/recording_events.h"
#include "support/scratch_mount.h"
#include "tasks/inode_exporters.h"
#include "tasks/recovery_job.h"
#include "tasks/store_queries.h"

namespace quillmar::service::testing {
namespace {

namespace fs = std::filesystem;

// A deleted file larger than the destination's room, as a listing of its volume names it.
struct ListedFile {
    const char* name;
    char letter;
    const char* fixture;
    const char* fs; ///< the drive table's name
    const char* inode; ///< the Sleuth Kit address fls gives
};

// The one file imported as the found file of a finished scan of its letter and recovered into destination with
// the program's own export route, on the calling thread: the recovery's counts and error lines, then every file
// the destination holds afterwards, a line each.
std::string recover_listed_file(const ListedFile& listed, const std::string& tree_path, const fs::path& destination)
{
    tasks::TaskManagerOptions options;
    options.exporters = tasks::engine_exporters(ipc::ExportRoute());
    options.start_thread = [](std::function<void()> body) -> core::Result<void> {
        body();
        return {};
    };
    const tasks::TaskManager manager(std::make_shared<quillmar::testing::RecordingEvents>(), options);
    foundation::RecoveredFile file;
    file.path = tree_path;
    file.name = fs::path(tree_path).filename().string();
    file.size = 1;
    file.category = "other";
    file.deleted = true;
    file.inode = listed.inode;
    const auto task_id = tasks::import_scan_into_store(
        manager, quillmar::testing::completed_task("listed", "listed", fmt::format("{}:\\", listed.letter)), { file });
    if (!task_id)
        return "import refused: " + foundation::fmt_app_error(task_id.error());
    std::vector<std::int64_t> ids;
    {
        auto guard = manager.store().read();
        for (const auto& found :
            index::list_task_files(**guard, *task_id).value_or(std::vector<foundation::RecoveredFile> {}))
            ids.push_back(found.id);
    }
    const auto summary = tasks::run_recovery(manager, "", { *task_id, ids, destination.string() }, nullptr);
    std::string report = fmt::format("recovered {} failed {}\n", summary.recovered, summary.failed);
    for (const auto& error : summary.errors)
        report += "error " + error + "\n";
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        if (entry.is_regular_file())
            report += "stays " + entry.path().string() + "\n";
    return report;
}

class DaemonRecoveryTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nlohmann::json table = { { "auto", false }, { "drives", nlohmann::json::array() } };
        for (const ListedFile& listed : listed_files) {
            auto fixture = quillmar::testing::load_fixture(listed.fixture);
            ASSERT_TRUE(fixture.has_value()) << "the fixture_images target makes the images";
            // A copy only root may read: the member's own icat is refused it, as it is a volume's device.
            const std::string image = path_of(fmt::format("{}-private.img", listed.fixture));
            fs::copy_file(fixture->image_path, image);
            ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
            table["drives"].push_back(
                { { "letter", std::string(1, listed.letter) }, { "device", image }, { "fs", listed.fs } });
        }
        std::ofstream(m_daemon_drives, std::ios::trunc) << table.dump(2);
        std::ofstream(m_client_drives, std::ios::trunc) << table.dump(2);
    }

    static constexpr ListedFile listed_files[] = {
        { "an exFAT file by its inode number", 'X', "exfat", "exFAT", "3334" }, // \Data\contiguous.bin, 82,020 bytes
        { "an NTFS file by its dashed address", 'N', "ntfs", "NTFS", "70-128-2" }, // \Data\large.bin, 5 MiB
    };
};

TEST_F(DaemonRecoveryTest, AFullDestinationIsTheReasonWhenOnlyTheServicesIcatCouldReadTheFile)
{
    start_daemon();
    point_clients_here();
    for (const ListedFile& listed : listed_files) {
        SCOPED_TRACE(listed.name);
        auto small = quillmar::testing::ScratchMount::tmpfs("8k");
        if (!small)
            GTEST_SKIP() << small.error();
        ASSERT_EQ(::chown((*small)->path().c_str(), nobody_uid, nobody_gid), 0);
        const std::string tree_path = fmt::format("/{}:/Deleted/{}.bin", listed.letter, listed.fixture);
        const std::string report = run_as_client(member(), [&] {
            platform::reload_drive_table(); // as a process of the member's own would build it
            return recover_listed_file(listed, tree_path, (*small)->path());
        });
        EXPECT_TRUE(report.starts_with("recovered 0 failed 1\nerror ")) << report;
        EXPECT_NE(report.find("No space left on device"), std::string::npos) << report;
        EXPECT_EQ(report.find("overwritten"), std::string::npos) << report;
        EXPECT_EQ(report.find("stays "), std::string::npos) << report;
    }
}

} // namespace
} // namespace quillmar::service::testing
