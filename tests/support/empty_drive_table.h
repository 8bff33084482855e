// A drive table without any drive for one test (discovery off), so that no letter reaches a device of the machine
// the tests run on.
#pragma once

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

class EmptyDriveTable {
public:
    EmptyDriveTable();
    ~EmptyDriveTable();
    EmptyDriveTable(const EmptyDriveTable&) = delete;
    EmptyDriveTable& operator=(const EmptyDriveTable&) = delete;

private:
    TempDir m_dir;
    ScopedEnv m_env;
};

} // namespace quillmar::testing
