// The daemon tests' common set-up.
#include "daemon_fixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/drive_table.h"
#include "support/exfat_image_builder.h"

namespace quillmar::service::testing {

using namespace std::chrono_literals;

// ASSERT_EQ returns from the function it stands in, which therefore has to be void. A failure
// marks the test as failed but does not stop the caller.
static void make_client_owned(const std::string& path)
{
    ASSERT_EQ(::chown(path.c_str(), nobody_uid, nobody_gid), 0) << path;
}

void DaemonTest::SetUp()
{
    // Root is needed to give files to another user and to act as one. A skip during set-up keeps
    // the test body from running.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the service tests run as root";
    auto group = TestGroup::create();
    if (!group)
        GTEST_SKIP() << group.error().message;
    m_group = std::move(*group);
    // Opens the temporary folder to other users, who must pass through it to reach the socket and
    // their own folders.
    ASSERT_EQ(::chmod(m_temp.path().c_str(), 0755), 0);
    m_socket = path_of("svc.sock");

    auto fat32 = quillmar::testing::load_fixture("fat32");
    auto ntfs = quillmar::testing::load_fixture("ntfs");
    ASSERT_TRUE(fat32.has_value() && ntfs.has_value()) << "the fixture_images target makes the images";
    m_fat32 = std::move(*fat32);
    m_ntfs = std::move(*ntfs);

    quillmar::testing::ExfatImageBuilder exfat({});
    m_exfat_deleted_content = "A deleted exFAT note, long enough to fill part of one cluster.\n";
    const auto deleted = exfat.add_file(exfat.root_cluster(), "note.txt", m_exfat_deleted_content, { true, true });
    // Kept because an exFAT export request names the deleted file by its first cluster.
    m_exfat_deleted_cluster = deleted.first_cluster;
    m_exfat_image = path_of("exfat.img");
    exfat.write_to(m_exfat_image);

    m_private_bytes.resize(64 * 1024);
    // A fixed pattern, 3, 10, 17 and so on modulo 256, lets a test recognise these bytes if they
    // turn up anywhere.
    for (std::size_t i = 0; i < m_private_bytes.size(); ++i)
        m_private_bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    m_private_image = m_temp.write_file("private.img", m_private_bytes);
    ASSERT_EQ(::chmod(m_private_image.c_str(), 0600), 0);

    // One table is written twice, as a copy only root may read for the daemon and as a readable
    // one for the clients, so both sides agree on the letters.
    const nlohmann::json table = {
        { "auto", false },
        { "drives",
            {
                { { "letter", "D" }, { "device", m_private_image } },
                { { "letter", "E" }, { "device", m_fat32.image_path }, { "fs", "FAT32" } },
                { { "letter", "F" }, { "device", m_ntfs.image_path }, { "fs", "NTFS" } },
                { { "letter", "H" }, { "device", m_exfat_image }, { "fs", "exFAT" } },
            } },
    };
    m_daemon_drives = m_temp.write_text("daemon-drives.json", table.dump(2));
    ASSERT_EQ(::chmod(m_daemon_drives.c_str(), 0600), 0);
    m_client_drives = m_temp.write_text("client-drives.json", table.dump(2));
    ASSERT_EQ(::chmod(m_client_drives.c_str(), 0644), 0);
}

// Uses the group and the socket path, so it may only be called after SetUp has completed.
std::map<std::string, std::string> DaemonTest::daemon_environment() const
{
    return {
        { "QUILLMAR_SERVICE_SOCKET", m_socket },
        { "QUILLMAR_SERVICE_GROUP", m_group->name() },
        { "QUILLMAR_DRIVES", m_daemon_drives },
        { "XDG_DATA_HOME", path_of("daemon-data") },
        { "HOME", m_temp.path() },
    };
}

DaemonProcess& DaemonTest::start_daemon(
    const std::map<std::string, std::string>& extra, std::vector<std::string> arguments)
{
    auto environment = daemon_environment();
    // Assignment replaces an entry of the same name, which is how a test overrides a default.
    for (const auto& [name, value] : extra)
        environment[name] = value;
    DaemonLaunch launch { std::move(arguments), std::move(environment), path_of("daemon-output.txt"), {}, {} };
    auto daemon = DaemonProcess::start(launch);
    EXPECT_TRUE(daemon.has_value()) << daemon.error().message;
    m_daemon = std::move(*daemon);
    // Tests may send requests as soon as this returns; if the wait fails, the program's output is
    // shown.
    EXPECT_TRUE(m_daemon->wait_until_serving(m_socket, 60s)) << m_daemon->output();
    return *m_daemon;
}

void DaemonTest::point_clients_here()
{
    const std::string client_data = client_folder("client-data");
    m_env.set("QUILLMAR_SERVICE_SOCKET", m_socket);
    m_env.set("QUILLMAR_DRIVES", m_client_drives);
    m_env.set("XDG_DATA_HOME", client_data);
    // Must follow the changes to the environment, so that the table is read again from the
    // clients' copy. Clients forked later inherit both.
    platform::reload_drive_table();
}

std::string DaemonTest::client_folder(const std::string& name) const
{
    const std::string folder = path_of(name);
    ::mkdir(folder.c_str(), 0755);
    // The folder is created by root, so it has to be handed over before a client can write in it.
    make_client_owned(folder);
    return folder;
}

std::string DaemonTest::service_program_for_clients() const
{
    const std::string copy = path_of("quillmar-service");
    std::error_code error;
    // A second call in the same test keeps the copy already there, which does not count as an
    // error.
    std::filesystem::copy_file(service_program(), copy, std::filesystem::copy_options::skip_existing, error);
    EXPECT_FALSE(error) << "copying " << service_program() << ": " << error.message();
    EXPECT_EQ(::chmod(copy.c_str(), 0755), 0) << copy;
    return copy;
}

} // namespace quillmar::service::testing
