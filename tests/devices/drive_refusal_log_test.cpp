#include "devices/drive_refusal_log.h"

#include <gtest/gtest.h>

#include "platform/drive_table.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::devices {
namespace {

TEST(DriveRefusalLog, EachRefusalIsLoggedOnceForEachVersionOfTheFile)
{
    quillmar::testing::LogCapture log;
    quillmar::testing::TempDir dir;
    quillmar::testing::ScopedEnv env;
    const std::string table = R"({"auto": false, "drives": [{"letter": "E"}, {"letter": "K", "device": ")"
        + dir.write_text("k.img", "volume") + R"("}]})";
    env.set("QUILLMAR_DRIVES", dir.write_text("drives.json", table));
    platform::reload_drive_table();
    log_drive_table_refusals();

    const std::string line = "WARN vesko_lib::datasource::windows: drive table: left out drives.json drives[0] (E:): "
                             "\"device\" is required";
    EXPECT_NE(platform::current_drive_table()->find_letter('K'), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string> { line });

    // The table is built anew, as every refresh of discovery does, from the same file: nothing is said again.
    platform::set_discovery_sources(std::nullopt);
    EXPECT_EQ(platform::current_drive_table()->refusals.size(), 1u);
    EXPECT_EQ(log.lines().size(), 1u);

    // A changed file is read and reported afresh.
    dir.write_text("drives.json", table + " ");
    EXPECT_EQ(platform::current_drive_table()->refusals.size(), 1u);
    EXPECT_EQ(log.lines(), (std::vector<std::string> { line, line }));

    platform::set_drive_refusal_reporter({});
    platform::reload_drive_table();
}

} // namespace
} // namespace quillmar::devices
