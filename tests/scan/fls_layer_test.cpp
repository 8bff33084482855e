#include "scan/fls_layer.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "scan/scan_summary.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::scan {
namespace {

namespace fs = std::filesystem;

TEST(FlsLog, FindsTheFirstExistingLogFileOfTheTask)
{
    testing::TempDir data;
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", data.path());
    const fs::path folder = task_work_folder("t1").value();
    fs::create_directories(folder);
    EXPECT_EQ(exfat_fls_log_path("t1", 'e').value(), folder / "fls_E_exfat.log");
    EXPECT_EQ(exfat_fls_log_path("t1", '1').value(), folder / "fls_1_exfat.log");
    EXPECT_EQ(find_fls_log("t1", 'e'), std::nullopt);

    std::ofstream(folder / "fls_h.log") << "log";
    EXPECT_EQ(find_fls_log("t1", 'e'), folder / "fls_h.log");
    std::ofstream(folder / "fls_H.log") << "log";
    std::ofstream(folder / "fls_E.log") << "log";
    EXPECT_EQ(find_fls_log("t1", 'e'), folder / "fls_E.log");
    fs::create_directory(folder / "fls_E_exfat.log");
    EXPECT_EQ(find_fls_log("t1", 'e'), folder / "fls_E.log");
}

} // namespace
} // namespace quillmar::scan
