// Reading a child's pipes with poll, and waiting for its end through a pidfd while doing so.
#include "platform/child_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/linux/child_wait.h"
#include "platform/linux/os_error.h"
#include "platform/linux/poll_deadline.h"

namespace quillmar::platform {

using linux_os::last_os_error;

namespace {

// Milliseconds until the deadline, at most cap; -1 (wait without end) for no deadline and no cap.
int poll_timeout(std::optional<ChildClock::time_point> deadline, int cap)
{
    if (!deadline)
        return cap;
    // With a deadline, an endless cap of -1 becomes 60 seconds; the callers' loops then look at
    // the clock again and go on waiting.
    return linux_os::poll_milliseconds(*deadline, cap < 0 ? 60'000 : cap);
}

} // namespace

// Drains both pipes in one loop until they are closed and the child is reaped. With a sink,
// standard output goes there alone, without the max_output_bytes limit, and standard_output stays
// empty; standard error is always kept as text. A timeout, a failed poll or a failed sink kills
// the child and gives up what was captured.
core::Result<CapturedRun> collect_child_output(ChildProcess& child, std::optional<ChildClock::time_point> deadline,
    std::size_t max_output_bytes, ByteSink* output_sink)
{
    CapturedRun run;
    // For a child reaped earlier only the exit is reported: its pipes are not read and both texts
    // stay empty.
    if (child.is_reaped()) {
        run.exit = child.kill_and_reap();
        return run;
    }
    const OwnedDescriptor pidfd = linux_os::open_child_pidfd(child.pid());
    struct Stream {
        int descriptor;
        std::string* text;
        ByteSink* sink;
        bool open;
    };
    std::array<Stream, 2> streams { Stream { child.stdout_descriptor(), &run.standard_output, output_sink,
                                        child.stdout_descriptor() >= 0 },
        Stream { child.stderr_descriptor(), &run.standard_error, nullptr, child.stderr_descriptor() >= 0 } };
    std::array<char, 65536> buffer;

    const auto any_stream_open
        = [&] { return std::any_of(streams.begin(), streams.end(), [](const Stream& stream) { return stream.open; }); };
    // Both conditions are needed: a child may close its pipes and run on, or exit while output
    // still waits in them.
    while (any_stream_open() || !child.is_reaped()) {
        if (!child.is_reaped() && linux_os::child_has_exited(child.pid())) {
            child.kill_and_reap(); // descendants still holding the pipes end too, so the pipes reach their end
            continue;
        }
        // This also bounds the draining after the child was reaped, should a pipe still be held
        // open.
        if (deadline && ChildClock::now() >= *deadline) {
            child.kill_and_reap();
            return core::fail(core::ErrorCode::TimedOut, "the child did not finish within its time limit");
        }
        std::array<pollfd, 3> entries {};
        // Runs parallel to entries. The pidfd's slot keeps a null owner, so its event only wakes
        // the poll, and child_has_exited deals with the exit on the next turn.
        std::array<Stream*, 3> owners {};
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (!stream.open)
                continue;
            entries[count] = pollfd { stream.descriptor, POLLIN, 0 };
            owners[count++] = &stream;
        }
        if (!child.is_reaped() && pidfd.get() >= 0)
            entries[count++] = pollfd { pidfd.get(), POLLIN, 0 };
        // Without a pidfd the exit is noticed by looking again every 10 ms.
        const int cap = (!child.is_reaped() && pidfd.get() < 0) ? 10 : (deadline ? 60'000 : -1);
        const int ready = ::poll(entries.data(), count, poll_timeout(deadline, cap));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            const core::Error error = last_os_error("wait for child output");
            child.kill_and_reap();
            return core::fail(error);
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (owners[i] == nullptr || entries[i].revents == 0)
                continue;
            // Any event leads to a read, a hang-up included: what is left in the pipe comes out
            // first, and only then does read return 0.
            const ssize_t got = ::read(entries[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // End of pipe and a real read error both just close this stream; the run itself does
            // not fail.
            if (got <= 0) {
                owners[i]->open = false;
                continue;
            }
            if (owners[i]->sink != nullptr) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
                auto written = owners[i]->sink->write_all(core::Bytes(bytes, static_cast<std::size_t>(got)));
                if (!written) {
                    child.kill_and_reap();
                    return core::fail(written.error());
                }
                continue;
            }
            std::string& text = *owners[i]->text;
            // Past the limit, output is still read but thrown away, so the child never blocks on a
            // full pipe. With a limit of 100, 90 bytes held and 30 read, room is 10 and 20 bytes
            // are dropped. The min keeps the unsigned subtraction from wrapping.
            const std::size_t room = max_output_bytes - std::min(max_output_bytes, text.size());
            text.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
        }
    }
    // The loop ends only once the child is reaped, so this call just fetches its exit.
    run.exit = child.kill_and_reap();
    return run;
}

// Delivers what one read returns, which may be less than out holds; 0 means the end of the pipe.
// Stop is looked at before the deadline, so it wins when both apply.
core::Result<std::size_t> read_pipe(
    int descriptor, std::span<char> out, ChildClock::time_point deadline, const std::atomic<bool>* stop)
{
    if (descriptor < 0)
        return core::fail(core::ErrorCode::InvalidArgument, "read from a closed pipe");
    for (;;) {
        if (stop != nullptr && stop->load())
            return core::fail(core::ErrorCode::Cancelled, "pipe read stopped");
        if (ChildClock::now() >= deadline)
            return core::fail(core::ErrorCode::TimedOut, "no pipe data before the deadline");
        pollfd entry { descriptor, POLLIN, 0 };
        // With a stop flag the wait is cut into slices of at most 100 ms, because setting the flag
        // does not wake the poll.
        const int ready = ::poll(&entry, 1, poll_timeout(deadline, stop != nullptr ? 100 : 60'000));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(last_os_error("wait for pipe data"));
        }
        // Only a slice has run out, not necessarily the deadline; the top of the loop decides.
        if (ready == 0)
            continue;
        const ssize_t got = ::read(descriptor, out.data(), out.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return core::fail(last_os_error("read pipe"));
        }
        return static_cast<std::size_t>(got);
    }
}

} // namespace quillmar::platform
