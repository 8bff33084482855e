// Scratch mounts through mount(8).
#include "support/scratch_mount.h"

#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include "support/shell_command.h"

namespace quillmar::testing {

// Creates a temporary folder, mounts onto it by running mount through the shell, and undoes both
// in the destructor. tmpfs and bind only differ in the text they hand to mounted, and resize
// remounts at the same path.
core::Expected<std::unique_ptr<ScratchMount>, std::string> ScratchMount::mounted(const std::string& options_and_source)
{
    if (::geteuid() != 0)
        return core::failure(std::string("mounts need root"));
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
    // so afterwards pattern holds the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmar-mount-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return core::failure("mkdtemp failed for " + pattern);
    // The object owns the folder before the mount is tried. If mount fails, the early return
    // destroys it, which removes the folder but skips umount because m_mounted is still false.
    std::unique_ptr<ScratchMount> mount(new ScratchMount(pattern));
    // options_and_source goes in unquoted because it must split into several words, so callers
    // quote the paths in it themselves. The 2>&1 brings mount's error text into the failure
    // message.
    const ShellOutput done
        = shell_output(fmt::format("mount {} {} 2>&1", options_and_source, shell_quote(mount->m_path)));
    if (done.exit_status != 0)
        return core::failure(fmt::format("cannot mount {}: {}", options_and_source, done.text));
    mount->m_mounted = true;
    return mount;
}

core::Expected<std::unique_ptr<ScratchMount>, std::string> ScratchMount::tmpfs(std::string_view size)
{
    return mounted(fmt::format("-t tmpfs -o size={} tmpfs", size));
}

core::Expected<std::unique_ptr<ScratchMount>, std::string> ScratchMount::bind(const std::string& folder)
{
    return mounted("--bind " + shell_quote(folder));
}

core::Expected<void, std::string> ScratchMount::resize(std::string_view size) const
{
    const ShellOutput done = shell_output(fmt::format("mount -o remount,size={} {} 2>&1", size, shell_quote(m_path)));
    if (done.exit_status != 0)
        return core::failure(fmt::format("cannot resize {}: {}", m_path, done.text));
    return {};
}

ScratchMount::~ScratchMount()
{
    // A mount something still looks into is detached lazily rather than left behind.
    if (m_mounted && shell_output(fmt::format("umount {} 2>&1", shell_quote(m_path))).exit_status != 0)
        (void)shell_output(fmt::format("umount -l {} 2>&1", shell_quote(m_path)));
    // Only an empty folder goes: one still mounted (a busy mount) keeps what it shows.
    (void)::rmdir(m_path.c_str());
}

} // namespace quillmar::testing
