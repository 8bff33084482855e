// FolderHandle on openat(2), mkdirat(2), renameat2(2) and copy_file_range(2): every step below the opened folder
// goes through a folder descriptor with O_NOFOLLOW, so a link placed in the tree is never followed.
#include "platform/folder_handle.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/debug_text.h"
#include "platform/linux/os_error.h"
#include "platform/random.h"

namespace quillmar::platform {

using linux_os::last_os_error;
using linux_os::os_error;

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int private_folder_tries = 8;
constexpr std::size_t copy_chunk_bytes = std::size_t { 1 } << 20;
// Deeper than any path the kernel resolves (PATH_MAX is 4096 bytes, so at most 2048 components).
constexpr int max_folder_levels = 4096;

// A name that stays one entry of its folder: not empty, no '/', no NUL, not "." or "..".
core::Result<std::string> checked_name(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\0') != std::string_view::npos)
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("not a plain file name: {}", core::debug_quoted(name)));
    return std::string(name);
}

int open_child_folder(int parent, const std::string& name)
{
    int descriptor = -1;
    do {
        descriptor = ::openat(parent, name.c_str(), folder_flags | O_NOFOLLOW);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// A link at the last component makes O_NOFOLLOW fail with ELOOP, a file with ENOTDIR; both say "no folder here".
core::Error child_folder_error(const std::filesystem::path& path, int error_number)
{
    if (error_number == ELOOP)
        return core::Error { core::ErrorCode::NotFound, fmt::format("{} is a link, not a folder", path.string()) };
    return os_error(fmt::format("open folder {}", path.string()), error_number);
}

std::string random_hex(std::size_t bytes)
{
    std::array<std::uint8_t, 16> random {};
    if (!fill_random_bytes(std::span(random.data(), bytes)))
        return {};
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i)
        text += fmt::format("{:02x}", random[i]);
    return text;
}

bool rename_cannot_refuse_replacing(int error_number)
{
    // EINVAL, ENOSYS, EOPNOTSUPP: the file system or the kernel does not offer the no-replace rename.
    return error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

bool cannot_link(int error_number)
{
    // EPERM: the file system has no hard links (FAT, exFAT); EMLINK: no more links to this file.
    return error_number == EPERM || error_number == EMLINK || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// Gives the file source of from the name target in to, on the same file system, never replacing what stands
// there: a rename that refuses to replace, else a hard link and the old name removed, else an empty file of ours
// claims target and the file is renamed over it. Unsupported when the two lie on different file systems; otherwise
// errors carry errno's kind (AlreadyExists when target is taken).
core::Result<void> rename_without_replacing(
    int from, const std::string& source, int to, const std::string& target, const std::filesystem::path& target_path)
{
    const auto failed = [&] { return core::fail(last_os_error(fmt::format("name {}", target_path.string()))); };
    if (::renameat2(from, source.c_str(), to, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EXDEV)
        return core::fail(
            core::ErrorCode::Unsupported, fmt::format("{} lies on another file system", target_path.string()));
    if (!rename_cannot_refuse_replacing(errno))
        return failed();
    if (::linkat(from, source.c_str(), to, target.c_str(), 0) == 0) {
        (void)::unlinkat(from, source.c_str(), 0);
        return {};
    }
    if (!cannot_link(errno))
        return failed();
    int claim = -1;
    do {
        claim = ::openat(to, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (claim < 0 && errno == EINTR);
    if (claim < 0)
        return failed();
    ::close(claim);
    if (::renameat(from, source.c_str(), to, target.c_str()) != 0) {
        const core::Error error = last_os_error(fmt::format("name {}", target_path.string()));
        (void)::unlinkat(to, target.c_str(), 0);
        return core::fail(error);
    }
    return {};
}

} // namespace

core::Result<FolderHandle> FolderHandle::open(const std::filesystem::path& folder)
{
    int descriptor = -1;
    do {
        descriptor = ::open(folder.c_str(), folder_flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return core::fail(last_os_error(fmt::format("open folder {}", folder.string())));
    return FolderHandle(OwnedDescriptor(descriptor), folder);
}

core::Result<FolderHandle> FolderHandle::enter_child_folder(std::string_view name) const
{
    const std::string child = TRY(checked_name(name));
    const std::filesystem::path path = m_path / child;
    int descriptor = open_child_folder(m_descriptor.get(), child);
    if (descriptor < 0 && errno == ENOENT) {
        if (::mkdirat(m_descriptor.get(), child.c_str(), 0777) != 0 && errno != EEXIST)
            return core::fail(last_os_error(fmt::format("create folder {}", path.string())));
        // Made here, or by someone else just now; either way it must be a real folder to be entered.
        descriptor = open_child_folder(m_descriptor.get(), child);
    }
    if (descriptor < 0)
        return core::fail(child_folder_error(path, errno));
    return FolderHandle(OwnedDescriptor(descriptor), path);
}

core::Result<FolderHandle> FolderHandle::make_private_child_folder(std::string_view prefix) const
{
    for (int attempt = 0; attempt < private_folder_tries; ++attempt) {
        const std::string hex = random_hex(8);
        if (hex.empty())
            return core::fail(core::ErrorCode::Io, "no random bytes for a folder name");
        const std::string child = TRY(checked_name(fmt::format("{}{}", prefix, hex)));
        if (::mkdirat(m_descriptor.get(), child.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return core::fail(last_os_error(fmt::format("create folder {}", (m_path / child).string())));
        }
        const int descriptor = open_child_folder(m_descriptor.get(), child);
        if (descriptor < 0)
            return core::fail(child_folder_error(m_path / child, errno));
        return FolderHandle(OwnedDescriptor(descriptor), m_path / child);
    }
    return core::fail(core::ErrorCode::AlreadyExists, fmt::format("no free folder name in {}", m_path.string()));
}

core::Result<OwnedDescriptor> FolderHandle::create_new_file(std::string_view name) const
{
    const std::string child = TRY(checked_name(name));
    int descriptor = -1;
    do {
        descriptor
            = ::openat(m_descriptor.get(), child.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return core::fail(last_os_error(fmt::format("create {}", (m_path / child).string())));
    return OwnedDescriptor(descriptor);
}

core::Result<OwnedDescriptor> FolderHandle::create_unnamed_file() const
{
    int descriptor = -1;
    do {
        descriptor = ::openat(m_descriptor.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0)
        return OwnedDescriptor(descriptor);
    // EISDIR: a kernel that does not know the flag; EOPNOTSUPP: a file system that does not offer it (FAT, FUSE).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return core::fail(
            core::ErrorCode::Unsupported, fmt::format("{} holds no files without a name", m_path.string()));
    return core::fail(last_os_error(fmt::format("create a file in {}", m_path.string())));
}

core::Result<void> FolderHandle::name_unnamed_file(int file_descriptor, std::string_view name) const
{
    const std::string child = TRY(checked_name(name));
    if (::linkat(file_descriptor, "", m_descriptor.get(), child.c_str(), AT_EMPTY_PATH) == 0)
        return {};
    // Naming a file by its descriptor alone takes a privilege an ordinary user lacks (ENOENT then); the same file
    // is reached through its entry in /proc, which links never replace either.
    if (errno == ENOENT) {
        const std::string by_proc = fmt::format("/proc/self/fd/{}", file_descriptor);
        if (::linkat(AT_FDCWD, by_proc.c_str(), m_descriptor.get(), child.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return {};
    }
    return core::fail(last_os_error(fmt::format("name {}", (m_path / child).string())));
}

core::Result<TemporaryFile> FolderHandle::create_temporary_file(std::string_view prefix) const
{
    for (int attempt = 0; attempt < private_folder_tries; ++attempt) {
        const std::string hex = random_hex(8);
        if (hex.empty())
            return core::fail(core::ErrorCode::Io, "no random bytes for a file name");
        std::string name = fmt::format("{}{}", prefix, hex);
        auto created = create_new_file(name);
        if (created)
            return TemporaryFile { std::move(name), std::move(*created) };
        if (created.error().code != core::ErrorCode::AlreadyExists)
            return core::fail(std::move(created.error()));
    }
    return core::fail(core::ErrorCode::AlreadyExists, fmt::format("no free file name in {}", m_path.string()));
}

core::Result<std::uint64_t> FolderHandle::regular_file_size(std::string_view name) const
{
    const std::string child = TRY(checked_name(name));
    struct stat status { };
    if (::fstatat(m_descriptor.get(), child.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return core::fail(last_os_error(fmt::format("stat {}", (m_path / child).string())));
    if (!S_ISREG(status.st_mode))
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("{} is not a regular file", (m_path / child).string()));
    return static_cast<std::uint64_t>(status.st_size);
}

core::Result<void> FolderHandle::move_in(
    const FolderHandle& from, std::string_view from_name, std::string_view to_name) const
{
    const std::string source = TRY(checked_name(from_name));
    const std::string target = TRY(checked_name(to_name));
    const std::filesystem::path target_path = m_path / target;
    auto renamed = rename_without_replacing(from.descriptor(), source, m_descriptor.get(), target, target_path);
    if (renamed || renamed.error().code != core::ErrorCode::Unsupported)
        return renamed;

    int input = -1;
    do {
        input = ::openat(from.descriptor(), source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (input < 0 && errno == EINTR);
    if (input < 0)
        return core::fail(last_os_error(fmt::format("open {}", (from.path() / source).string())));
    const OwnedDescriptor reader(input);
    // The bytes come over under a name of their own, which gives way to to_name only once they are all there.
    const TemporaryFile copy = TRY(create_temporary_file(".quillmar-move-"));
    auto moved = copy_file_data(reader.get(), copy.descriptor.get()).and_then([&](std::uint64_t) {
        return rename_without_replacing(m_descriptor.get(), copy.name, m_descriptor.get(), target, target_path);
    });
    if (!moved) {
        (void)::unlinkat(m_descriptor.get(), copy.name.c_str(), 0);
        return core::fail(std::move(moved.error()));
    }
    (void)::unlinkat(from.descriptor(), source.c_str(), 0);
    return {};
}

core::Result<bool> FolderHandle::lies_at_or_below(const FileIdentity& folder) const
{
    FileIdentity level = TRY(identify_open_file(m_descriptor.get()));
    OwnedDescriptor parent;
    int current = m_descriptor.get();
    for (int steps = 0; steps < max_folder_levels; ++steps) {
        if (is_same_file(level, folder))
            return true;
        int descriptor = -1;
        do {
            descriptor = ::openat(current, "..", folder_flags);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0)
            return core::fail(last_os_error(fmt::format("open a folder above {}", m_path.string())));
        parent = OwnedDescriptor(descriptor);
        current = parent.get();
        const FileIdentity above = TRY(identify_open_file(current));
        // The root is its own parent.
        if (is_same_file(above, level))
            return false;
        level = above;
    }
    return core::fail(
        core::ErrorCode::Cycle, fmt::format("{} lies more than {} folders deep", m_path.string(), max_folder_levels));
}

core::Result<void> FolderHandle::remove_file(std::string_view name) const
{
    const std::string child = TRY(checked_name(name));
    if (::unlinkat(m_descriptor.get(), child.c_str(), 0) != 0)
        return core::fail(last_os_error(fmt::format("remove {}", (m_path / child).string())));
    return {};
}

static core::Result<std::uint64_t> copy_by_reads(int from, int to, std::uint64_t copied)
{
    std::vector<std::uint8_t> buffer(copy_chunk_bytes);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(last_os_error("read"));
        }
        if (got == 0)
            return copied;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(got)) {
            const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(got) - done);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return core::fail(last_os_error("write"));
            }
            done += static_cast<std::size_t>(written);
        }
        copied += static_cast<std::uint64_t>(got);
    }
}

core::Result<std::uint64_t> open_file_size(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return core::fail(last_os_error("stat an open file"));
    return static_cast<std::uint64_t>(status.st_size);
}

core::Result<std::uint64_t> copy_file_data(int from_descriptor, int to_descriptor)
{
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t moved
            = ::copy_file_range(from_descriptor, nullptr, to_descriptor, nullptr, copy_chunk_bytes * 16, 0);
        if (moved > 0) {
            copied += static_cast<std::uint64_t>(moved);
            continue;
        }
        if (moved == 0)
            return copied;
        if (errno == EINTR)
            continue;
        // Not offered between these two files (file systems, kernels, special files): plain reads and writes
        // go on from where the kernel stopped, as neither position moved for the failed call.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            return copy_by_reads(from_descriptor, to_descriptor, copied);
        return core::fail(last_os_error("copy file data"));
    }
}

core::Result<void> narrow_permissions_to(int from_descriptor, int to_descriptor)
{
    struct stat from { };
    struct stat to { };
    if (::fstat(from_descriptor, &from) != 0 || ::fstat(to_descriptor, &to) != 0)
        return core::fail(last_os_error("examine the copy's source and copy"));
    const mode_t narrowed = to.st_mode & from.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    if (narrowed == (to.st_mode & 07777))
        return {};
    if (::fchmod(to_descriptor, narrowed) != 0)
        return core::fail(last_os_error("narrow the copy's permissions"));
    return {};
}

} // namespace quillmar::platform
