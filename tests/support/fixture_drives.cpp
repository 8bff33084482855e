// The fixture images as drives of the drive table.
#include "support/fixture_drives.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/drive_table.h"

namespace quillmar::testing {

// Loads the four fixtures, writes a drives.json naming their images, and makes the platform read
// it. The order matters: image paths must be known before the JSON is built, and the variable must
// be set before reload_drive_table() runs. A fixture that fails to load returns its error before
// the variable is touched.
core::Result<std::unique_ptr<FixtureDrives>> FixtureDrives::install()
{
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<FixtureDrives> drives(new FixtureDrives());
    drives->ntfs = TRY(load_fixture("ntfs"));
    drives->disk = TRY(load_fixture("disk"));
    drives->exfat = TRY(load_fixture("exfat"));
    drives->fat32 = TRY(load_fixture("fat32"));
    const nlohmann::json config = {
        { "auto", false },
        { "disks", { { { "number", 1 }, { "device", drives->disk.image_path }, { "letters", { "F", "G" } } } } },
        { "drives",
            {
                { { "letter", "E" }, { "device", drives->ntfs.image_path }, { "fs", "NTFS" } },
                { { "letter", "H" }, { "device", drives->exfat.image_path }, { "fs", "exFAT" } },
                { { "letter", "I" }, { "device", drives->fat32.image_path }, { "fs", "FAT32" } },
            } },
    };
    const std::string path = drives->m_dir.write_text("drives.json", config.dump(2));
    // Set through m_env, so the setting belongs to the returned object.
    drives->m_env.set("QUILLMAR_DRIVES", path);
    platform::reload_drive_table();
    return drives;
}

FixtureDrives::~FixtureDrives()
{
    platform::reload_drive_table();
}

} // namespace quillmar::testing
