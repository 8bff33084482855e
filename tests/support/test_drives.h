// A drive table of the test's own drives for one test (discovery off): each letter an image or file as its device
// and, when given, a folder as its mount folder, where the walks over existing files look.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

struct TestDrive {
    char letter { 'E' };
    std::string device;
    std::optional<std::string> mount_folder;
    std::string fs { "NTFS" };
    std::string type { "Fixed" }; ///< the drive type: "Fixed", "Removable", ...
};

class TestDrives {
public:
    explicit TestDrives(const std::vector<TestDrive>& drives);
    /// A table written as given (a drives.json text), for what TestDrive cannot say: disks, the system disk.
    [[nodiscard]] static std::unique_ptr<TestDrives> from_json(std::string_view table_json);
    ~TestDrives();
    TestDrives(const TestDrives&) = delete;
    TestDrives& operator=(const TestDrives&) = delete;

private:
    void install(std::string_view table_json);

    TempDir m_dir;
    ScopedEnv m_env;
};

} // namespace quillmar::testing
