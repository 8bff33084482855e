// The streamed fls runs: a reader thread turns fls's output into lines on a bounded channel while the caller
// parses them, so a long recursive listing still yields what it found when its deadline comes.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/channel.h"
#include "core/unicode.h"
#include "core/utf16.h"
#include "platform/append_file.h"
#include "platform/child_output.h"
#include "platform/file_system.h"
#include "tools/child_registry.h"
#include "tools/fls_runners.h"
#include "tools/fls_runners_internal.h"
#include "tools/pipe_drain.h"

namespace quillmar::tools {

namespace {

constexpr std::size_t line_channel_bound = 256;
constexpr std::size_t read_buffer_bytes = 8192;
constexpr std::size_t kept_error_bytes = 64 * 1024;
constexpr std::size_t log_flush_bytes = 64 * 1024;
constexpr auto poll_slice = std::chrono::milliseconds(250);
// How long a run whose output has ended waits for fls to exit before it ends the group itself.
constexpr auto exit_grace = std::chrono::seconds(5);

using LineMessage = core::Expected<std::string, std::string>;

// Reads the pipe until its end, an error, a closed channel or the stop flag. The caller keeps the descriptor open
// until this thread was joined.
void fls_line_reader(int descriptor, core::Sender<LineMessage> sender, std::shared_ptr<const std::atomic<bool>> stop)
{
    std::array<char, read_buffer_bytes> buffer;
    std::string pending;
    const auto send_line = [&](std::string line) {
        if (!core::is_valid_utf8(line))
            line = core::utf8_lossy(line);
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

// The text on one line: every run of white space (line ends included) becomes one blank, and a text longer than
// most code points is cut there with "…".
std::string one_line(std::string_view text, std::size_t most)
{
    text = core::trim_white_space(text);
    std::string line;
    std::size_t position = 0;
    std::size_t kept = 0;
    bool blank = false;
    while (position < text.size()) {
        const char32_t cp = core::next_code_point(text, position);
        if (core::is_white_space(cp)) {
            blank = true;
            continue;
        }
        if (kept == most) {
            line += "\u2026";
            break;
        }
        if (blank)
            line.push_back(' ');
        blank = false;
        core::append_utf8(line, cp);
        ++kept;
    }
    return line;
}

std::string seconds_text(ToolTimeLimit limit)
{
    return fmt::format("{:g}", std::chrono::duration<double>(limit).count());
}

// Why what a streamed run listed is not the whole listing, on one line with fls's standard error; none when fls
// listed to its end and exited with 0, or when a cancel stopped it (the task ends as cancelled then).
std::optional<std::string> cut_reason(const FlsStreamEnd& end, ToolTimeLimit limit, std::string_view error_text)
{
    const std::string said = error_text.empty() ? std::string() : fmt::format(" ({})", one_line(error_text, 200));
    switch (end.stop) {
    case FlsStreamStop::Cancelled:
        return std::nullopt;
    case FlsStreamStop::Deadline:
        return fmt::format("fls stopped at its time limit of {} s", seconds_text(limit));
    case FlsStreamStop::OutputEnded:
        break;
    }
    if (!end.exit)
        return std::string("fls did not exit after its output ended");
    if (end.exit->succeeded())
        return std::nullopt;
    if (end.exit->exit_code)
        return fmt::format("fls exited with code {}{}", *end.exit->exit_code, said);
    if (end.exit->signal)
        return fmt::format("fls was ended by signal {}{}", *end.exit->signal, said);
    return fmt::format("fls ended without an exit code{}", said);
}

// The block of one run in an fls log: "# {command text}\n", the output, "\n". Written in pieces as the output comes;
// a log that cannot be opened or written is only left behind.
class FlsLogBlock {
public:
    FlsLogBlock(const std::optional<std::filesystem::path>& path, std::string_view command_text)
    {
        if (!path)
            return;
        if (path->has_parent_path())
            (void)platform::create_folders(path->parent_path());
        auto file = platform::AppendFile::open(path->string());
        if (!file)
            return;
        m_file.emplace(std::move(*file));
        m_pending = "# " + std::string(command_text) + "\n";
    }
    FlsLogBlock(const FlsLogBlock&) = delete;
    FlsLogBlock& operator=(const FlsLogBlock&) = delete;
    ~FlsLogBlock()
    {
        m_pending.push_back('\n');
        flush();
    }

    void add_line(std::string_view line)
    {
        if (!m_file)
            return;
        m_pending.append(line);
        m_pending.push_back('\n');
        if (m_pending.size() >= log_flush_bytes)
            flush();
    }

private:
    void flush()
    {
        if (!m_file)
            return;
        const core::Bytes bytes(reinterpret_cast<const std::uint8_t*>(m_pending.data()), m_pending.size());
        if (!m_file->write_all(bytes))
            m_file.reset();
        m_pending.clear();
    }

    std::optional<platform::AppendFile> m_file;
    std::string m_pending;
};

AppResult<void> require_fls(const std::filesystem::path& fls_path)
{
    std::error_code exists_error;
    if (!std::filesystem::exists(fls_path, exists_error))
        return core::failure(AppError::tool_not_found(fmt::format("fls not found at {}", fls_path.string())));
    return {};
}

// Runs a listing, each line into its log block and to on_line, and how it ended into the listing: a run that printed
// nothing before its deadline failed as a run of the tool runner would, and so did one that printed nothing and did
// not end well.
AppResult<FlsStreamEnd> stream_listing(const FlsStreamRun& run, const std::optional<std::filesystem::path>& log_path,
    std::string_view command_text, const std::function<void(std::string_view line)>& on_line, FlsListing& listing)
{
    bool printed = false;
    FlsStreamEnd end;
    {
        FlsLogBlock log(log_path, command_text);
        end = TRY(stream_fls_lines(run, [&](std::string_view line) {
            log.add_line(line);
            printed = printed || !core::trim_white_space(line).empty();
            on_line(line);
        }));
    }
    const std::string error_text = core::utf8_lossy(end.standard_error);
    listing.standard_error = std::string(core::trim_white_space(error_text));
    if (!printed && end.stop == FlsStreamStop::Deadline)
        return core::failure(AppError::other("fls timed out"));
    if (!printed && end.stop == FlsStreamStop::OutputEnded && !(end.exit && end.exit->succeeded()))
        return core::failure(AppError::other(fmt::format("fls list dir failed: {}", listing.standard_error)));
    if (end.stop == FlsStreamStop::Cancelled) {
        listing.end = FlsListingEnd::Cancelled;
    } else if (auto reason = cut_reason(end, run.limit, listing.standard_error)) {
        listing.end = FlsListingEnd::Cut;
        listing.cut_reason = std::move(*reason);
    }
    return end;
}

} // namespace

AppResult<FlsStreamEnd> stream_fls_lines(
    const FlsStreamRun& run, const std::function<void(std::string_view line)>& on_line)
{
    platform::ChildCommand command;
    std::error_code absolute_error;
    const std::filesystem::path program = std::filesystem::absolute(run.fls_path, absolute_error);
    command.program = (absolute_error ? run.fls_path : program).string();
    command.arguments = run.arguments;
    command.standard_output = platform::ChildOutput::Capture;
    command.standard_error = platform::ChildOutput::Capture;
    if (program.has_parent_path())
        command.working_folder = program.parent_path().string();

    auto spawned = spawn_tracked_child(command);
    if (!spawned)
        return core::failure(AppError::other(fmt::format("fls start: {}", spawned.error().message)));
    platform::ChildProcess child = std::move(*spawned);
    const auto process_id = static_cast<std::uint32_t>(std::max(child.pid(), 0));
    const auto killer = child.killer();
    PipeDrain standard_error(child.stderr_descriptor(), kept_error_bytes);

    auto done = std::make_shared<DoneFlag>();
    std::thread(timeout_killer, run.limit, done, killer).detach();
    const auto deadline = platform::ChildClock::now()
        + std::chrono::duration_cast<platform::ChildClock::duration>(
            std::min(run.limit, ToolTimeLimit(std::chrono::hours(24 * 365))));

    // A named pair, not a structured binding: the finishing lambda below captures the receiving end.
    auto channel = core::make_channel<LineMessage>(line_channel_bound);
    core::Receiver<LineMessage>& receiver = channel.second;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::thread reader(fls_line_reader, child.stdout_descriptor(), std::move(channel.first), stop);

    // Ends the run: the group first, then the receiving end and the stop flag, so a reader waiting for room in the
    // channel or for the pipe always returns before it is joined.
    FlsStreamEnd end;
    const auto finish = [&] {
        done->set();
        kill_process_tree(killer);
        receiver.close();
        stop->store(true);
        reader.join();
        end.standard_error = standard_error.finish();
        child.kill_and_reap();
        untrack_child(process_id);
    };

    auto next_cancel_check = platform::ChildClock::now();
    for (;;) {
        const auto now = platform::ChildClock::now();
        if (now >= deadline) {
            end.stop = FlsStreamStop::Deadline;
            break;
        }
        if (now >= next_cancel_check) {
            if (is_cancel_requested(run.cancel)) {
                end.stop = FlsStreamStop::Cancelled;
                break;
            }
            next_cancel_check = now + poll_slice;
        }
        core::ReceiveStatus status {};
        auto message
            = receiver.receive_for(std::min<platform::ChildClock::duration>(deadline - now, poll_slice), status);
        if (status == core::ReceiveStatus::TimedOut)
            continue;
        if (status == core::ReceiveStatus::Disconnected) {
            end.stop = FlsStreamStop::OutputEnded;
            const auto exited = child.wait_until(std::min(deadline, platform::ChildClock::now() + exit_grace));
            if (exited && *exited)
                end.exit = **exited;
            break;
        }
        if (!*message) {
            finish();
            return core::failure(AppError::other(message->error()));
        }
        on_line(**message);
    }
    finish();
    return end;
}

AppResult<FlsListing> fls_list_exfat_volume(const std::filesystem::path& fls_path, std::string_view device,
    ToolTimeLimit limit, const std::optional<std::filesystem::path>& log_path, const CancelCheck& cancel,
    const FlsListingProgress& progress)
{
    TRY_VOID(require_fls(fls_path));
    const std::string normalised = normalize_volume_device_path(device);
    FlsStreamRun run;
    run.fls_path = fls_path;
    // "/" after -m is the mount point fls writes before every path of its body lines.
    run.arguments = { "-f", "exfat", "-r", "-d", "-m", "/" };
    TRY_VOID(append_fls_source(run.arguments, normalised));
    run.limit = limit;
    run.cancel = cancel;

    FlsListing listing;
    FlsListingCount count;
    TRY(stream_listing(
        run, log_path, fls_exfat_volume_command_text(normalised),
        [&](std::string_view line) {
            auto entry = parse_fls_body_entry(line);
            if (!entry)
                return;
            ++count.entries;
            if (entry->is_dir)
                ++count.folders;
            listing.entries.push_back(std::move(*entry));
            if (progress)
                progress(count);
        },
        listing));
    return listing;
}

AppResult<FlsListing> fls_list_exfat_dir(const std::filesystem::path& fls_path, std::string_view device,
    const std::optional<std::string>& inode, bool deleted_only, ToolTimeLimit limit,
    const std::optional<std::filesystem::path>& log_path, const std::optional<std::string>& base)
{
    TRY_VOID(require_fls(fls_path));
    const std::string normalised = normalize_volume_device_path(device);
    FlsStreamRun run;
    run.fls_path = fls_path;
    run.arguments = { "-f", "exfat" };
    if (deleted_only)
        run.arguments.emplace_back("-d");
    run.arguments.emplace_back("-p");
    TRY_VOID(append_fls_source(run.arguments, normalised));
    TRY_VOID(append_fls_inode(run.arguments, inode));
    run.limit = limit;

    FlsListing listing;
    std::string text;
    const FlsStreamEnd end = TRY(stream_listing(
        run, log_path, fls_exfat_command_text(normalised, inode, deleted_only),
        [&](std::string_view line) {
            text.append(line);
            text.push_back('\n');
        },
        listing));
    const std::string_view trimmed_base = base ? core::trim_white_space(*base) : std::string_view();
    listing.entries = parse_fls_output(text, trimmed_base);
    if (end.stop != FlsStreamStop::Deadline)
        fls_exfat_modified_times(fls_path, normalised, inode, limit, listing.entries);
    return listing;
}

} // namespace quillmar::tools
