// The application folders on Linux: the XDG data folder, $TMPDIR and /proc/self/exe.
#include "platform/app_folders.h"

#include <cstdlib>
#include <mutex>

namespace quillmar::platform {

namespace fs = std::filesystem;

// An empty variable counts as unset, so callers move on to their next choice instead of building a
// path from an empty string. The pointer refers to the environment's own storage, and each caller
// copies it into a path at once.
static const char* non_empty_env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Falls back from $XDG_DATA_HOME to .local/share below $HOME, then to the working directory. The
// path is only put together here; nothing checks or creates it.
fs::path app_data_dir()
{
    // The XDG rules ignore a relative $XDG_DATA_HOME.
    if (const char* data_home = non_empty_env("XDG_DATA_HOME"); data_home != nullptr && *data_home == '/')
        return fs::path(data_home) / product_folder_name;
    if (const char* home = non_empty_env("HOME"))
        return fs::path(home) / ".local" / "share" / product_folder_name;
    return fs::path(".") / product_folder_name;
}

static std::mutex g_exe_dir_mutex;
static std::optional<fs::path> g_exe_dir_override;

void set_exe_dir_override(std::optional<fs::path> folder)
{
    std::lock_guard lock(g_exe_dir_mutex);
    g_exe_dir_override = std::move(folder);
}

std::optional<fs::path> executable_path()
{
    // With an error code, read_symlink reports an unreadable link (no /proc mounted, say) as
    // nullopt rather than by throwing.
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return program;
}

fs::path exe_dir()
{
    {
        // The inner block drops the lock before the link is read; the override is copied out while
        // it is still held.
        std::lock_guard lock(g_exe_dir_mutex);
        if (g_exe_dir_override)
            return *g_exe_dir_override;
    }
    const auto program = executable_path();
    if (!program)
        return {};
    return program->parent_path();
}

std::optional<fs::path> runtime_dir()
{
    if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        return fs::path(runtime);
    return std::nullopt;
}

fs::path system_temp_dir()
{
    if (const char* temp = non_empty_env("TMPDIR"))
        return temp;
    return "/tmp";
}

} // namespace quillmar::platform
