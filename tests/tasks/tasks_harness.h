// What the task suites run on: a task manager over a recording event sink and a driven clock, its working folders
// in a temporary application-data folder, scan threads run inline unless a test asks for real ones, and recording
// exporters that stand in for the engines and icat.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "support/driven_clock.h"
#include "support/recording_events.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tasks/task_manager.h"

namespace quillmar::testing {

/// Runs each "thread" body on the calling thread before returning.
[[nodiscard]] tasks::ThreadStarter inline_threads();

/// One call of a recording exporter. route: "fat32", "exfat", "ntfs", "icat fat", "icat ntfs", "icat_export_ntfs"
/// or "icat exfat"; source: the letter, device text or image the exporter was to read; temp: the destination's
/// file name (its folder is the job's export folder).
struct ExporterCall {
    std::string route;
    std::string source;
    std::string inode;
    std::string temp;
    std::string folder;
};

/// What a recording exporter does: fail with error, or write content (possibly empty) to its destination.
struct ExporterAnswer {
    std::optional<core::Error> error;
    std::string content { "data" };
};

class RecordingExporters {
public:
    /// Exporters that record each call and then act as behaviour says (by default: write "data").
    [[nodiscard]] tasks::InodeExporters exporters();

    std::function<ExporterAnswer(const ExporterCall& call)> behaviour;
    /// Whether icat can be found ("/usr/bin/icat" when it can).
    bool icat_found { true };

    [[nodiscard]] std::vector<ExporterCall> calls() const;
    /// "{route} {temp}" of each call.
    [[nodiscard]] std::vector<std::string> route_list() const;

private:
    core::Result<void> act(ExporterCall call);

    std::shared_ptr<std::mutex> m_mutex { std::make_shared<std::mutex>() };
    std::vector<ExporterCall> m_calls;
};

class TasksHarness {
public:
    /// options.start_thread defaults to inline_threads(), the clock to clock, the exporters to the recorder's.
    explicit TasksHarness(tasks::TaskManagerOptions options = {});

    /// A task stored as given (status, progress), registered in the scan control.
    std::string add_task(
        const std::string& source = "E:\\", const std::string& status = "pending", double progress = 0.0);
    /// A copy of the stored task.
    foundation::ScanTask task(const std::string& task_id) const;
    /// A task imported as from a scan file with these files (ids 1.. in list order after the root), under task_id
    /// (replacing a task of that id), every copy the files name looked at.
    std::string import_task(const std::string& source, const std::vector<foundation::RecoveredFile>& files,
        const std::string& task_id = "task-1");
    /// The id of the file node at a tree path of the task's index.
    std::int64_t file_id(const std::string& task_id, const std::string& tree_path) const;
    /// Leaves the store's lock poisoned, as a writer unwound by an exception does.
    void poison_store();

    TempDir data;
    ScopedEnv env;
    std::shared_ptr<RecordingEvents> events;
    std::shared_ptr<DrivenClock> clock;
    RecordingExporters recorder;
    tasks::TaskManager manager;
};

/// The text without the isolation marks (U+2068, U+2069) that translations put around their arguments.
[[nodiscard]] std::string without_isolation(std::string_view text);
[[nodiscard]] std::vector<std::string> without_isolation(const std::vector<std::string>& texts);

/// A found file for an imported task.
[[nodiscard]] foundation::RecoveredFile found_file(const std::string& path, std::optional<std::string> inode,
    bool deleted = true, std::optional<std::string> recoverable_path = std::nullopt);

} // namespace quillmar::testing
