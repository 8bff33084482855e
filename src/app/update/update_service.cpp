/*
 * Checks for a newer version and installs it in two separate steps tied together by m_last_check.
 * check_for_update fetches and parses the manifest and stores the offer; install_update accepts
 * only the address in that stored offer, so a successful check has to come first. The installer is
 * downloaded into a fresh private folder, its signature is fetched and verified against the file
 * on disk, and only then is it started and the exit requested. Each step returns its failure as
 * text, and a refused or broken download takes its folder with it.
 */
#include "app/update/update_service.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/update/http_status.h"
#include "app/update/https_client.h"
#include "app/update/version.h"
#include "foundation/log.h"
#include "platform/app_folders.h"
#include "platform/detached_start.h"
#include "platform/output_file.h"
#include "platform/private_files.h"

#ifndef QUILLMAR_UPDATE_BASE
#error "the build names the update server (QUILLMAR_UPDATE_BASE)"
#endif

namespace quillmar::app {

namespace {

constexpr std::size_t manifest_byte_limit = 1 << 20;
constexpr std::size_t signature_byte_limit = 1024;
constexpr std::chrono::seconds manifest_time_limit { 30 };
constexpr std::chrono::seconds download_time_limit { 600 };
constexpr std::string_view signature_failed = "Failed to start installer: signature check failed";

// The sink keeps a reference to body, so the string must outlive the request. The size is checked
// before appending, so body does not grow past the limit: with a limit of 1024 and 1000 bytes
// held, a piece of 25 is refused and one of 24 still fits.
BodySink collect_into(std::string& body, std::size_t limit)
{
    return [&body, limit](std::string_view piece) -> std::optional<std::string> {
        if (body.size() + piece.size() > limit)
            return "the answer is larger than " + std::to_string(limit) + " bytes";
        body.append(piece);
        return std::nullopt;
    };
}

bool is_success(long status)
{
    return status >= 200 && status <= 299;
}

} // namespace

const std::vector<std::string>& installer_arguments()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<std::string> arguments { "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
        "/CLOSEAPPLICATIONS" };
    return arguments;
}

UpdateSettings program_update_settings(std::function<void()> request_exit)
{
    const char* base = std::getenv("QUILLMAR_UPDATE_BASE");
    // An environment variable that is set but empty counts as unset, and the address compiled in
    // is used.
    std::string server_base = base != nullptr && *base != '\0' ? base : QUILLMAR_UPDATE_BASE;
    // The paths appended later start with "/", so a slash left here would be doubled in the
    // manifest and download addresses.
    while (server_base.ends_with('/'))
        server_base.pop_back();
    return UpdateSettings {
        .server_base = std::move(server_base),
        .public_key = update_signing_key(),
        .ca_file = std::nullopt,
        .temp_folder = platform::system_temp_dir(),
        .start_installer = platform::start_detached,
        .request_exit = std::move(request_exit),
    };
}

core::Expected<UpdateInfo, std::string> UpdateService::fetch_update_info() const
{
    auto client = HttpsClient::create({ manifest_time_limit, m_settings.ca_file });
    if (!client)
        return core::failure("Failed to create HTTP client: " + client.error());
    std::string body;
    auto status
        = client->get(m_settings.server_base + "/products/version.json", collect_into(body, manifest_byte_limit));
    if (!status) {
        // A failure at the Body stage means that the server had begun to answer, so it is worded
        // as a read failure; other stages are worded as a failed fetch. An answer over
        // manifest_byte_limit is refused by the sink.
        const bool answered = status.error().stage == HttpsStage::Body;
        return core::failure(
            (answered ? "Failed to read version info: " : "Failed to fetch version info: ") + status.error().text);
    }
    if (!is_success(*status))
        return core::failure("Version server returned HTTP " + http_status_text(*status));
    auto update = read_update_manifest(body);
    if (!update)
        return core::failure(std::string("Quillmar version info not found"));
    return make_update_info(*update, m_settings.server_base);
}

core::Expected<std::string, std::string> UpdateService::check_for_update()
{
    auto info = fetch_update_info();
    if (!info)
        return core::failure(std::move(info.error()));
    // The lock is taken after the network work, so a slow server does not hold up an install that
    // needs m_last_check. A failed check returns before this and leaves the earlier offer in
    // place.
    std::lock_guard lock(m_mutex);
    m_last_check = *info;
    return serialize_update_info(*info);
}

core::Expected<std::filesystem::path, std::string> UpdateService::download_installer(
    const std::string& url, const std::string& name) const
{
    auto client = HttpsClient::create({ download_time_limit, m_settings.ca_file });
    if (!client)
        return core::failure("Failed to create HTTP client: " + client.error());
    auto folder = platform::make_private_folder(m_settings.temp_folder, "quillmar-update-");
    if (!folder)
        return core::failure("Failed to save update package: " + folder.error().message);
    // From here on each early return removes the folder and a partly written file in it. The guard
    // holds references, so it must be declared after both folder and keep, and keep turns true
    // only when nothing can fail any more.
    auto keep = false;
    struct RemoveUnlessKept {
        const std::filesystem::path& folder;
        const bool& keep;
        ~RemoveUnlessKept()
        {
            std::error_code ignored;
            if (!keep)
                std::filesystem::remove_all(folder, ignored);
        }
    } remove_unless_kept { *folder, keep };

    const auto path = *folder / name;
    // Exclusive creation fails when the name already exists, so the download does not write into a
    // file someone else put there.
    auto file = platform::create_exclusive_file(path);
    if (!file)
        return core::failure("Failed to save update package: " + file.error().message);
    platform::DescriptorSink sink(file->get());
    bool save_failed = false;
    // Pieces go straight to the file, so the installer is not held in memory here. save_failed
    // records that the sink stopped the transfer; without it a full disk would be reported as a
    // network read failure.
    auto status = client->get(url, [&](std::string_view piece) -> std::optional<std::string> {
        auto bytes = std::as_bytes(std::span(piece.data(), piece.size()));
        auto written = sink.write_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (written)
            return std::nullopt;
        save_failed = true;
        return written.error().message;
    });
    if (!status) {
        if (status.error().stage == HttpsStage::Request)
            return core::failure("Failed to download update: " + status.error().text);
        return core::failure((save_failed ? "Failed to save update package: " : "Failed to read update package: ")
            + status.error().text);
    }
    // The body of an error answer has been written to the file by now; returning here lets the
    // guard delete it.
    if (!is_success(*status))
        return core::failure("Download failed with HTTP " + http_status_text(*status));
    if (auto executable = platform::make_owner_executable(file->get()); !executable)
        return core::failure("Failed to save update package: " + executable.error().message);
    keep = true;
    return path;
}

core::Expected<void, std::string> UpdateService::check_signature(
    const std::string& url, const std::filesystem::path& installer) const
{
    auto client = HttpsClient::create({ manifest_time_limit, m_settings.ca_file });
    if (!client)
        return core::failure("Failed to create HTTP client: " + client.error());
    std::string signature;
    // A signature is fetched from the installer's address with ".sig" added. A missing one is
    // treated like a wrong one: the installer is refused.
    auto status = client->get(url + ".sig", collect_into(signature, signature_byte_limit));
    if (!status || !is_success(*status)) {
        foundation::log_warn("update", "no signature for {}: {}", url,
            status ? "HTTP " + http_status_text(*status) : status.error().text);
        return core::failure(std::string(signature_failed));
    }
    std::ifstream in(installer, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without end of file, and is refused
    // here instead of being checked as empty content.
    if (!in && !in.eof())
        return core::failure(std::string(signature_failed));
    auto verified = verify_ed25519(m_settings.public_key,
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
        std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
    // The exact reason goes to the log, while the caller gets the same fixed text for each
    // signature failure.
    if (!verified) {
        foundation::log_warn("update", "installer {} refused: {}", installer.string(), verified.error());
        return core::failure(std::string(signature_failed));
    }
    return {};
}

core::Expected<void, std::string> UpdateService::install_update(const std::string& download_url)
{
    // The offer is copied out under the lock, which is released before the download, so a check
    // running meanwhile can store a new offer without changing this install.
    std::optional<UpdateInfo> offered;
    {
        std::lock_guard lock(m_mutex);
        offered = m_last_check;
    }
    // Only what the last check offered is fetched, and the file is named by the checked installer name alone.
    if (!offered || offered->download_url != download_url || !version_from_installer_name(offered->installer_name)
        || offered->installer_name.find('/') != std::string::npos)
        return core::failure(std::string("Failed to download update: not the address the last update check offered"));

    auto installer = download_installer(download_url, offered->installer_name);
    if (!installer)
        return core::failure(std::move(installer.error()));
    // download_installer has already given up its cleanup by setting keep, so a refused
    // installer's folder has to be removed here. The file sits directly in it, hence parent_path.
    if (auto verified = check_signature(download_url, *installer); !verified) {
        std::error_code ignored;
        std::filesystem::remove_all(installer->parent_path(), ignored);
        return core::failure(std::move(verified.error()));
    }
    if (auto started = m_settings.start_installer(*installer, installer_arguments()); !started)
        return core::failure("Failed to start installer: " + started.error().message);
    // An empty function is allowed and skips the exit request. A failed start returns above, so
    // the program then keeps running.
    if (m_settings.request_exit)
        m_settings.request_exit();
    return {};
}

} // namespace quillmar::app
