// DescriptorSink and OutputFile on write(2), mkostemp(3) and rename(2).
#include "platform/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/os_error.h"

namespace quillmar::platform {

using linux_os::last_os_error;

// Writes bytes to descriptors, and builds files under a temporary name that commit renames into
// place. The order is create_beside, any number of write_all calls, then one commit; an OutputFile
// destroyed before its rename succeeds removes the temporary file. Both write_all methods use this
// loop, since write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers
// the remaining 6 from offset 4. On failure, part of the bytes may already be written.
static core::Result<void> write_all_to(int descriptor, core::Bytes bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(last_os_error(fmt::format("write of {} bytes", bytes.size() - done)));
        }
        done += static_cast<std::size_t>(written);
    }
    return {};
}

core::Result<void> DescriptorSink::write_all(core::Bytes bytes)
{
    return write_all_to(m_descriptor, bytes);
}

core::Result<OutputFile> OutputFile::create_beside(const std::string& final_path)
{
    // "/a/b.txt" splits into "/a/" and "b.txt" and gives "/a/.b.txt.partial-XXXXXX"; a bare
    // "b.txt" gives ".b.txt.partial-XXXXXX" in the current folder.
    const std::size_t slash = final_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : final_path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    // A hidden name in the same folder, so the rename cannot cross file systems.
    std::string temporary = fmt::format("{}.{}.partial-XXXXXX", slash == std::string::npos ? "" : folder, name);
    // mkostemp replaces the six X in place, so from here on temporary holds the real name.
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return core::fail(last_os_error(fmt::format("create {}", temporary)));
    // mkostemp creates the file 0600; recovered files are ordinary files of the user (reading umask would race
    // with other threads creating files).
    if (::fchmod(descriptor, 0644) != 0) {
        const core::Error error = last_os_error(fmt::format("chmod {}", temporary));
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return core::fail(error);
    }
    return OutputFile(descriptor, std::move(temporary), final_path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_temporary_path(std::move(other.m_temporary_path))
    , m_final_path(std::move(other.m_final_path))
    , m_bytes_written(other.m_bytes_written)
{
    // A moved-from string may keep its text, and the source's destructor would then unlink the
    // file that now belongs to this object.
    other.m_temporary_path.clear();
}

OutputFile::~OutputFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_temporary_path.empty())
        ::unlink(m_temporary_path.c_str());
}

core::Result<void> OutputFile::write_all(core::Bytes bytes)
{
    if (m_descriptor < 0)
        return core::fail(core::ErrorCode::InvalidArgument, "write to a committed output file");
    TRY_VOID(write_all_to(m_descriptor, bytes));
    // Counted only once the whole block is written; a failed block adds nothing.
    m_bytes_written += bytes.size();
    return {};
}

core::Result<void> OutputFile::commit()
{
    if (m_descriptor < 0)
        return core::fail(core::ErrorCode::InvalidArgument, "output file committed twice");
    // The data is flushed before the rename, so that after a crash the final name does not lead to
    // contents that never reached the disk.
    if (::fsync(m_descriptor) != 0)
        return core::fail(last_os_error(fmt::format("flush {}", m_temporary_path)));
    // Given up before close, because Linux frees the descriptor even when close reports an error,
    // and a second close could hit a number already reused elsewhere.
    const int descriptor = std::exchange(m_descriptor, -1);
    if (::close(descriptor) != 0)
        return core::fail(last_os_error(fmt::format("close {}", m_temporary_path)));
    if (::rename(m_temporary_path.c_str(), m_final_path.c_str()) != 0)
        return core::fail(last_os_error(fmt::format("rename {} to {}", m_temporary_path, m_final_path)));
    // Cleared only after the rename; on the failures above the path stays set, so the destructor
    // removes the temporary file.
    m_temporary_path.clear();
    return {};
}

// The old file stays untouched until the rename in commit, so a failed write leaves its contents
// as they were.
core::Result<void> replace_file_contents(const std::string& path, std::string_view contents)
{
    OutputFile file = TRY(OutputFile::create_beside(path));
    TRY_VOID(file.write_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size())));
    return file.commit();
}

} // namespace quillmar::platform
