// The streamed exFAT listing: a reader thread turns fls's output into lines on a bounded channel while the caller
// parses them, so a long recursive listing still yields what it found when its deadline comes.
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/channel.h"
#include "core/unicode.h"
#include "core/utf16.h"
#include "platform/child_output.h"
#include "tools/child_registry.h"
#include "tools/fls_runners.h"
#include "tools/fls_runners_internal.h"

namespace quillmar::tools {

namespace {

constexpr std::size_t line_channel_bound = 256;
constexpr std::size_t read_buffer_bytes = 8192;
constexpr auto poll_slice = std::chrono::milliseconds(250);

using LineMessage = core::Expected<std::string, std::string>;

// Reads the pipe until its end, an error, a closed channel or the stop flag. The caller keeps the descriptor open
// until this thread was joined.
void fls_line_reader(int descriptor, core::Sender<LineMessage> sender, std::shared_ptr<const std::atomic<bool>> stop)
{
    std::array<char, read_buffer_bytes> buffer;
    std::string pending;
    const auto send_line = [&](std::string line) {
        if (!core::is_valid_utf8(line)) {
            sender.send(core::failure(std::string("fls read: stream did not contain valid UTF-8")));
            return false;
        }
        return sender.send(LineMessage(std::move(line)));
    };
    for (;;) {
        auto got = platform::read_pipe(descriptor, buffer, platform::ChildClock::time_point::max(), stop.get());
        if (!got) {
            if (got.error().code != core::ErrorCode::Cancelled)
                sender.send(core::failure(fmt::format("fls read: {}", got.error().message)));
            return;
        }
        if (*got == 0)
            break;
        pending.append(buffer.data(), *got);
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            std::string line = pending.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            start = end + 1;
            if (!send_line(std::move(line)))
                return;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        if (pending.back() == '\r')
            pending.pop_back();
        send_line(std::move(pending));
    }
}

} // namespace

AppResult<std::vector<FlsEntry>> fls_stream_exfat(const std::filesystem::path& fls_path, std::string_view device,
    const std::optional<std::string>& inode, ToolTimeLimit limit)
{
    std::error_code exists_error;
    if (!std::filesystem::exists(fls_path, exists_error))
        return core::failure(AppError::tool_not_found(fmt::format("fls not found at {}", fls_path.string())));
    std::vector<std::string> arguments { "-f", "exfat", "-d", "-p", "-r" };
    TRY_VOID(append_fls_source(arguments, normalize_volume_device_path(device)));
    TRY_VOID(append_fls_inode(arguments, inode));

    platform::ChildCommand command;
    const std::filesystem::path program = std::filesystem::absolute(fls_path, exists_error);
    command.program = (exists_error ? fls_path : program).string();
    command.arguments = std::move(arguments);
    command.standard_output = platform::ChildOutput::Capture;
    command.standard_error = platform::ChildOutput::Discard;
    if (program.has_parent_path())
        command.working_folder = program.parent_path().string();

    auto spawned = spawn_tracked_child(command);
    if (!spawned)
        return core::failure(AppError::other(fmt::format("fls start: {}", spawned.error().message)));
    platform::ChildProcess child = std::move(*spawned);
    const auto process_id = static_cast<std::uint32_t>(std::max(child.pid(), 0));
    const auto killer = child.killer();

    auto done = std::make_shared<DoneFlag>();
    std::thread(timeout_killer, limit, done, killer).detach();
    const auto deadline = platform::ChildClock::now()
        + std::chrono::duration_cast<platform::ChildClock::duration>(
            std::min(limit, ToolTimeLimit(std::chrono::hours(24 * 365))));

    // A named pair, not a structured binding: the finishing lambda below captures the receiving end.
    auto channel = core::make_channel<LineMessage>(line_channel_bound);
    core::Receiver<LineMessage>& receiver = channel.second;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread reader(fls_line_reader, child.stdout_descriptor(), std::move(channel.first), stop);

    // Ends the run: the group first, then the receiving end and the stop flag, so a reader waiting for room in the
    // channel or for the pipe always returns before it is joined.
    const auto finish = [&] {
        done->set();
        kill_process_tree(killer);
        receiver.close();
        stop->store(true);
        reader.join();
        child.kill_and_reap();
        untrack_child(process_id);
    };

    std::vector<FlsEntry> entries;
    FlsDirContext context;
    for (;;) {
        const auto now = platform::ChildClock::now();
        if (now >= deadline)
            break;
        core::ReceiveStatus status {};
        auto message
            = receiver.receive_for(std::min<platform::ChildClock::duration>(deadline - now, poll_slice), status);
        if (status == core::ReceiveStatus::TimedOut)
            continue;
        if (status == core::ReceiveStatus::Disconnected)
            break;
        if (!*message) {
            finish();
            return core::failure(AppError::other(message->error()));
        }
        const std::string_view line = core::trim_white_space(**message);
        if (line.empty() || line.front() == '#')
            continue;
        if (auto entry = parse_fls_line(line, context))
            entries.push_back(std::move(*entry));
    }
    finish();
    return entries;
}

} // namespace quillmar::tools
