// The acting child: fork(2), then only system calls (no allocation, no locks) until _exit, since the parent has
// other threads whose locks the child inherits in whatever state they were.
#include "platform/peer_output.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/linux/descriptor_passing.h"
#include "platform/linux/os_error.h"
#include "platform/linux/poll_deadline.h"
#include "platform/random.h"

namespace quillmar::platform {

using linux_os::os_error;

namespace {

// A child that does not answer by then (a hung network folder) is killed.
constexpr std::chrono::seconds child_time_limit { 30 };

enum class Step : std::int32_t { Done, Identity, Folder, Open, NotRegular, Truncate, Rename, Remove };

// What the child does once it has the user's rights and the folders.
enum class Action : std::int32_t { None, OpenFile, Rename, Remove };

// What the child reports, sent as one message; a descriptor travels with it when the step is Done and a file was
// asked for.
struct Report {
    Step step { Step::Done };
    std::int32_t error_number { 0 };
    std::int32_t folder_index { 0 };
};

// Everything the child needs, prepared before the fork.
struct Plan {
    bool takes_on_identity { true };
    uid_t uid { 0 };
    gid_t gid { 0 };
    std::vector<gid_t> groups;
    std::vector<std::string> folders; // each prefix of the folder, outermost first
    Action action { Action::None };
    std::optional<std::string> file; // the file opened, renamed or removed
    std::string rename_to;
};

Plan plan_for(const UserIdentity& user, const std::filesystem::path& folder, std::optional<std::string> file)
{
    Plan plan;
    plan.uid = static_cast<uid_t>(user.uid);
    plan.gid = static_cast<gid_t>(user.gid);
    plan.groups.assign(user.groups.begin(), user.groups.end());
    // A process that is not root cannot change its ids; acting for its own user it needs not.
    plan.takes_on_identity = ::geteuid() == 0 || user.uid != ::geteuid();
    std::filesystem::path prefix;
    for (const auto& component : folder.lexically_normal()) {
        prefix /= component;
        if (component == prefix.root_path() || component.empty())
            continue;
        plan.folders.push_back(prefix.string());
    }
    plan.action = file ? Action::OpenFile : Action::None;
    plan.file = std::move(file);
    return plan;
}

// A plan that makes no folder and renames or removes a file.
Plan plan_to_change(const UserIdentity& user, Action action, const std::filesystem::path& file,
    const std::filesystem::path& rename_to = {})
{
    Plan plan = plan_for(user, {}, std::nullopt);
    plan.action = action;
    plan.file = file.string();
    plan.rename_to = rename_to.string();
    return plan;
}

void send_report(int channel, const Report& report, int descriptor)
{
    iovec part { const_cast<Report*>(&report), sizeof report };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    linux_os::OneDescriptorControl control;
    if (descriptor >= 0)
        linux_os::attach_descriptor(message, control, descriptor);
    while (::sendmsg(channel, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) { }
}

[[noreturn]] void fail_in_child(int channel, Step step, int error_number, std::size_t folder_index = 0)
{
    send_report(channel, Report { step, error_number, static_cast<std::int32_t>(folder_index) }, -1);
    ::_exit(1);
}

// The child's whole life. The raw system calls change the ids of this one thread, which after the fork is the
// whole process; the C library's wrappers would try to reach threads that no longer exist here.
[[noreturn]] void act_as_user(int channel, const Plan& plan)
{
    // Nothing of the parent's (its clients' connections, devices it opened) stays open in a process that runs with
    // another user's rights; a kernel without close_range leaves them to the exit, a moment later.
    if (channel > 3)
        ::syscall(SYS_close_range, 3U, static_cast<unsigned>(channel - 1), 0U);
    ::syscall(SYS_close_range, static_cast<unsigned>(channel + 1), ~0U, 0U);
    ::umask(022);
    if (plan.takes_on_identity) {
        if (::syscall(SYS_setgroups, plan.groups.size(), plan.groups.data()) != 0)
            fail_in_child(channel, Step::Identity, errno);
        if (::syscall(SYS_setresgid, plan.gid, plan.gid, plan.gid) != 0)
            fail_in_child(channel, Step::Identity, errno);
        if (::syscall(SYS_setresuid, plan.uid, plan.uid, plan.uid) != 0)
            fail_in_child(channel, Step::Identity, errno);
    }
    for (std::size_t i = 0; i < plan.folders.size(); ++i) {
        if (::mkdir(plan.folders[i].c_str(), 0777) != 0 && errno != EEXIST)
            fail_in_child(channel, Step::Folder, errno, i);
    }
    if (plan.action == Action::Rename || plan.action == Action::Remove) {
        const bool changed = plan.action == Action::Rename ? ::rename(plan.file->c_str(), plan.rename_to.c_str()) == 0
                                                           : ::unlink(plan.file->c_str()) == 0;
        if (!changed)
            fail_in_child(channel, plan.action == Action::Rename ? Step::Rename : Step::Remove, errno);
    }
    if (plan.action != Action::OpenFile) {
        send_report(channel, Report {}, -1);
        ::_exit(0);
    }
    // Non-blocking, so that a named pipe standing there cannot hold the open; it is refused just below.
    const int file
        = ::open(plan.file->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    // A named pipe without a reader and a socket file both refuse a non-blocking write-only open with ENXIO.
    if (file < 0 && errno == ENXIO)
        fail_in_child(channel, Step::NotRegular, 0);
    if (file < 0)
        fail_in_child(channel, Step::Open, errno);
    struct stat status { };
    if (::fstat(file, &status) != 0)
        fail_in_child(channel, Step::Open, errno);
    if (!S_ISREG(status.st_mode))
        fail_in_child(channel, Step::NotRegular, 0);
    if (::ftruncate(file, 0) != 0)
        fail_in_child(channel, Step::Truncate, errno);
    const int flags = ::fcntl(file, F_GETFL);
    if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail_in_child(channel, Step::Open, errno);
    send_report(channel, Report {}, file);
    ::_exit(0);
}

struct Received {
    Report report;
    OwnedDescriptor descriptor;
};

core::Result<Received> receive_report(int channel, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd entry { channel, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, linux_os::poll_milliseconds(deadline, 1 << 30));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return core::fail(linux_os::last_os_error("wait for the acting child"));
        if (ready == 0)
            return core::fail(core::ErrorCode::TimedOut, "the acting child did not answer in time");
        Received received;
        iovec part { &received.report, sizeof received.report };
        msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        linux_os::OneDescriptorControl control;
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        const ssize_t got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return core::fail(linux_os::last_os_error("read the acting child's report"));
        std::vector<OwnedDescriptor> taken = linux_os::take_received_descriptors(message);
        if (!taken.empty())
            received.descriptor = std::move(taken.front());
        if (got != static_cast<ssize_t>(sizeof received.report))
            return core::fail(core::ErrorCode::Io, "the acting child ended without a report");
        return received;
    }
}

core::Error step_error(const Plan& plan, const Report& report)
{
    switch (report.step) {
    case Step::Identity:
        return os_error(fmt::format("take on the rights of user {}", plan.uid), report.error_number);
    case Step::Folder: {
        const auto index = static_cast<std::size_t>(report.folder_index);
        const std::string folder = index < plan.folders.size() ? plan.folders[index] : std::string("?");
        return os_error(fmt::format("create folder {}", folder), report.error_number);
    }
    case Step::Open:
        return os_error(fmt::format("open {} for writing", plan.file.value_or("")), report.error_number);
    case Step::NotRegular:
        return core::Error { core::ErrorCode::InvalidArgument,
            fmt::format("{} exists and is not a regular file", plan.file.value_or("")) };
    case Step::Truncate:
        return os_error(fmt::format("truncate {}", plan.file.value_or("")), report.error_number);
    case Step::Rename:
        return os_error(fmt::format("rename {} to {}", plan.file.value_or(""), plan.rename_to), report.error_number);
    case Step::Remove:
        return os_error(fmt::format("remove {}", plan.file.value_or("")), report.error_number);
    case Step::Done:
        break;
    }
    return core::Error { core::ErrorCode::Io, "the acting child reported nothing" };
}

core::Result<OwnedDescriptor> act(const Plan& plan)
{
    int channels[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channels) != 0)
        return core::fail(linux_os::last_os_error("create a channel to the acting child"));
    OwnedDescriptor ours(channels[0]);
    OwnedDescriptor theirs(channels[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return core::fail(linux_os::last_os_error("start the acting child"));
    if (child == 0)
        act_as_user(theirs.get(), plan);
    theirs.reset();

    auto received = receive_report(ours.get(), std::chrono::steady_clock::now() + child_time_limit);
    if (!received)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!received)
        return core::fail(std::move(received.error()));
    if (received->report.step != Step::Done)
        return core::fail(step_error(plan, received->report));
    if (plan.action == Action::OpenFile && !received->descriptor.is_open())
        return core::fail(core::ErrorCode::Io, "the acting child sent no descriptor");
    return std::move(received->descriptor);
}

} // namespace

core::Result<void> create_folders_as(const UserIdentity& user, const std::filesystem::path& folder)
{
    TRY_VOID(act(plan_for(user, folder, std::nullopt)));
    return {};
}

core::Result<OwnedDescriptor> open_output_file_as(const UserIdentity& user, const std::filesystem::path& path)
{
    return act(plan_for(user, path.parent_path(), path.string()));
}

core::Result<PeerOutputFile> PeerOutputFile::create_beside(
    const UserIdentity& user, const std::filesystem::path& final_path)
{
    struct stat standing { };
    if (::lstat(final_path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode))
        return core::fail(
            core::ErrorCode::InvalidArgument, fmt::format("{} exists and is not a regular file", final_path.string()));
    const std::string suffix = TRY(random_uuid_v4());
    std::filesystem::path partial = final_path;
    partial.replace_filename(fmt::format(".{}.partial-{}", final_path.filename().string(), suffix));
    OwnedDescriptor file = TRY(open_output_file_as(user, partial));
    return PeerOutputFile(user, std::move(file), std::move(partial), final_path);
}

PeerOutputFile::PeerOutputFile(PeerOutputFile&& other) noexcept
    : m_user(std::move(other.m_user))
    , m_file(std::move(other.m_file))
    , m_partial(std::exchange(other.m_partial, {}))
    , m_final(std::move(other.m_final))
{
}

PeerOutputFile::~PeerOutputFile()
{
    m_file.reset();
    if (!m_partial.empty())
        (void)act(plan_to_change(m_user, Action::Remove, m_partial));
}

core::Result<void> PeerOutputFile::commit(std::uint64_t expected_bytes)
{
    if (m_partial.empty())
        return core::fail(core::ErrorCode::InvalidArgument, "output file committed twice");
    struct stat status { };
    if (::fstat(m_file.get(), &status) != 0)
        return core::fail(linux_os::last_os_error(fmt::format("examine {}", m_partial.string())));
    if (static_cast<std::uint64_t>(status.st_size) != expected_bytes)
        return core::fail(core::ErrorCode::InvalidArgument,
            fmt::format("{} holds {} bytes where {} were written", m_partial.string(), status.st_size, expected_bytes));
    m_file.reset();
    TRY_VOID(act(plan_to_change(m_user, Action::Rename, m_partial, m_final)));
    m_partial.clear();
    return {};
}

} // namespace quillmar::platform
