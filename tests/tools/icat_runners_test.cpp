/*
 * Exports and previews deleted file content through icat, which runs either as a child process
 * here or through the service when the program is not elevated. Tests with the real icat compare
 * content with manifest hashes or a full export. Tests with a script in its place read the log of
 * arguments it leaves, which shows the command line built, or by its absence that nothing ran. The
 * fixture starts elevated, so the service tests first turn elevation off, then start a server. The
 * log only grows, so a test that needs a fresh record removes it first.
 */
#include "tools/icat_runners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ipc/service_link_fixture.h"
#include "platform/process_info.h"
#include "support/test_service_server.h"
#include "support/text_files.h"
#include "tool_drives.h"
#include "tool_fakes.h"
#include "tools/child_registry.h"

namespace quillmar::tools {
namespace {

using namespace quillmar::testing;
using namespace testing_support;
using ::testing::ElementsAre;

// Tests that use this path need The Sleuth Kit's icat installed there; the others run a script
// instead.
const std::filesystem::path real_icat = "/usr/bin/icat";

// Runs with the program elevated (icat at once) unless a test says otherwise, and with a service link that finds
// no service unless the test starts one.
class IcatRunnersTest : public ipc::ServiceLinkTest {
protected:
    IcatRunnersTest() { platform::set_process_elevated_override(true); }
    // The override outlives the test object, so it is cleared here; otherwise the next test in the
    // process would inherit it.
    ~IcatRunnersTest() override { platform::set_process_elevated_override(std::nullopt); }
    // Checked after each test, failed or not: a run that ended, even with an error, must have left
    // no child id in the registry.
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    /// A fake icat: appends its arguments (one per line, then "--") to args.txt, then runs body.
    std::filesystem::path recording_icat(std::string_view body)
    {
        // The arguments are logged before body runs, so even a body that exits at once leaves its
        // record. Every call names the same path, so a test is done with one fake before it makes
        // the next.
        return write_script(m_temp, "fake/icat",
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + args_file() + "'\necho -- >> '" + args_file()
                + "'\n" + std::string(body));
    }
    std::string args_file() const { return m_temp.path() + "/args.txt"; }
    std::string dest(std::string_view name) const { return m_temp.path() + "/out/" + std::string(name); }

    ToolDrives m_drives;
    // Built before the constructor body sets the override, and kept while a test switches
    // elevation, so elevation has to be looked up on each call rather than when the route is made.
    const ipc::ExportRoute m_route; // the program's: this process's elevation and the service
};

TEST_F(IcatRunnersTest, ExportsGiveTheManifestContent)
{
    const struct {
        const quillmar::testing::Fixture* fixture;
        const char* device;
        const char* fs_type;
    } images[] = {
        { &m_drives.fat32, "\\\\.\\E:", "fat" },
        { &m_drives.ntfs, "\\\\.\\N:", "ntfs" },
    };
    for (const auto& image : images) {
        // The NTFS image deletes a folder of 2,000 files; a few dozen exports show as much as all of them.
        int budget = 40;
        // The budget test stands last in the condition, so only files that pass the other filters
        // use it up: it goes from 40 down to 1 for forty exports, and later files are skipped.
        // Each image gets its own budget.
        for (const auto& file : image.fixture->files) {
            if (!file.deleted || file.folder || !file.sha256 || !file.tsk_recovers || budget-- <= 0)
                continue;
            SCOPED_TRACE(file.path);
            const std::string out = dest(file.inode + ".bin");
            ASSERT_THAT(icat_to_file(real_icat, image.fs_type, image.device, SectorOffset {}, file.inode, out, m_route),
                AppOk());
            EXPECT_EQ(file_sha256(out), *file.sha256);
        }
    }
    for (const auto& file : m_drives.exfat.files) {
        if (!file.deleted || file.folder || !file.sha256 || !file.tsk_recovers)
            continue;
        SCOPED_TRACE(file.path);
        // The subfolder keeps these results apart from those above, since the names come from
        // inodes and could repeat between images.
        const std::string out = dest("exfat/" + file.inode + ".bin");
        ASSERT_THAT(icat_to_file_exfat(real_icat, "\\\\.\\X:", file.inode, out, m_route), AppOk());
        EXPECT_EQ(file_sha256(out), *file.sha256);
    }
}

TEST_F(IcatRunnersTest, PreviewsHoldExactlyTheFirstBytes)
{
    const auto* large = m_drives.ntfs.find("\\Data\\large.bin");
    ASSERT_NE(large, nullptr);
    const std::string out = dest("preview/large.bin");
    ASSERT_THAT(icat_preview_ntfs(real_icat, "\\\\.\\N:", large->inode, out, 2048, m_route), AppOk());
    const std::string head = read_text(out);
    // An exact size shows that the limit cuts the output: large.bin holds more than is asked for,
    // or the comparison with the full export below would prove little.
    ASSERT_EQ(head.size(), 2048u);
    const std::string full_path = dest("large.bin");
    ASSERT_THAT(
        icat_to_file(real_icat, "ntfs", "\\\\.\\N:", SectorOffset {}, large->inode, full_path, m_route), AppOk());
    EXPECT_EQ(read_text(full_path).substr(0, 2048), head);

    const auto* notes = m_drives.exfat.find("\\Old\\notes.txt");
    ASSERT_NE(notes, nullptr);
    const std::string exfat_out = dest("preview/notes.txt");
    ASSERT_THAT(icat_preview_exfat(real_icat, "\\\\.\\X:", notes->inode, exfat_out, 2048, m_route), AppOk());
    // A file shorter than the limit comes back whole: 100 bytes would give 100, while 5000 would
    // give 2048.
    EXPECT_EQ(read_text(exfat_out).size(), std::min<std::uint64_t>(notes->size, 2048));
}

TEST_F(IcatRunnersTest, OffsetsAndOperands)
{
    const auto fake = recording_icat("printf data");
    const std::string image = m_drives.fat32.image_path;
    // A default offset adds no -o option at all, while 2048 in the next call appears as "-o 2048".
    // The exFAT call adds -r, and its drive letter is replaced by the image behind it.
    ASSERT_THAT(icat_to_file(fake, "fat", image, SectorOffset {}, "5", dest("a"), m_route), AppOk());
    ASSERT_THAT(icat_to_file(fake, "fat", image, SectorOffset { 2048 }, "5", dest("b"), m_route), AppOk());
    ASSERT_THAT(icat_to_file_exfat(fake, "\\\\.\\X:", "7-1", dest("c"), m_route), AppOk());
    // G: is a partition of disk 1: the disk image with its start, plus the offset given.
    const std::uint64_t g_start = m_drives.disk.partitions.at(1).offset / 512;
    ASSERT_THAT(icat_to_file(fake, "ntfs", "\\\\.\\G:", SectorOffset { 8 }, "67", dest("d"), m_route), AppOk());
    // Four runs in call order, each closed by "--".
    EXPECT_EQ(read_lines(args_file()),
        (std::vector<std::string> { "-f", "fat", image, "5", "--", "-f", "fat", "-o", "2048", image, "5", "--", "-f",
            "exfat", "-r", m_drives.exfat.image_path, "7-1", "--", "-f", "ntfs", "-o", std::to_string(g_start + 8),
            m_drives.disk.image_path, "67", "--" }));
    EXPECT_EQ(read_text(dest("d")), "data");
}

TEST_F(IcatRunnersTest, RefusedOperandsRunNothing)
{
    const auto fake = recording_icat("printf data");
    // Each row has one bad operand beside a good one, so the refusal can only come from that one.
    // An inode such as "-h" would reach icat as an option instead of an address.
    const struct {
        const char* name;
        std::string device;
        std::string inode;
    } rows[] = {
        { "inode that is an option", "\\\\.\\E:", "-h" },
        { "inode with a word", "\\\\.\\E:", "5 --help" },
        { "empty inode", "\\\\.\\E:", "" },
        { "unknown letter", "\\\\.\\Q:", "5" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(icat_to_file(fake, "fat", row.device, SectorOffset {}, row.inode, dest("x"), m_route));
        EXPECT_FALSE(icat_preview_exfat(fake, row.device, row.inode, dest("y"), 100, m_route));
    }
    // The fake logs before doing anything else, so a missing log proves that no process was
    // started, not merely that one failed.
    EXPECT_FALSE(std::filesystem::exists(args_file()));
}

TEST_F(IcatRunnersTest, FailedExportLeavesTheDestinationAlone)
{
    const std::string out = m_temp.write_text("out/kept.bin", "before");
    // The fake writes some output before failing, so the old content survives only if the output
    // does not go straight into the destination. The error carries the exit code and the trimmed
    // stderr text.
    const auto fake = recording_icat("printf partial; echo ' read error ' >&2; exit 2");
    EXPECT_THAT(icat_to_file(fake, "fat", "\\\\.\\E:", SectorOffset {}, "5", out, m_route),
        AppErrorIs("icat failed (code Some(2)): read error"));
    EXPECT_EQ(read_text(out), "before");
    // Exit code 0 with no output still counts as a failure for a preview.
    EXPECT_THAT(icat_preview_ntfs(recording_icat("exit 0"), "\\\\.\\E:", "5", dest("p"), 2048, m_route),
        AppErrorIs("icat produced no preview data"));
    EXPECT_THAT(icat_to_file(m_temp.path() + "/none", "fat", "\\\\.\\E:", SectorOffset {}, "5", out, m_route),
        AppErrorIs("tool not found: icat not found at " + m_temp.path() + "/none"));
}

TEST_F(IcatRunnersTest, PhysicalDiskRetryPassesTheVolumeStart)
{
    // K: has an unreadable device of its own and lies on disk 1 at G:'s start.
    const auto* gone = m_drives.disk.find("\\Work\\gone.txt", 2);
    ASSERT_NE(gone, nullptr);
    const std::string out = dest("gone.txt");
    // The volume's own device gives nothing readable, so a matching hash means the bytes came from
    // the disk image at the partition's start.
    ASSERT_THAT(icat_export_ntfs(real_icat, 'K', gone->inode, out, m_route), AppOk());
    EXPECT_EQ(file_sha256(out), *gone->sha256);

    const std::string start = std::to_string(m_drives.disk.partitions.at(1).offset / 512);
    // Succeeds with empty output when the arguments name blank.img and prints "disk" otherwise, so
    // an empty result alone must be enough to cause the second run.
    const auto fake = recording_icat("case \"$*\" in *blank.img*) exit 0;; esac; printf disk");
    ASSERT_THAT(icat_export_ntfs(fake, 'K', "67", dest("fake.txt"), m_route), AppOk());
    EXPECT_EQ(read_text(dest("fake.txt")), "disk");
    // The volume's device is tried first, then the disk image, both with the same start sector.
    EXPECT_THAT(read_lines(args_file()),
        ElementsAre("-f", "ntfs", "-o", start, m_drives.blank_device, "67", "--", "-f", "ntfs", "-o", start,
            m_drives.disk.image_path, "67", "--"));

    std::filesystem::remove(args_file());
    // The preview takes the same two steps; its limit of 3 cuts "disk" to "dis".
    ASSERT_THAT(icat_preview_ntfs_disk(fake, 'K', "67", dest("preview.txt"), 3, m_route), AppOk());
    EXPECT_EQ(read_text(dest("preview.txt")), "dis");
    EXPECT_THAT(read_lines(args_file()),
        ElementsAre("-f", "ntfs", "-o", start, m_drives.blank_device, "67", "--", "-f", "ntfs", "-o", start,
            m_drives.disk.image_path, "67", "--"));

    // E: lies on no disk: nothing to retry on.
    const auto silent = recording_icat("exit 0");
    EXPECT_THAT(icat_export_ntfs(silent, 'E', "5", dest("none.txt"), m_route),
        AppErrorIs("Could not export file data; the record may be overwritten"));
    EXPECT_THAT(icat_preview_ntfs_disk(silent, 'E', "5", dest("none2.txt"), 10, m_route),
        AppErrorIs("Could not read preview data; the record may be overwritten"));
}

TEST_F(IcatRunnersTest, ServiceFirstWhenNotElevated)
{
    platform::set_process_elevated_override(false);
    const auto fake = recording_icat("printf local");

    // No service: icat runs here.
    ASSERT_THAT(icat_to_file(fake, "fat", "\\\\.\\E:", SectorOffset {}, "5", dest("local.bin"), m_route), AppOk());
    EXPECT_EQ(read_text(dest("local.bin")), "local");
    // Cleared so that a missing log at the end shows the service calls started no local icat.
    std::filesystem::remove(args_file());

    TestServiceServer server(socket_path());
    server.set_export_content("from the service");
    ASSERT_THAT(icat_to_file(fake, "fat", "\\\\.\\E:", SectorOffset { 4 }, "5", dest("service.bin"), m_route), AppOk());
    EXPECT_EQ(read_text(dest("service.bin")), "from the service");
    // The limit of 4 leaves "from" out of "from the service".
    ASSERT_THAT(icat_preview_exfat(fake, "\\\\.\\X:", "9", dest("service-preview.bin"), 4, m_route), AppOk());
    EXPECT_EQ(read_text(dest("service-preview.bin")), "from");
    EXPECT_FALSE(std::filesystem::exists(args_file()));
    std::vector<ipc::IpcRequest> requests;
    // Other kinds of request may reach the server too, so only the icat ones are kept.
    for (const auto& request : server.requests())
        if (std::holds_alternative<ipc::IcatToFileRequest>(request))
            requests.push_back(request);
    ASSERT_EQ(requests.size(), 2u);
    // The service gets the drive name as the caller gave it, not the image path used on a local
    // command line. The last two fields are false and 0 for an export, true and the byte limit for
    // a preview.
    EXPECT_EQ(requests[requests.size() - 2],
        ipc::IpcRequest(
            ipc::IcatToFileRequest { "fat", "\\\\.\\E:", "5", SectorOffset { 4 }, dest("service.bin"), false, 0 }));
    EXPECT_EQ(requests.back(),
        ipc::IpcRequest(ipc::IcatToFileRequest {
            "exfat", "\\\\.\\X:", "9", SectorOffset {}, dest("service-preview.bin"), true, 4 }));

    // Elevated: the service is not asked.
    platform::set_process_elevated_override(true);
    // The count is taken before the elevated run, so any request at all would show as a
    // difference.
    const auto asked = server.requests_seen();
    ASSERT_THAT(icat_to_file(fake, "fat", "\\\\.\\E:", SectorOffset {}, "5", dest("elevated.bin"), m_route), AppOk());
    EXPECT_EQ(read_text(dest("elevated.bin")), "local");
    EXPECT_EQ(server.requests_seen(), asked);
}

// The service could not write the destination for lack of room; a run here, or on the disk holding the volume,
// would write the same place, so the run ends with that reason.
TEST_F(IcatRunnersTest, AServiceWithoutRoomAtTheDestinationEndsTheRun)
{
    platform::set_process_elevated_override(false);
    const auto fake = recording_icat("printf local");
    TestServiceServer server(socket_path());
    // Only icat requests fail; the rest get the server's usual reply, so the failure under test is
    // the one met.
    server.set_handler([&](const ipc::IpcRequest& request) {
        if (std::holds_alternative<ipc::IcatToFileRequest>(request))
            return TestServiceReply::err("ICAT", "io error: write of 10 bytes: No space left on device (os error 28)");
        return server.service_reply(request);
    });
    // The reason must survive as a typed NoSpace error, and the service's "write of 10 bytes"
    // detail is dropped from the text.
    const auto is_no_room = [](const foundation::AppResult<void>& result) {
        return !result && result.error().io_error() && result.error().io_error()->kind == core::ErrorCode::NoSpace
            && foundation::fmt_app_error(result.error()) == "io error: No space left on device (os error 28)";
    };

    EXPECT_TRUE(is_no_room(icat_to_file(fake, "fat", "\\\\.\\E:", SectorOffset {}, "5", dest("a.bin"), m_route)));
    EXPECT_TRUE(is_no_room(icat_to_file_exfat(fake, "\\\\.\\X:", "7", dest("b.bin"), m_route)));
    // K: lies on disk 1, whose run is not tried after the volume's.
    EXPECT_TRUE(is_no_room(icat_export_ntfs(fake, 'K', "67", dest("c.bin"), m_route)));
    std::size_t icat_requests = 0;
    for (const auto& request : server.requests())
        icat_requests += std::holds_alternative<ipc::IcatToFileRequest>(request) ? 1 : 0;
    // One request per call; a retry of K: on its disk would make it four.
    EXPECT_EQ(icat_requests, 3u);
    EXPECT_FALSE(std::filesystem::exists(args_file()));
    EXPECT_FALSE(std::filesystem::exists(dest("a.bin")));
}

} // namespace
} // namespace quillmar::tools
