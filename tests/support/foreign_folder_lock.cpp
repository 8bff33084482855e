// A flock on a folder, taken behind FolderLock's back.
#include "support/foreign_folder_lock.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace quillmar::testing {

// Opens the folder and takes an exclusive flock on that descriptor without waiting; a failure of
// either step throws. The descriptor stays open for the object's life, and closing it in the
// destructor releases the lock.
ForeignFolderLock::ForeignFolderLock(const std::string& folder)
    : m_descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_descriptor >= 0 && ::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0)
        return;
    // No destructor runs after a throwing constructor, so the descriptor is closed here.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    throw std::runtime_error("cannot lock " + folder);
}

ForeignFolderLock::~ForeignFolderLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace quillmar::testing
