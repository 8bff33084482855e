// The update check and the installer start behind the page's two update commands. The check asks the update
// server's manifest for the newest installer; an install takes only the address that check offered, downloads
// it into a private folder, and starts it only when its detached Ed25519 signature ("<name>.sig" beside it) proves
// it is the maker's. Then the program is asked to exit.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/update/signature.h"
#include "app/update/update_manifest.h"
#include "commands/app_updates.h"
#include "core/result.h"

namespace quillmar::app {

/// The arguments an installer is started with.
[[nodiscard]] const std::vector<std::string>& installer_arguments();

struct UpdateSettings {
    /// The update server's base address, without a trailing "/".
    std::string server_base;
    Ed25519PublicKey public_key {};
    /// Certificates to trust in place of the system's store (tests).
    std::optional<std::filesystem::path> ca_file;
    /// Where private download folders are made.
    std::filesystem::path temp_folder;
    /// Starts a verified installer, detached.
    std::function<core::Result<void>(const std::filesystem::path&, const std::vector<std::string>&)> start_installer;
    /// Asks the program to exit with code 0; called once an installer has started.
    std::function<void()> request_exit;
};

/// The program's settings: the build's server (QUILLMAR_UPDATE_BASE in the environment overrides it), the build's
/// key, the system's certificates, the temporary folder and detached starts; request_exit as given.
[[nodiscard]] UpdateSettings program_update_settings(std::function<void()> request_exit);

class UpdateService final : public commands::AppUpdates {
public:
    explicit UpdateService(UpdateSettings settings)
        : m_settings(std::move(settings))
    {
    }

    [[nodiscard]] core::Expected<std::string, std::string> check_for_update() override;
    [[nodiscard]] core::Expected<void, std::string> install_update(const std::string& download_url) override;

    /// The check without remembering its answer.
    [[nodiscard]] core::Expected<UpdateInfo, std::string> fetch_update_info() const;

private:
    [[nodiscard]] core::Expected<std::filesystem::path, std::string> download_installer(
        const std::string& url, const std::string& name) const;
    [[nodiscard]] core::Expected<void, std::string> check_signature(
        const std::string& url, const std::filesystem::path& installer) const;

    UpdateSettings m_settings;
    std::mutex m_mutex;
    std::optional<UpdateInfo> m_last_check;
};

} // namespace quillmar::app
