// The three dialog requests the commands make: a folder (source or destination), a disk-image file, and the path
// the scan file is saved to.
#pragma once

#include <optional>
#include <string>

#include "commands/dialog_provider.h"

namespace quillmar::commands {

/// A folder dialog with the title.
[[nodiscard]] DialogRequest folder_dialog_request(std::string title);

/// An open-file dialog with the title and the one filter "Image": dd, img, raw, vhd, vhdx, vmdk, dmg, iso.
[[nodiscard]] DialogRequest image_file_dialog_request(std::string title);

/// A save dialog titled "Save Scan Info" proposing default_name, with the filters "JSON" (json) then "Scan" (scan).
[[nodiscard]] DialogRequest save_scan_file_dialog_request(std::string default_name);

} // namespace quillmar::commands
