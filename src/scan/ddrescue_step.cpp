// The ddrescue imaging step.
#include "scan/ddrescue_step.h"

#include <filesystem>

#include "foundation/tool_config_file.h"
#include "scan/image_scans.h"
#include "scan/scan_events.h"
#include "scan/scan_summary.h"
#include "scan/scan_tools.h"
#include "scan/task_progress.h"
#include "tools/ddrescue_runner.h"

namespace quillmar::scan {

// Copies a disk into an image with ddrescue and passes that image to the PhotoRec image scan. The
// steps run in order, and each one that cannot go on sends a progress text and returns, so the
// caller sees no error. Texts before the copy use fraction 0.88, those after it 0.95.
void make_ddrescue_image(ScanContext& context, const std::string& task_id, const std::string& device)
{
    const auto send = [&](double fraction, const std::string& text) {
        emit_scan_progress(context, task_id, fraction, text, Persist::Yes);
    };
    const auto ddrescue = find_ddrescue(foundation::effective_tool_config());
    if (!ddrescue) {
        send(0.88, "ddrescue not found, skipping bad-sector recovery");
        return;
    }
    const auto work_folder = task_work_folder(task_id);
    if (!work_folder) {
        send(0.88, devices::format_msg("ddrescueSkipped", { foundation::fmt_app_error(work_folder.error()) }));
        return;
    }
    const std::filesystem::path& folder = *work_folder;
    const std::filesystem::path image = folder / "ddrescue_partial.img";
    const std::filesystem::path map = folder / "ddrescue_partial.map";
    // Both files must be there for the step to be skipped; an image without its map is run again.
    // The error_code overloads make a failed lookup count as absent instead of throwing.
    std::error_code error;
    if (std::filesystem::exists(image, error) && std::filesystem::exists(map, error)) {
        send(0.88, "ddrescue image already exists, skipping");
        return;
    }
    send(0.88, "Creating read-only disk image via ddrescue (bad-sector tolerant)...");
    tools::DdrescueRunner runner;
    runner.executable = *ddrescue;
    // Captures by reference, so the runner must not outlive this call's context and task_id.
    runner.cancel = [&] { return context.control.is_cancelled(task_id); };
    TaskProgress progress(context, task_id, Persist::Yes);
    const auto imaged = tools::run_ddrescue(runner, device, image, map, folder, progress);
    if (!imaged) {
        send(0.95, devices::format_msg("ddrescueSkipped", { foundation::fmt_app_error(imaged.error()) }));
        return;
    }
    send(0.95, "ddrescue image created, scanning recovered data...");
    (void)scan_image_with_photorec(context, task_id, image.string());
}

} // namespace quillmar::scan
