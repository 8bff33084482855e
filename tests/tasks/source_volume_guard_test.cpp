#include "tasks/source_volume_guard.h"

#include <gtest/gtest.h>

#include "platform/drive_table.h"
#include "support/test_drives.h"

namespace quillmar::tasks {
namespace {

TEST(DestinationOnVolume, BelowTheMountFolderCountsOnlyOnItsOwnFileSystem)
{
    testing::TempDir image;
    testing::TestDrives drives({ { 'C', image.write_text("c.img", "volume"), "/" } });
    const platform::DeviceAddress volume
        = platform::resolve_volume_letter('C', *platform::current_drive_table()).value();
    struct Row {
        const char* destination;
        bool on_volume;
    };
    // A volume mounted at "/" holds what lies on its own file system; another mounted below it (a stick, or /proc
    // here) is another drive.
    const Row rows[] = {
        { "/quillmar-not-there/restored", true },
        { "/proc/quillmar-not-there", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        EXPECT_EQ(destination_on_volume(row.destination, volume), row.on_volume);
    }
}

} // namespace
} // namespace quillmar::tasks
