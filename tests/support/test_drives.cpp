// The test's own drive table.
#include "support/test_drives.h"

#include <nlohmann/json.hpp>

#include "platform/drive_table.h"

namespace quillmar::testing {

TestDrives::TestDrives(const std::vector<TestDrive>& drives)
{
    nlohmann::json entries = nlohmann::json::array();
    for (const TestDrive& drive : drives) {
        // The letter becomes a one-character string because a plain char would be stored in JSON
        // as a number, 69 for 'E'.
        nlohmann::json entry = { { "letter", std::string(1, drive.letter) }, { "device", drive.device },
            { "fs", drive.fs }, { "type", drive.type } };
        if (drive.mount_folder)
            entry["mount"] = *drive.mount_folder;
        entries.push_back(std::move(entry));
    }
    const nlohmann::json config = { { "auto", false }, { "drives", entries } };
    install(config.dump(2));
}

std::unique_ptr<TestDrives> TestDrives::from_json(std::string_view table_json)
{
    // The constructor first installs an empty table, which the second install then overwrites in
    // the same drives.json.
    auto drives = std::make_unique<TestDrives>(std::vector<TestDrive> {});
    drives->install(table_json);
    return drives;
}

void TestDrives::install(std::string_view table_json)
{
    // The file must be written and the variable must point to it before the reload, which would
    // otherwise not find this table.
    m_env.set("QUILLMAR_DRIVES", m_dir.write_text("drives.json", table_json));
    platform::reload_drive_table();
}

TestDrives::~TestDrives()
{
    platform::reload_drive_table();
}

} // namespace quillmar::testing
