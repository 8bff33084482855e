// An empty drive table.
#include "support/empty_drive_table.h"

#include "platform/drive_table.h"

namespace quillmar::testing {

EmptyDriveTable::EmptyDriveTable()
{
    // The file is written and the variable set before the table is reloaded, so both are there for
    // it.
    m_env.set("QUILLMAR_DRIVES", m_dir.write_text("drives.json", R"({"auto": false})"));
    platform::reload_drive_table();
}

EmptyDriveTable::~EmptyDriveTable()
{
    platform::reload_drive_table();
}

} // namespace quillmar::testing
