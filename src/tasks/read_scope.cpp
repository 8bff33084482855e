// Checked reads below a task's folders.
#include "tasks/read_scope.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "tasks/source_volume_guard.h"

namespace quillmar::tasks {

namespace {

core::Error outside(const std::filesystem::path& path)
{
    return core::Error { core::ErrorCode::OutOfRange, fmt::format("{} lies outside what may be read", path.string()) };
}

// The place a path names as text: the current folder in front of a relative one, "." and ".." taken as written.
// Only the current folder is asked for; nothing on the path is looked at.
std::filesystem::path as_written(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

} // namespace

void ReadScope::add_folder(const std::filesystem::path& folder, FileSystemRule rule)
{
    Root root { resolved_path(folder), as_written(folder), std::nullopt };
    if (rule == FileSystemRule::SameAsFolder) {
        const auto file_system = platform::file_system_of(root.folder);
        if (!file_system)
            return;
        root.file_system = *file_system;
    }
    m_roots.push_back(std::move(root));
}

bool ReadScope::is_inside(const std::filesystem::path& resolved, std::uint64_t file_system) const
{
    return std::any_of(m_roots.begin(), m_roots.end(), [&](const Root& root) {
        const bool on_its_file_system = !root.file_system || file_system == *root.file_system;
        return on_its_file_system && is_at_or_below(resolved, root.folder);
    });
}

bool ReadScope::may_lie_inside(const std::filesystem::path& written) const
{
    return std::any_of(m_roots.begin(), m_roots.end(),
        [&](const Root& root) { return is_at_or_below(written, root.given) || is_at_or_below(written, root.folder); });
}

core::Result<CheckedFile> ReadScope::checked(
    const std::filesystem::path& given, std::filesystem::path resolved, const platform::ListedEntry& entry) const
{
    // A link here was put in after the path was resolved: it is not followed.
    if (entry.kind == platform::EntryKind::Link || !is_inside(resolved, entry.device_id))
        return core::fail(outside(given));
    if (entry.kind != platform::EntryKind::File)
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("{} is not a regular file", given.string()));
    return CheckedFile { std::move(resolved), platform::FileIdentity { entry.device_id, entry.inode, std::nullopt },
        entry.size_bytes };
}

core::Result<CheckedFile> ReadScope::check_slowly(const std::filesystem::path& path) const
{
    // The system's own walk decides: "missing/.." names nothing, however a text that drops it reads.
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        // Only a path that would lie inside learns that it does not exist.
        const std::filesystem::path place = resolved_path(path);
        const auto file_system = platform::file_system_of(place);
        if (!file_system || !is_inside(place, *file_system))
            return core::fail(outside(path));
        return core::fail(core::ErrorCode::NotFound, fmt::format("{} does not exist", path.string()));
    }
    const auto entry = TRY(platform::describe_entry(resolved.string()));
    return checked(path, std::move(resolved), entry);
}

core::Result<CheckedFile> ReadScope::check(const std::filesystem::path& path)
{
    // A path that, as written, lies below none of the folders is outside without a look at it (a scan file may
    // name any file of the machine).
    if (!may_lie_inside(as_written(path)))
        return core::fail(outside(path));
    // A job reads the files of one folder one after the other: the folder is resolved once, and a plain entry in
    // it (no link) costs one look at the entry itself.
    const std::filesystem::path name = path.filename();
    if (!path.is_absolute() || name.empty() || name == "." || name == "..")
        return check_slowly(path);
    const auto entry = platform::describe_entry(path.string());
    if (!entry || entry->kind == platform::EntryKind::Link)
        return check_slowly(path);
    const std::filesystem::path folder = path.parent_path();
    if (!m_last_folder || m_last_folder->given != folder) {
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::canonical(folder, error);
        if (error)
            return check_slowly(path);
        m_last_folder = ResolvedFolder { folder, std::move(resolved) };
    }
    // The entry looked at through the given path is the file; open() finds it again at the resolved place or
    // not at all.
    return checked(path, m_last_folder->resolved / name, *entry);
}

core::Result<platform::FileHandle> ReadScope::open(const CheckedFile& file)
{
    platform::FileHandle handle = TRY(platform::FileHandle::open_regular_file(file.resolved.string()));
    const platform::FileIdentity opened = TRY(platform::identify_open_file(handle.descriptor()));
    if (!platform::is_same_file(opened, file.identity))
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("{} is no longer the file that was checked", file.resolved.string()));
    return handle;
}

core::Result<platform::FileHandle> ReadScope::open_inside(const std::filesystem::path& path)
{
    const CheckedFile file = TRY(check(path));
    return open(file);
}

} // namespace quillmar::tasks
