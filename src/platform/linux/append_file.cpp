// AppendFile on open(2) with O_APPEND.
#include "platform/append_file.h"

#include <cerrno>
#include <fcntl.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

core::Result<AppendFile> AppendFile::open(const std::string& path)
{
    int descriptor = -1;
    // A signal may interrupt the open, which is then simply repeated. O_APPEND puts each write at
    // the file's current end, even when others append too; mode 0644, less the umask, counts only
    // when the file is created.
    do {
        descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return core::fail(linux_os::last_os_error(fmt::format("open {}", path)));
    return AppendFile(OwnedDescriptor(descriptor));
}

core::Result<void> AppendFile::write_all(core::Bytes bytes)
{
    return DescriptorSink(m_descriptor.get()).write_all(bytes);
}

} // namespace quillmar::platform
