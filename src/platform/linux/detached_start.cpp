// Detached starts on posix_spawn(3) with POSIX_SPAWN_SETSID.
#include "platform/detached_start.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/linux/os_error.h"

// Starts a program in a session of its own with all three standard streams on /dev/null, and keeps
// no pid, so success says only that the start worked, not how the program ends.
extern char** environ;

namespace quillmar::platform {

core::Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::string program_text = program.string();
    std::vector<char*> argv;
    argv.push_back(program_text.data());
    // argv needs writable strings, so the arguments are copied; the copies must outlive the spawn
    // call.
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    for (int stream : { 0, 1, 2 })
        ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // Unlike posix_spawnp this does not search PATH, so a bare name is taken relative to the
    // current folder.
    const int error = ::posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return core::fail(linux_os::os_error("start " + program_text, error));
    return {};
}

} // namespace quillmar::platform
