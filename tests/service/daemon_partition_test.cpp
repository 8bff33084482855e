// The letters of a partitioned disk image that only root may read: a scan and a recovery of each letter by an
// unprivileged member of the service group, whose reads all go through the service, find and write what root's
// direct opens do.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon_fixture.h"
#include "foundation/app_error.h"
#include "index/folder_pages.h"
#include "ipc/export_route.h"
#include "ipc/service_exports.h"
#include "platform/drive_table.h"
#include "platform/process_info.h"
#include "support/recording_events.h"
#include "support/text_files.h"
#include "tasks/inode_exporters.h"
#include "tasks/recovery_job.h"
#include "tasks/task_control.h"

namespace quillmar::service::testing {
namespace {

namespace fs = std::filesystem;

// A quick scan of the letter and a recovery of every file it found into destination, run on the calling thread:
// the task's end, the files found (tree path, size, deleted mark), the recovery's counts and errors, every file
// written with its hash, and every export the service failed (after which the engine's own route would step in
// unseen), a line each in a stable order.
std::string scan_and_recover(char letter, const fs::path& destination)
{
    auto service_failures = std::make_shared<std::vector<std::string>>();
    const ipc::ExportRoute route([] { return platform::process_is_elevated(); },
        [service_failures](const ipc::IpcRequest& request) {
            auto exported = ipc::send_export_request(request);
            if (!exported)
                service_failures->push_back(exported.error().message);
            return exported;
        });
    tasks::TaskManagerOptions options;
    options.exporters = tasks::engine_exporters(route);
    options.start_thread = [](std::function<void()> body) -> core::Result<void> {
        body();
        return {};
    };
    const tasks::TaskManager manager(std::make_shared<quillmar::testing::RecordingEvents>(), options);
    const auto task_id
        = tasks::start_scan_body(manager, { "partition", "quick", "volume", fmt::format("{}:\\", letter), false });
    if (!task_id)
        return "scan refused: " + foundation::fmt_app_error(task_id.error());

    std::string report;
    std::vector<foundation::RecoveredFile> files;
    {
        auto guard = manager.store().read();
        const auto task = (*guard)->find_task(*task_id);
        report += fmt::format("task {} {}\n", task ? task->status : "missing", task ? task->message.value_or("") : "");
        files = index::list_task_files(**guard, *task_id).value_or(std::vector<foundation::RecoveredFile> {});
    }
    std::vector<std::string> found;
    std::vector<std::int64_t> ids;
    for (const auto& file : files) {
        found.push_back(fmt::format("found {} {} {}", file.path, file.size, file.deleted ? "deleted" : "existing"));
        ids.push_back(file.id);
    }
    std::sort(found.begin(), found.end());
    for (const auto& line : found)
        report += line + "\n";

    const auto summary = tasks::run_recovery(manager, "", { *task_id, ids, destination.string() }, nullptr);
    report += fmt::format("recovered {} failed {}\n", summary.recovered, summary.failed);
    for (const auto& error : summary.errors)
        report += "error " + error + "\n";
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
        if (entry.is_regular_file())
            written.push_back(fmt::format("wrote {} {}", fs::relative(entry.path(), destination).string(),
                quillmar::testing::file_sha256(entry.path().string())));
    }
    std::sort(written.begin(), written.end());
    for (const auto& line : written)
        report += line + "\n";
    for (const auto& failure : *service_failures)
        report += "service export failed: " + failure + "\n";
    return report;
}

class DaemonPartitionTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto disk = quillmar::testing::load_fixture("disk");
        ASSERT_TRUE(disk.has_value()) << "the fixture_images target makes the images";
        m_disk = std::move(*disk);
        // A copy only root may read, so the member's direct opens are denied and go to the service.
        const std::string image = path_of("disk.img");
        fs::copy_file(m_disk.image_path, image);
        ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
        // The service reads the image's partition table itself; the member, who may not, is told each letter's
        // window.
        const nlohmann::json daemon_table = {
            { "auto", false },
            { "disks", { { { "number", 1 }, { "device", image }, { "letters", { "P", "Q" } } } } },
        };
        nlohmann::json client_table = { { "auto", false }, { "drives", nlohmann::json::array() } };
        for (const auto& partition : m_disk.partitions)
            client_table["drives"].push_back({ { "letter", std::string(1, partition_letter(partition.number)) },
                { "device", image }, { "fs", partition.fs }, { "disk", 1 }, { "partition", partition.number },
                { "offset", partition.offset }, { "length", partition.bytes } });
        std::ofstream(m_daemon_drives, std::ios::trunc) << daemon_table.dump(2);
        std::ofstream(m_client_drives, std::ios::trunc) << client_table.dump(2);
    }

    static char partition_letter(int number) { return static_cast<char>('P' + number - 1); }

    quillmar::testing::Fixture m_disk;
};

TEST_F(DaemonPartitionTest, AMemberScansAndRecoversEachLetterAsRootDoesDirectly)
{
    start_daemon();
    point_clients_here();
    for (const char letter : { 'P', 'Q' }) {
        SCOPED_TRACE(letter);
        const fs::path member_out = client_folder(fmt::format("member-{}", letter));
        const std::string as_member = run_as_client(member(), [&] {
            platform::reload_drive_table(); // as a process of the member's own would build it
            return scan_and_recover(letter, member_out);
        });
        const fs::path root_out = path_of(fmt::format("root-{}", letter));
        fs::create_directories(root_out);
        m_env.set("XDG_DATA_HOME", path_of(fmt::format("root-data-{}", letter)));
        const std::string as_root = scan_and_recover(letter, root_out);
        m_env.set("XDG_DATA_HOME", client_folder("client-data"));
        EXPECT_EQ(as_member, as_root);
        EXPECT_NE(as_root.find("deleted"), std::string::npos) << as_root;
    }
}

} // namespace
} // namespace quillmar::service::testing
