// The task suites' harness.
#include "tasks_harness.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "index/batch_writers.h"
#include "index/folder_pages.h"
#include "support/completed_task.h"

namespace quillmar::testing {

namespace {

// Fills only the members the caller left empty, so a test can replace one of them, such as the
// thread starter, and keep the other defaults. The recorder is taken by reference because the
// exporters it makes point back to it.
tasks::TaskManagerOptions with_defaults(
    tasks::TaskManagerOptions options, std::shared_ptr<DrivenClock> clock, RecordingExporters& recorder)
{
    if (!options.start_thread)
        options.start_thread = inline_threads();
    if (!options.clock)
        options.clock = std::move(clock);
    if (!options.exporters)
        options.exporters = recorder.exporters();
    return options;
}

// The icat entries of the table answer with AppResult while act() answers with core::Result; a
// scripted error therefore reaches the caller of an icat entry wrapped as an io error.
foundation::AppResult<void> as_app_result(core::Result<void> done)
{
    if (!done)
        return core::failure(foundation::AppError::io(done.error()));
    return {};
}

} // namespace

// The starter reports success whatever the body did, and an exception from the body passes
// straight to the code that asked for the thread.
tasks::ThreadStarter inline_threads()
{
    return [](std::function<void()> body) -> core::Result<void> {
        body();
        return {};
    };
}

// Every exporter lambda captures this, so the recorder must stay in place and outlive the table.
// The entries reduce their arguments to one ExporterCall and leave recording and answering to
// act().
tasks::InodeExporters RecordingExporters::exporters()
{
    tasks::InodeExporters table;
    // A mirror, when given, replaces the drive letter as the source. Cluster 5 with size 4096 is
    // recorded as "5:4096".
    table.fat32 = [this](char letter, std::uint32_t cluster, std::uint64_t size, const std::string& destination,
                      const std::optional<std::string>& mirror) -> core::Result<void> {
        const std::string source = mirror ? *mirror : std::string(1, letter);
        return act({ "fat32", source, std::to_string(cluster) + ":" + std::to_string(size), destination, {} });
    };
    table.exfat = [this](const std::string& source, const exfat::ExfatExportRequest& request,
                      const std::string& destination) -> core::Result<void> {
        // A request for clip.mp4 with a valid size of 100 is recorded as "clip.mp4 valid 100",
        // without one as "clip.mp4".
        const std::string asked = request.valid_size
            ? fmt::format("{} valid {}", request.file_name, *request.valid_size)
            : request.file_name;
        return act({ "exfat", source, asked, destination, {} });
    };
    table.ntfs = [this](char letter, std::uint64_t record, const std::string& destination) -> core::Result<void> {
        return act({ "ntfs", std::string(1, letter), std::to_string(record), destination, {} });
    };
    // Looking for icat is not recorded as a call. The flag is read at each lookup, so a test may
    // change it after the table was made.
    table.locate_icat = [this]() -> foundation::AppResult<std::filesystem::path> {
        if (!icat_found)
            return core::failure(foundation::AppError::tool_not_found("Recovery tools not found"));
        return std::filesystem::path("/usr/bin/icat");
    };
    table.icat_to_file = [this](const std::filesystem::path&, const std::string& fs_type, const std::string& device,
                             const std::string& inode, const std::string& destination) {
        return as_app_result(act({ "icat " + fs_type, device, inode, destination, {} }));
    };
    table.icat_to_file_exfat = [this](const std::filesystem::path&, const std::string& device, const std::string& inode,
                                   const std::string& destination) {
        return as_app_result(act({ "icat exfat", device, inode, destination, {} }));
    };
    table.icat_export_ntfs
        = [this](const std::filesystem::path&, char letter, const std::string& inode, const std::string& destination) {
              return as_app_result(act({ "icat_export_ntfs", std::string(1, letter), inode, destination, {} }));
          };
    return table;
}

// On entry call.temp holds the whole destination path. It is split here: "/work/exports/a.tmp"
// becomes temp "a.tmp" and folder "/work/exports". The call is recorded before the answer is
// decided, so failed calls are listed too.
core::Result<void> RecordingExporters::act(ExporterCall call)
{
    const std::filesystem::path destination = call.temp;
    call.temp = destination.filename().string();
    call.folder = destination.parent_path().string();
    std::function<ExporterAnswer(const ExporterCall&)> decide;
    {
        // The lock covers only the recording and the copy of behaviour. The callback runs after
        // its release, so it can itself ask for calls() without locking the same mutex twice.
        std::lock_guard lock(*m_mutex);
        m_calls.push_back(call);
        decide = behaviour;
    }
    const ExporterAnswer answer = decide ? decide(call) : ExporterAnswer {};
    // A scripted error returns before the destination is opened, so no file is created and an
    // existing one keeps its content.
    if (answer.error)
        return core::fail(*answer.error);
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written out before the caller goes on. Empty content still leaves an empty file.
    std::ofstream(destination, std::ios::binary | std::ios::trunc) << answer.content;
    return {};
}

std::vector<ExporterCall> RecordingExporters::calls() const
{
    std::lock_guard lock(*m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingExporters::route_list() const
{
    std::vector<std::string> routes;
    for (const ExporterCall& call : calls())
        routes.push_back(call.route + " " + call.temp);
    return routes;
}

// The manager is declared last, so events, clock and recorder exist when it is built, and it is
// destroyed before the recorder its exporters point to.
TasksHarness::TasksHarness(tasks::TaskManagerOptions options)
    : events(std::make_shared<RecordingEvents>())
    , clock(std::make_shared<DrivenClock>())
    , manager(events, with_defaults(std::move(options), clock, recorder))
{
    // This runs after the manager was constructed, so the temporary folder applies to paths
    // resolved from here on.
    env.set("XDG_DATA_HOME", data.path());
}

// Needs a store that is not poisoned. Status and progress are written over the new task under the
// same write guard, so no reader sees it half set up; the stored pointer is good only while that
// guard is held.
std::string TasksHarness::add_task(const std::string& source, const std::string& status, double progress)
{
    auto guard = manager.store().write();
    auto task = (*guard)->create_task("test", "quick", "volume", source);
    foundation::ScanTask* stored = (*guard)->find_task_mut(task->id).value();
    stored->status = status;
    stored->progress = progress;
    manager.scan_control().register_scan_control(task->id);
    return task->id;
}

foundation::ScanTask TasksHarness::task(const std::string& task_id) const
{
    auto guard = manager.store().read();
    if (!guard)
        throw std::runtime_error("store poisoned");
    return (*guard)->find_task(task_id).value();
}

// Goes straight to the index function rather than through import_scan_into_store(). A failed
// import throws with the formatted error, which ends the test at its cause.
std::string TasksHarness::import_task(
    const std::string& source, const std::vector<foundation::RecoveredFile>& files, const std::string& task_id)
{
    auto guard = manager.store().write();
    const auto imported = index::import_scan_tasks(
        **guard, core::TaskId::parse(task_id).value(), testing::completed_task(task_id, "imported", source), files);
    if (!imported)
        throw std::runtime_error("import failed: " + foundation::fmt_app_error(imported.error()));
    return task_id;
}

// Compares the name field exactly and takes the first match in list order, so files that share a
// name cannot be told apart here.
std::int64_t TasksHarness::file_id(const std::string& task_id, const std::string& name) const
{
    auto guard = manager.store().read();
    const auto files = index::list_task_files(**guard, task_id).value();
    for (const foundation::RecoveredFile& file : files) {
        if (file.name == name)
            return file.id;
    }
    throw std::runtime_error("no file named " + name);
}

void TasksHarness::poison_store()
{
    try {
        // The guard must be a named local: it is still held when the exception is thrown, and its
        // destruction during unwinding is what poisons the lock.
        auto guard = manager.store().write();
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
}

std::string without_isolation(std::string_view text)
{
    std::string plain(text);
    for (const std::string_view mark : { "\u2068", "\u2069" }) {
        // The search goes on from the place of the erasure, not behind it, so two marks in a row
        // are both removed.
        for (std::size_t at = plain.find(mark); at != std::string::npos; at = plain.find(mark, at))
            plain.erase(at, mark.size());
    }
    return plain;
}

std::vector<std::string> without_isolation(const std::vector<std::string>& texts)
{
    std::vector<std::string> plain;
    for (const std::string& text : texts)
        plain.push_back(without_isolation(text));
    return plain;
}

foundation::RecoveredFile found_file(const std::string& path, std::optional<std::string> inode, bool deleted,
    std::optional<std::string> recoverable_path)
{
    foundation::RecoveredFile file;
    file.path = path;
    // "docs/a.txt" gives the name "a.txt"; a path without a slash is its own name.
    const std::size_t slash = path.rfind('/');
    file.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Also the length of the "data" that a recording exporter writes by default.
    file.size = 4;
    file.category = "other";
    file.deleted = deleted;
    file.inode = std::move(inode);
    file.recoverable_path = std::move(recoverable_path);
    return file;
}

} // namespace quillmar::testing
