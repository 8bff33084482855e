// FileHandle on open(2) and pread(2).
#include "platform/file_handle.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "platform/linux/os_error.h"

namespace quillmar::platform {

using linux_os::last_os_error;

// What a descriptor that holds no volume is, in the words its refusal uses.
static std::string_view kind_of_other(mode_t mode)
{
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no file";
}

// Only a regular file or a block device can hold a volume: a character device reads as endless zeros or not at all,
// and a FIFO or socket has neither a size nor positions. The size of a regular file is st_size; a block device
// reports 0 there and answers BLKGETSIZE64 instead.
static core::Result<std::pair<std::uint64_t, bool>> size_of_descriptor(int descriptor, std::string_view what)
{
    struct stat status { };
    if (fstat(descriptor, &status) != 0)
        return core::fail(last_os_error(fmt::format("stat {}", what)));
    if (S_ISDIR(status.st_mode))
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{} is a folder", what));
    if (S_ISBLK(status.st_mode)) {
        std::uint64_t bytes = 0;
        if (ioctl(descriptor, BLKGETSIZE64, &bytes) != 0)
            return core::fail(last_os_error(fmt::format("size of {}", what)));
        return std::pair { bytes, true };
    }
    if (!S_ISREG(status.st_mode))
        return core::fail(core::ErrorCode::InvalidArgument,
            fmt::format("{} is {}, not an image file or a block device", what, kind_of_other(status.st_mode)));
    return std::pair { static_cast<std::uint64_t>(status.st_size), false };
}

core::Result<FileHandle> FileHandle::open_read_only(const std::string& native_path)
{
    int descriptor = -1;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, to be refused, instead of waiting for one.
    do {
        descriptor = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return core::fail(last_os_error(fmt::format("open {}", native_path)));
    OwnedDescriptor owned(descriptor);
    const auto size = TRY(size_of_descriptor(owned.get(), native_path));
    // What is left is a file or a block device, whose reads then wait for their data as usual.
    const int flags = ::fcntl(owned.get(), F_GETFL);
    if (flags < 0 || ::fcntl(owned.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return core::fail(last_os_error(fmt::format("open {}", native_path)));
    return FileHandle(std::move(owned), size.first, size.second);
}

core::Result<FileHandle> FileHandle::open_regular_file(const std::string& native_path)
{
    int descriptor = -1;
    // O_NONBLOCK makes the open of a FIFO without a writer return at once; for a regular file it changes nothing.
    do {
        descriptor = ::open(native_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0 && errno == ELOOP)
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{} is a link", native_path));
    if (descriptor < 0)
        return core::fail(last_os_error(fmt::format("open {}", native_path)));
    OwnedDescriptor owned(descriptor);
    struct stat status { };
    if (fstat(owned.get(), &status) != 0)
        return core::fail(last_os_error(fmt::format("stat {}", native_path)));
    if (!S_ISREG(status.st_mode))
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{} is not a regular file", native_path));
    return FileHandle(std::move(owned), static_cast<std::uint64_t>(status.st_size), false);
}

core::Result<FileHandle> FileHandle::adopt(int descriptor)
{
    if (descriptor < 0)
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("descriptor {} is not open", descriptor));
    const auto size = TRY(size_of_descriptor(descriptor, fmt::format("descriptor {}", descriptor)));
    return FileHandle(OwnedDescriptor(descriptor), size.first, size.second);
}

core::Result<void> FileHandle::restrict_to(std::uint64_t start_bytes, std::uint64_t length_bytes)
{
    if (!core::range_fits(start_bytes, length_bytes, m_length_bytes))
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format(
                "window of {} bytes at {} does not fit in {} bytes", length_bytes, start_bytes, m_length_bytes));
    m_start_bytes += start_bytes;
    m_length_bytes = length_bytes;
    return {};
}

core::Result<std::size_t> FileHandle::read_at(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= m_length_bytes)
        return std::size_t { 0 };
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_length_bytes - offset));
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t got = ::pread(
            m_descriptor.get(), out.data() + done, wanted - done, static_cast<off_t>(m_start_bytes + offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(last_os_error(
                fmt::format("read of {} bytes at offset {}", wanted - done, m_start_bytes + offset + done)));
        }
        if (got == 0)
            break; // the file ended early (it shrank, or a device reported more than it holds)
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace quillmar::platform
