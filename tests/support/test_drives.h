// A drive table of the test's own drives for one test (discovery off): each letter an image or file as its device
// and, when given, a folder as its mount folder, where the walks over existing files look.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

struct TestDrive {
    char letter { 'E' };
    std::string device;
    std::optional<std::string> mount_folder;
    std::string fs { "NTFS" };
};

class TestDrives {
public:
    explicit TestDrives(const std::vector<TestDrive>& drives);
    ~TestDrives();
    TestDrives(const TestDrives&) = delete;
    TestDrives& operator=(const TestDrives&) = delete;

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

} // namespace quillmar::testing
