// A folder lock as another running instance of the program would hold it: a plain flock that this process's
// FolderLock bookkeeping does not know.
#pragma once

#include <string>

namespace quillmar::testing {

class ForeignFolderLock {
public:
    /// Locks the existing folder; throws when it cannot.
    explicit ForeignFolderLock(const std::string& folder);
    ~ForeignFolderLock();
    ForeignFolderLock(const ForeignFolderLock&) = delete;
    ForeignFolderLock& operator=(const ForeignFolderLock&) = delete;

private:
    int m_descriptor { -1 };
};

} // namespace quillmar::testing
