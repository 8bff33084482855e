// What the scan suites run on: a store, a control, a recording event sink and a clock made into a scan context;
// the guard the scan thread will have; and an NTFS engine whose messages a test schedules on the driven clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/app_error.h"
#include "index/task_store.h"
#include "ntfs/scan_messages.h"
#include "scan/scan_context.h"
#include "support/driven_clock.h"
#include "support/recording_events.h"

namespace quillmar::testing {

enum class ClockKind { Driven, Steady };

/// A node of a task's index with its texts.
struct FoundNode {
    std::string name;
    std::uint64_t size { 0 };
    bool deleted { false };
    bool folder { false };
    std::string inode;
    std::string recoverable_path;
    std::string tree_path;
    std::string category;
};

/// A progress text a test expects and the fraction the page sees it at.
struct ExpectedText {
    std::string text; ///< as the scan hands it over; compared after the friendly rewording
    double fraction;
};

/// Makes process_is_elevated answer as given while it lives.
class ElevatedAs {
public:
    explicit ElevatedAs(bool elevated);
    ~ElevatedAs();
    ElevatedAs(const ElevatedAs&) = delete;
    ElevatedAs& operator=(const ElevatedAs&) = delete;
};

class ScanHarness {
public:
    explicit ScanHarness(ClockKind clock = ClockKind::Driven);

    /// A new task in the store ("pending", progress 0), registered in the control.
    std::string create_task(const std::string& mode = "quick", const std::string& source_type = "volume",
        const std::string& source = "E:\\");
    /// A copy of the stored task.
    foundation::ScanTask task(const std::string& task_id);
    /// Sets the stored status and progress directly.
    void store_status(const std::string& task_id, index::TaskStatus status, double progress);
    /// The node at a tree path of the task's index, or none.
    std::optional<FoundNode> node_at(const std::string& task_id, const std::string& tree_path);
    /// The tree paths of the task's file nodes, in creation order.
    std::vector<std::string> file_paths(const std::string& task_id);
    /// The task's file nodes, in creation order.
    std::vector<FoundNode> file_nodes(const std::string& task_id);
    /// Every node of the task's index, folders among them, in creation order.
    std::vector<FoundNode> nodes(const std::string& task_id);
    /// The texts come in this order with these fractions in the "scan-progress" events; other texts may lie between.
    void expect_texts_in_order(const std::vector<ExpectedText>& expected);
    /// Leaves the store's lock poisoned, as a writer unwound by an exception does.
    void poison_store();

    RecordingEvents events;
    scan::TaskStoreLock store;
    scan::ScanControl control;
    DrivenClock driven_clock;
    scan::SteadyScanClock steady_clock;
    scan::ScanContext context;
};

/// The scan thread's guard, as the task manager will run it: a ScanFault or any other exception leaving the body
/// ends the task "failed" at 0.95 with the fault's text.
foundation::AppResult<void> run_guarded(
    scan::ScanContext& context, const std::string& task_id, const std::function<foundation::AppResult<void>()>& body);

/// An NTFS volume scan route whose worker only hands its sender over; the test sends the engine's messages, as a
/// rule from actions on the driven clock, and ends the channel with finish().
class ScriptedNtfsEngine {
public:
    struct Call {
        std::string root;
        std::chrono::nanoseconds time_limit;
        bool deep;
    };

    ScriptedNtfsEngine();
    [[nodiscard]] scan::NtfsDeletedScan route() const;

    /// Sends on the current call's channel, waiting (up to 5 s) for its worker to have started.
    void send(ntfs::NtfsScanMessage message);
    void send_progress(const std::string& text) { send(ntfs::NtfsProgress { text }); }
    /// Drops the current call's sender, so its channel ends; the next call gets a fresh one.
    void finish();
    [[nodiscard]] std::vector<Call> calls() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<ntfs::NtfsScanSender> sender;
        std::vector<Call> calls;
    };
    std::shared_ptr<State> m_state;
};

/// The engine's output of the given deleted paths, record numbers from 100 on, sizes 10 each.
[[nodiscard]] ntfs::FolderScanOutput deleted_output(const std::vector<std::string>& paths, std::string text = {});

} // namespace quillmar::testing
