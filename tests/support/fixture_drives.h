// The test images registered as drives through a drives.json named by QUILLMAR_DRIVES, with discovery off, so the
// engines open them by their device paths, unmounted:
//   E:  the ntfs image            H:  the exfat image            I:  the fat32 image
//   disk 1 (\\.\PhysicalDrive1): the whole-disk image, its FAT32 partition as F: and its NTFS partition as G:
#pragma once

#include <memory>
#include <string>

#include "core/result.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

class FixtureDrives {
public:
    /// Writes the drives.json and makes it the table in force until this object ends. NotFound when an image is
    /// missing.
    [[nodiscard]] static core::Result<std::unique_ptr<FixtureDrives>> install();
    ~FixtureDrives();
    FixtureDrives(const FixtureDrives&) = delete;
    FixtureDrives& operator=(const FixtureDrives&) = delete;

    Fixture ntfs;
    Fixture disk;
    Fixture exfat;
    Fixture fat32;

private:
    FixtureDrives() = default;
    TempDir m_dir;
    ScopedEnv m_env;
};

} // namespace quillmar::testing
