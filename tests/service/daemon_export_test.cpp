// The real program's exports and icat runs: files the client owns with the manifest's contents, what it refuses,
// icat's arguments, and a stop that lets a running request finish.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "core/windows_path.h"
#include "daemon_fixture.h"
#include "ipc/pipe_client.h"
#include "platform/file_trust.h"
#include "support/fat_fixture_keys.h"
#include "support/scratch_mount.h"

namespace quillmar::service::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with text that is not
// empty also proves that the file exists.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha256_of_file(const fs::path& path)
{
    const std::string bytes = read_text(path);
    return core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A failed stat gives the all-ones value, which is no real user's ID, so a file that was never
// made cannot pass an ownership check.
std::uint32_t owner_of(const fs::path& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? status.st_uid : 0xFFFFFFFFu;
}

// Each request sent by the client; "ok" or the error's display text, a line each.
std::string send_all_as(const ClientIdentity& client, const std::vector<ipc::IpcRequest>& requests)
{
    // The requests go out one after another, each with up to 120 seconds for its reply. An error
    // does not end the loop, so the text has one line per request, in the order given.
    return run_as_client(client, [&] {
        std::string out;
        for (const auto& request : requests) {
            const auto reply = ipc::pipe_request(request, 120s);
            out += (reply ? std::string("ok") : reply.error().display()) + "\n";
        }
        return out;
    });
}

// Builds expected replies in the form send_all_as returns, so that a whole batch is checked with
// one comparison.
std::string lines(const std::vector<std::string>& texts)
{
    std::string out;
    for (const auto& text : texts)
        out += text + "\n";
    return out;
}

class DaemonExportTest : public DaemonTest {
protected:
    // The first cluster the FAT engine finds for a deleted file of the fat32 image.
    std::uint32_t fat32_cluster_of(const std::string& manifest_path)
    {
        return quillmar::testing::fat32_first_cluster(m_fat32.image_path, manifest_path);
    }

    // A stand-in icat (and an fls beside it, so the tool table looks here) in a folder only root may change, below
    // the build tree; it records its arguments, marks that it started, and waits a while when told to.
    std::string make_fake_tools()
    {
        const fs::path base = fs::current_path();
        // An empty result tells the caller to skip the test. The scripts go below the working
        // folder, so they are only made when root alone controls it.
        if (!platform::is_root_controlled(base))
            return {};
        std::string pattern = (base / "fake-tools-XXXXXX").string();
        // mkdtemp replaces the six X characters in the buffer itself, so pattern holds the real
        // folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            return {};
        // Recorded as soon as the folder exists, so TearDown can remove it even if a later step
        // here fails.
        m_tools = pattern;
        fs::create_directories(m_tools / "sleuthkit");
        const auto write_tool = [&](const char* name, const char* body) {
            const fs::path path = m_tools / "sleuthkit" / name;
            std::ofstream(path) << body;
            // Mode 0755: everyone may read and run the script, but only its owner may change it,
            // which the daemon demands of a tool it runs as root.
            fs::permissions(path,
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                    | fs::perms::others_exec);
        };
        write_tool("fls", "#!/bin/sh\nexit 0\n");
        // The script finds its own folder through $0 and leaves its traces there. Arguments go one
        // per line into argv before started appears, so whoever sees started can rely on argv
        // being complete. A file named slow adds three seconds before the 15 bytes of output,
        // which have no newline at the end.
        write_tool("icat",
            "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "printf '%s\\n' \"$@\" > \"$dir/argv\"\n"
            ": > \"$dir/started\"\n"
            "if [ -f \"$dir/slow\" ]; then sleep 3; fi\n"
            "printf 'fake icat bytes'\n");
        return m_tools.string();
    }

    // Also runs when the set-up skipped the test; m_tools is then empty and nothing is removed.
    // The error code keeps a failed removal from throwing.
    void TearDown() override
    {
        if (!m_tools.empty()) {
            std::error_code ignored;
            fs::remove_all(m_tools, ignored);
        }
    }

    fs::path m_tools;
};

TEST_F(DaemonExportTest, ExportsAreTheClientsFilesWithTheManifestContents)
{
    start_daemon();
    point_clients_here();
    const fs::path out = client_folder("out");
    struct Row {
        const char* name;
        ipc::IpcRequest request;
        fs::path destination;
        std::string sha256;
    };
    std::vector<Row> rows;
    // Export requests for FAT name a first cluster and a size instead of a path. The cluster is
    // looked up in the image, the size and the expected hash come from the manifest.
    for (const char* path : { "\\Data\\lost picture.png", "\\A deleted file with a rather long name.txt" }) {
        const auto* file = m_fat32.find(path);
        ASSERT_NE(file, nullptr);
        // Takes the last part of a Windows path: \Data\lost picture.png becomes lost picture.png.
        // The fat32 folder does not exist yet, so the export has to make it.
        const fs::path destination = out / "fat32" / core::path_file_name(path);
        rows.push_back({ path, ipc::ExportFat32Request { "e", fat32_cluster_of(path), file->size, destination },
            destination, *file->sha256 });
    }
    for (const char* path : { "\\Data\\a.txt", "\\Data\\Sub\\b.bin", "\\Data\\large.bin", "\\Data\\fragmented.bin" }) {
        const auto* file = m_ntfs.find(path);
        ASSERT_NE(file, nullptr);
        const fs::path destination = out / "ntfs" / "new" / core::path_file_name(path);
        // The letter is given with spaces and a colon to show that the service accepts it in that
        // form. The manifest keeps the record number as text, hence the conversion.
        rows.push_back({ path, ipc::ExportNtfsFrnRequest { " F: ", std::stoull(file->inode), destination }, destination,
            *file->sha256 });
    }
    const fs::path exfat_destination = out / "note.txt";
    const auto& content = m_exfat_deleted_content;
    // The exFAT image is built by the fixture and has no manifest, so the expected hash is worked
    // out from the content that was written into it.
    rows.push_back({ "exfat note",
        ipc::ExportExfatRequest {
            "H", m_exfat_deleted_cluster, 0, content.size(), true, "note.txt", exfat_destination },
        exfat_destination,
        core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())) });
    // Past its valid data length the service writes zeros, as any reader of the volume would.
    const fs::path partly_destination = out / "partly written note.txt";
    // With a valid length of 10, the 63-byte note keeps its first ten bytes, "A deleted ", and the
    // other 53 are expected as zeros. The exported size stays 63.
    const std::string partly = content.substr(0, 10) + std::string(content.size() - 10, '\0');
    rows.push_back({ "exfat note written in part",
        ipc::ExportExfatRequest {
            "H", m_exfat_deleted_cluster, 0, content.size(), true, "note.txt", partly_destination, 10 },
        partly_destination,
        core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(partly.data()), partly.size())) });

    std::vector<ipc::IpcRequest> requests;
    for (const Row& row : rows)
        requests.push_back(row.request);
    // One client sends all the requests, and every row must answer ok before the files are
    // examined.
    EXPECT_EQ(send_all_as(member(), requests), lines(std::vector<std::string>(rows.size(), "ok")));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The content is checked against the expected hash, and the owner separately, since a file
        // written with the daemon's own rights would have the right bytes but belong to root.
        EXPECT_EQ(sha256_of_file(row.destination), row.sha256);
        EXPECT_EQ(owner_of(row.destination), nobody_uid);
    }
    EXPECT_EQ(owner_of(out / "ntfs" / "new"), nobody_uid) << "folders are made by the client's rights too";
}

TEST_F(DaemonExportTest, RefusesWhatTheClientMayNotHave)
{
    start_daemon();
    point_clients_here();
    const fs::path root_only = path_of("root-only");
    // Made by the test process, which runs as root, so the unprivileged client has no right to
    // create anything inside.
    fs::create_directories(root_only);
    const fs::path out = client_folder("out");
    const std::string existing = (out / "existing.bin").string();
    std::ofstream(existing) << "kept";
    // The client owns this file and could write it, so the refusals aimed at it come from checks
    // on the request and not from file permissions.
    ASSERT_EQ(::chown(existing.c_str(), nobody_uid, nobody_gid), 0);

    struct Row {
        const char* name;
        ipc::IpcRequest request;
        std::string reply;
    };
    // The client is a member of the service group, so it gets through to the checks themselves.
    // Each reply starts with the kind of request, EXPORT or ICAT. Cluster 0 with a size of 10
    // stands for a file without data, and -h for an inode that icat would take as an option.
    const Row rows[] = {
        { "a folder the client cannot write",
            ipc::ExportFat32Request { "E", 5, 10, (root_only / "sub" / "x.bin").string() },
            fmt::format("EXPORT: create folder {}/sub: Permission denied (os error 13)", root_only.string()) },
        { "the source image itself", ipc::ExportFat32Request { "E", 5, 10, m_fat32.image_path },
            "EXPORT: export destination is on the source volume" },
        { "a device as destination", ipc::ExportFat32Request { "E", 5, 10, "\\\\.\\D:\\x" },
            "EXPORT: export destination cannot be a device path" },
        { "a relative destination", ipc::ExportNtfsFrnRequest { "F", 65, "out/x" },
            "EXPORT: export destination must be an absolute path" },
        { "no letter", ipc::ExportNtfsFrnRequest { " ", 65, existing }, "EXPORT: missing drive letter" },
        { "a letter that is no letter", ipc::ExportNtfsFrnRequest { "1", 65, existing },
            "EXPORT: invalid drive letter: 1" },
        { "no data", ipc::ExportFat32Request { "E", 0, 10, existing }, "EXPORT: exported file is empty" },
        { "icat option as inode", ipc::IcatToFileRequest { "ntfs", "\\\\.\\F:", "-h", {}, existing, false, 0 },
            "ICAT: invalid inode" },
        { "icat on a path outside the table",
            ipc::IcatToFileRequest { "ntfs", "/etc/shadow", "5", {}, existing, false, 0 },
            "ICAT: device path not allowed: /etc/shadow" },
        { "icat on a letter's sub-path", ipc::IcatToFileRequest { "ntfs", "\\\\.\\F:\\x", "5", {}, existing, false, 0 },
            "ICAT: device path not allowed: \\\\.\\F:\\x" },
        { "icat of another file system", ipc::IcatToFileRequest { "ext4", "\\\\.\\F:", "5", {}, existing, false, 0 },
            "ICAT: unsupported icat fs type: ext4" },
    };
    std::vector<ipc::IpcRequest> requests;
    std::vector<std::string> replies;
    for (const Row& row : rows) {
        requests.push_back(row.request);
        replies.push_back(row.reply);
    }
    EXPECT_EQ(send_all_as(member(), requests), lines(replies));
    EXPECT_FALSE(fs::exists(root_only / "sub")) << "nothing was made where the client may not write";
    EXPECT_EQ(read_text(existing), "kept") << "a refused or empty export leaves the file as it was";
}

// The reply ends with the system's text of the error, which is how the client knows the destination is full.
TEST_F(DaemonExportTest, AnExportThatDoesNotFitLeavesNothingAndSaysWhy)
{
    // Mounting may not be possible where the tests run, in which case the test is skipped. Eight
    // KiB is too little for large.bin.
    auto small = quillmar::testing::ScratchMount::tmpfs("8k");
    if (!small)
        GTEST_SKIP() << small.error();
    // Without this the client could not create the file at all, and the reply would speak of
    // permission instead of space.
    ASSERT_EQ(::chown((*small)->path().c_str(), nobody_uid, nobody_gid), 0);
    start_daemon();
    point_clients_here();
    const auto* file = m_ntfs.find("\\Data\\large.bin");
    ASSERT_NE(file, nullptr);
    const std::string destination = (fs::path((*small)->path()) / "large.bin").string();
    // The same file goes out by both ways of writing a destination, the NTFS export and icat,
    // which must fail alike.
    const ipc::IpcRequest requests[] = {
        ipc::ExportNtfsFrnRequest { "F", std::stoull(file->inode), destination },
        ipc::IcatToFileRequest { "ntfs", "\\\\.\\F:", file->inode, {}, destination, false, 0 },
    };
    for (const ipc::IpcRequest& request : requests) {
        SCOPED_TRACE(ipc::request_op(request));
        const std::string reply = send_all_as(member(), { request });
        // Only the end of the reply is compared, because the text before it may differ between the
        // two operations.
        EXPECT_TRUE(reply.ends_with("No space left on device (os error 28)\n")) << reply;
        // The partly written file must be gone, which also gives the second request the whole
        // space again.
        EXPECT_TRUE(fs::is_empty((*small)->path()));
    }
}

TEST_F(DaemonExportTest, IcatRunsOnTheTablesDeviceWithCheckedArguments)
{
    const std::string tools = make_fake_tools();
    if (tools.empty())
        GTEST_SKIP() << "the build tree is not root's alone, so no stand-in icat may run as root from it";
    start_daemon({ { "VESKO_BUNDLED_TOOLS", tools } });
    point_clients_here();
    const fs::path out = client_folder("out");
    struct Row {
        const char* name;
        ipc::IcatToFileRequest request;
        std::vector<std::string> arguments;
        std::string content;
    };
    // The first row shows the file system name trimmed and put in small letters, and the device
    // path turned into the table's image path. In the second, true adds -r, the offset 8 adds -o
    // 8, and the limit of 4 cuts "fake icat bytes" to "fake".
    const Row rows[] = {
        { "whole", { " NTFS ", "\\\\.\\F:", "70", {}, (out / "whole.bin").string(), false, 0 },
            { "-f", "ntfs", m_ntfs.image_path, "70" }, "fake icat bytes" },
        { "capped, recovering, with an offset",
            { "fat", "\\\\.\\e:", "5-128-1", { 8 }, (out / "cap" / "p.bin").string(), true, 4 },
            { "-f", "fat", "-r", "-o", "8", m_fat32.image_path, "5-128-1" }, "fake" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(send_all_as(member(), { row.request }), "ok\n");
        std::string expected_arguments;
        for (const auto& argument : row.arguments)
            expected_arguments += argument + "\n";
        // Each run overwrites argv, so it holds the arguments of the latest request only. The
        // comparison covers their order and shows that nothing was added.
        EXPECT_EQ(read_text(fs::path(tools) / "sleuthkit" / "argv"), expected_arguments);
        EXPECT_EQ(read_text(row.request.dest), row.content);
        EXPECT_EQ(owner_of(row.request.dest), nobody_uid);
    }

    // A copy another user could have changed is not run as root.
    fs::permissions(fs::path(tools) / "sleuthkit", fs::perms::group_write, fs::perm_options::add);
    // Removed so that its absence after the next request proves the script was not started.
    fs::remove(fs::path(tools) / "sleuthkit" / "argv");
    // The daemon has been running since before the permission change, so the tool's folder has to
    // be checked for each request and not only at start.
    EXPECT_EQ(send_all_as(member(), { rows[0].request }), "ICAT: tool not found: Recovery tools not found\n");
    EXPECT_FALSE(fs::exists(fs::path(tools) / "sleuthkit" / "argv"));
}

TEST_F(DaemonExportTest, AStopLetsARunningRequestFinish)
{
    const std::string tools = make_fake_tools();
    if (tools.empty())
        GTEST_SKIP() << "the build tree is not root's alone, so no stand-in icat may run as root from it";
    // The marker exists before the request is sent, so the script is still asleep when the stop
    // signal arrives.
    std::ofstream(fs::path(tools) / "sleuthkit" / "slow") << "";
    DaemonProcess& daemon = start_daemon({ { "VESKO_BUNDLED_TOOLS", tools } });
    point_clients_here();
    const fs::path destination = fs::path(client_folder("out")) / "slow.bin";
    std::string report;
    // Sending blocks until the reply comes, so it needs a thread of its own while the test signals
    // the daemon. report belongs to that thread until the join.
    std::thread client([&] {
        report = send_all_as(
            member(), { ipc::IcatToFileRequest { "ntfs", "\\\\.\\F:", "70", {}, destination, false, 0 } });
    });
    const fs::path started = fs::path(tools) / "sleuthkit" / "started";
    // Waits up to 30 seconds, 3000 steps of 10 ms, for the script to show that it runs. A signal
    // sent earlier might arrive before the request does.
    for (int i = 0; i < 3000 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(started));
    ::kill(daemon.pid(), SIGTERM);
    // Accepting ends at once; the running request goes on.
    for (int i = 0; i < 500 && fs::exists(m_socket); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(m_socket));
    // A new connection must already fail while the first request is still being served.
    EXPECT_TRUE(exchange_bytes(m_socket, frame_of(R"({"op":"ping"})")).starts_with("exchange failed:"));
    // Must come before report and the destination are read, since the client thread writes the one
    // and waits for the other.
    client.join();
    EXPECT_EQ(report, "ok\n");
    EXPECT_EQ(read_text(destination), "fake icat bytes");
    // The daemon was already told to stop; this collects its exit status, which must be 0 for an
    // orderly end.
    EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.output();
}

} // namespace
} // namespace quillmar::service::testing
