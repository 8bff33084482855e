// A drive table without any drive for one test (discovery off), so that no letter reaches a device of the machine
// the tests run on.
#pragma once

#include "support/test_drives.h"

namespace quillmar::testing {

class EmptyDriveTable : public TestDrives {
public:
    EmptyDriveTable()
        : TestDrives({})
    {
    }
};

} // namespace quillmar::testing
