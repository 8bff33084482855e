// One PhotoRec run: its command line, the started child with its error output drained, and the two single-run
// drivers, which wait for it under an optional time limit, a cancel check and a progress hook.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/app_error.h"
#include "platform/child_process.h"
#include "tools/cancel_check.h"
#include "tools/carve_space.h"
#include "tools/deep_search_progress.h"
#include "tools/pipe_drain.h"
#include "tools/tool_runner.h"

namespace quillmar::tools {

/// How often the PhotoRec drivers look at their child, report and measure (tests shorten them).
struct PhotorecTiming {
    std::chrono::milliseconds wait_poll { 250 };
    std::chrono::milliseconds progress_interval { 1'000 };
    std::chrono::milliseconds snapshot_interval { 8'000 };
    std::chrono::milliseconds stall_threshold { 120'000 };
    std::chrono::milliseconds stall_poll { 5'000 };
};

/// "{n},options,search", or "{n},options,freespace,search" for free space; partition 1 when none is given.
[[nodiscard]] std::string photorec_partition_argument(std::optional<std::uint32_t> partition, CarveSpace space);

/// The output base in absolute, normal form. PhotoRec writes its results beside it ("base.1", "base.2", ...), so
/// its parent folder is the task's working folder. Other when it names no folder below another ("/", "x/..").
[[nodiscard]] AppResult<std::filesystem::path> photorec_output_base(const std::filesystem::path& output_base);

/// PhotoRec's command: "/log", "/d", the output base, "/cmd", the target, the partition argument (of the
/// partition and the space to carve); run in the
/// working folder (where PhotoRec leaves photorec.log) with TERM=dumb (and TERMINFO when the program's folder
/// holds usr/share/terminfo), standard output discarded, standard error captured. The target is a device text
/// or a native path, handed over as the absolute image or device path behind it; a partition inside a whole-disk
/// image is carved as its number on that disk. InvalidSource when the target cannot be resolved.
[[nodiscard]] AppResult<platform::ChildCommand> photorec_command(const std::filesystem::path& photorec,
    std::string_view target, const std::filesystem::path& output_base, std::optional<std::uint32_t> partition,
    CarveSpace space);

/// One started PhotoRec: a tracked child whose standard error is drained while it runs.
class PhotorecProcess {
public:
    /// Starts the command as a tracked child; the start error as Io.
    [[nodiscard]] static AppResult<PhotorecProcess> start(const platform::ChildCommand& command);

    PhotorecProcess(PhotorecProcess&& other) noexcept;
    PhotorecProcess& operator=(PhotorecProcess&&) = delete;
    ~PhotorecProcess();

    /// PhotoRec's end when it comes within wait; none while it runs (a failed look counts as running).
    [[nodiscard]] std::optional<platform::ChildExit> poll(std::chrono::milliseconds wait);

    /// Ends the whole group, reaps the child and takes it out of the registry.
    void end();

    /// After its end: takes the child out of the registry; success for exit code 0, otherwise
    /// photorec_exit_error with its error output.
    [[nodiscard]] AppResult<void> outcome(const platform::ChildExit& exit);

    /// What PhotoRec wrote to standard error once it has ended, trimmed; empty when it is not UTF-8.
    [[nodiscard]] std::string error_output();

    platform::ChildGroupKiller killer() const { return m_child.killer(); }

private:
    PhotorecProcess(platform::ChildProcess child, std::unique_ptr<PipeDrain> drain);

    platform::ChildProcess m_child;
    std::unique_ptr<PipeDrain> m_drain; // declared after the child: it stops reading before the pipe closes
    std::uint32_t m_process_id { 0 };
};

/// Other "PhotoRec exited with Some(n): {error output}".
[[nodiscard]] AppError photorec_exit_error(std::int32_t exit_code, std::string_view error_output);

/// Called with the time since the run started.
using ElapsedHook = std::function<void(std::chrono::nanoseconds elapsed)>;

/// One PhotoRec run over target (the image scan's driver). Creates the output base's parent folder (Io), starts
/// PhotoRec (Io) and looks at it every wait_poll: a cancel request ends its group with Cancelled, a passed time
/// limit with Other "PhotoRec timed out"; the hook is called at most once per progress interval. The exit as
/// PhotorecProcess::outcome says.
[[nodiscard]] AppResult<void> run_photorec_image(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, std::optional<std::uint32_t> partition, CarveSpace space,
    std::optional<ToolTimeLimit> limit, const ElapsedHook& hook, const CancelCheck& cancel,
    const PhotorecTiming& timing = {});

/// run_photorec_image with report_deep_search_progress over progress as the hook (none: no hook).
[[nodiscard]] AppResult<void> run_photorec_target(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, std::optional<std::uint32_t> partition, CarveSpace space,
    std::optional<ToolTimeLimit> limit, DeepSearchProgress* progress, const CancelCheck& cancel,
    const PhotorecTiming& timing = {});

} // namespace quillmar::tools
