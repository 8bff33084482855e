// Reading the update server's "version.json": a JSON object keyed by the product's names, a JSON array of
// installer names, or plain lines of them; and the UpdateInfo record built from what it names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::app {

/// The newest installer a manifest names.
struct ManifestUpdate {
    std::string version; ///< as the manifest writes it
    std::string installer_name;
    bool operator==(const ManifestUpdate&) const = default;
};

/// None when the body names no installer and no version.
[[nodiscard]] std::optional<ManifestUpdate> read_update_manifest(std::string_view body);

struct UpdateInfo {
    std::string current_version;
    std::string latest_version;
    bool update_available { false };
    std::string download_url;
    std::string installer_name;
};

/// The record for what the manifest named, its download address below the server's base address.
[[nodiscard]] UpdateInfo make_update_info(const ManifestUpdate& update, std::string_view server_base);

/// {"currentVersion", "latestVersion", "updateAvailable", "downloadUrl", "installerName"}, compact, in that order.
[[nodiscard]] std::string serialize_update_info(const UpdateInfo& info);

} // namespace quillmar::app
