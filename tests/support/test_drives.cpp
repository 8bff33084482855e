// The test's own drive table.
#include "support/test_drives.h"

#include <nlohmann/json.hpp>

#include "platform/drive_table.h"

namespace quillmar::testing {

TestDrives::TestDrives(const std::vector<TestDrive>& drives)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const TestDrive& drive : drives) {
        nlohmann::json entry
            = { { "letter", std::string(1, drive.letter) }, { "device", drive.device }, { "fs", drive.fs } };
        if (drive.mount_folder)
            entry["mount"] = *drive.mount_folder;
        entries.push_back(std::move(entry));
    }
    const nlohmann::json config = { { "auto", false }, { "drives", entries } };
    m_env.set("QUILLMAR_DRIVES", m_dir.write_text("drives.json", config.dump(2)));
    platform::reload_drive_table();
}

TestDrives::~TestDrives()
{
    platform::reload_drive_table();
}

} // namespace quillmar::testing
