// The real service program in console mode, as root, on a socket of a temporary folder, for one test: a group of
// its own, a root-owned drive table (E: the fat32 image, F: the ntfs image, H: a built exFAT image with a deleted
// file, D: a small image only root may read), and folders the unprivileged clients may write.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_process.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::service::testing {

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override;

    /// Starts the program with the fixture's environment plus extra (extra wins) and waits until it answers.
    DaemonProcess& start_daemon(
        const std::map<std::string, std::string>& extra = {}, std::vector<std::string> arguments = { "--console" });

    /// The fixture's environment for the program.
    [[nodiscard]] std::map<std::string, std::string> daemon_environment() const;

    /// An unprivileged user in the service group, and one outside it.
    [[nodiscard]] ClientIdentity member() const { return { nobody_uid, nobody_gid, { m_group->gid() } }; }
    [[nodiscard]] static ClientIdentity outsider() { return {}; }

    /// Makes this process's own service link (socket, drive table readable by the clients, application data)
    /// point at the fixture, for clients forked from it.
    void point_clients_here();

    /// A folder the unprivileged clients own.
    [[nodiscard]] std::string client_folder(const std::string& name) const;

    /// A copy of the service program in the fixture's folder, for running it as an unprivileged user: the build
    /// tree may lie below a folder only its owner may enter (a clone in a private folder or in root's home).
    [[nodiscard]] std::string service_program_for_clients() const;

    std::string path_of(const std::string& relative) const { return m_temp.path() + "/" + relative; }

    std::unique_ptr<TestGroup> m_group;
    quillmar::testing::TempDir m_temp;
    quillmar::testing::ScopedEnv m_env;
    std::string m_socket;
    std::string m_daemon_drives;
    std::string m_client_drives;
    quillmar::testing::Fixture m_fat32;
    quillmar::testing::Fixture m_ntfs;
    std::string m_exfat_image;
    std::uint32_t m_exfat_deleted_cluster { 0 };
    std::string m_exfat_deleted_content;
    std::string m_private_image; ///< D:, mode 0600
    std::vector<std::uint8_t> m_private_bytes;
    std::unique_ptr<DaemonProcess> m_daemon;
};

} // namespace quillmar::service::testing
