// The scan suites' harness.
#include "scan_harness.h"

#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>

#include "index/tree_path.h"
#include "platform/process_info.h"
#include "scan/friendly_text.h"
#include "scan/scan_events.h"

namespace quillmar::testing {

// Both clocks are members, and the argument picks which one the context refers to. The cast gives
// the two arms of the conditional a common type. The context is declared last in the class, so
// everything it refers to is built before it.
ScanHarness::ScanHarness(ClockKind clock)
    : context { events, store, control,
        clock == ClockKind::Driven ? static_cast<const scan::ScanClock&>(driven_clock) : steady_clock,
        scan::default_scan_routes() }
{
}

// Registers the task with the control as well, so that its flags and last fraction can be used at
// once. The guard is used unchecked, so call this before poison_store().
std::string ScanHarness::create_task(const std::string& mode, const std::string& source_type, const std::string& source)
{
    auto guard = store.write();
    const auto task = (*guard)->create_task("test", mode, source_type, source);
    control.register_scan_control(task->id);
    return task->id;
}

foundation::ScanTask ScanHarness::task(const std::string& task_id)
{
    auto guard = store.read();
    if (!guard)
        throw std::runtime_error("store poisoned");
    return (*guard)->find_task(task_id).value();
}

// Sends no event and leaves the control untouched, so a test can put the store and the control in
// different states.
void ScanHarness::store_status(const std::string& task_id, index::TaskStatus status, double progress)
{
    auto guard = store.write();
    (void)(*guard)->update_task_in_store(task_id, status, progress, std::nullopt);
}

namespace {

// A node holds its texts as offsets into the index's pool. They are copied out here, so the result
// outlives the store guard; an offset without a text becomes an empty string.
FoundNode found_node(const index::TaskIndex& index, const index::IndexNode& node)
{
    auto text = [&](std::uint32_t at) { return index.pool().string_at(at).value_or(""); };
    return FoundNode { text(node.name), node.size, node.is_deleted(), node.is_folder(), text(node.inode),
        text(node.recoverable_path), text(node.tree_path), text(node.category) };
}

} // namespace

ElevatedAs::ElevatedAs(bool elevated)
{
    platform::set_process_elevated_override(elevated);
}

// Clears the override instead of restoring an earlier one, so the lifetimes of two such objects
// must not overlap.
ElevatedAs::~ElevatedAs()
{
    platform::set_process_elevated_override(std::nullopt);
}

std::optional<FoundNode> ScanHarness::node_at(const std::string& task_id, const std::string& tree_path)
{
    auto guard = store.read();
    const index::TaskIndex& index = *(*guard)->find_task_index(task_id).value();
    // The lookup has two steps: the path's text must be in the pool, and a node must sit at that
    // text's offset. Failing either gives none.
    const auto offset = index.pool().find(index::normalize_tree_path(tree_path));
    const auto id = offset ? index.node_at_path(*offset) : std::nullopt;
    if (!id)
        return std::nullopt;
    return found_node(index, *index.node(*id));
}

std::vector<FoundNode> ScanHarness::file_nodes(const std::string& task_id)
{
    auto guard = store.read();
    const index::TaskIndex& index = *(*guard)->find_task_index(task_id).value();
    std::vector<FoundNode> nodes;
    for (const std::uint32_t id : index.files())
        nodes.push_back(found_node(index, *index.node(id)));
    return nodes;
}

void ScanHarness::expect_texts_in_order(const std::vector<ExpectedText>& expected)
{
    const auto sent = events.named("scan-progress");
    // The position carries over from one expectation to the next. With a, x, b sent, expecting a
    // and b skips x, while expecting b and a fails; a text expected twice needs two events.
    std::size_t next = 0;
    for (const ExpectedText& want : expected) {
        const std::string text = scan::friendly_progress_text(want.text);
        SCOPED_TRACE(text);
        while (next < sent.size() && sent[next].payload.at("message") != text)
            ++next;
        ASSERT_LT(next, sent.size()) << "missing or out of order";
        EXPECT_NEAR(sent[next].payload.at("progress").get<double>(), want.fraction, 1e-9);
        ++next;
    }
}

std::vector<FoundNode> ScanHarness::nodes(const std::string& task_id)
{
    auto guard = store.read();
    const index::TaskIndex& index = *(*guard)->find_task_index(task_id).value();
    std::vector<FoundNode> nodes;
    // Relies on node ids starting at 1 and running without gaps, as the first id without a node
    // ends the walk.
    for (std::uint32_t id = 1; index.node(id) != nullptr; ++id)
        nodes.push_back(found_node(index, *index.node(id)));
    return nodes;
}

std::vector<std::string> ScanHarness::file_paths(const std::string& task_id)
{
    auto guard = store.read();
    const index::TaskIndex& index = *(*guard)->find_task_index(task_id).value();
    std::vector<std::string> paths;
    for (const std::uint32_t id : index.files())
        paths.push_back(index.pool().string_at(index.node(id)->tree_path).value_or(""));
    return paths;
}

void ScanHarness::poison_store()
{
    try {
        auto guard = store.write();
        // Thrown while the guard is alive, so that unwinding passes through it; the exception is
        // then swallowed and only the poisoned lock remains.
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
}

// A failure the body returns is passed on without touching the status; only exceptions set it to
// failed. The write waits for the store, so a busy lock can't lose the final status.
foundation::AppResult<void> run_guarded(
    scan::ScanContext& context, const std::string& task_id, const std::function<foundation::AppResult<void>()>& body)
{
    auto fail = [&](const std::string& detail) {
        scan::set_task_status(
            context, task_id, index::TaskStatus::Failed, 0.95, "internal error: " + detail, scan::StatusWrite::Wait);
        return foundation::AppResult<void>(core::failure(foundation::AppError::other(detail)));
    };
    try {
        return body();
    } catch (const std::exception& fault) {
        return fail(fault.what());
    } catch (...) {
        return fail("unknown fault");
    }
}

ScriptedNtfsEngine::ScriptedNtfsEngine()
    : m_state(std::make_shared<State>())
{
}

scan::NtfsDeletedScan ScriptedNtfsEngine::route() const
{
    // Captures the shared state, not the engine, so the route stays usable after the engine is
    // gone. It keeps the sender and returns at once, leaving the channel open until finish().
    return [state = m_state](ntfs::NtfsScanSender sender, std::string root, std::chrono::nanoseconds limit, bool deep) {
        std::lock_guard lock(state->mutex);
        state->sender = std::move(sender);
        state->calls.push_back({ std::move(root), limit, deep });
        state->changed.notify_all();
    };
}

void ScriptedNtfsEngine::send(ntfs::NtfsScanMessage message)
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_state->sender.has_value(); }))
        throw std::runtime_error("the NTFS scan worker never started");
    (void)m_state->sender->send(std::move(message));
}

void ScriptedNtfsEngine::finish()
{
    std::unique_lock lock(m_state->mutex);
    // Waits for the worker first, since a reset before it started would leave its later sender in
    // place. Unlike send(), a timeout here doesn't throw.
    m_state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_state->sender.has_value(); });
    m_state->sender.reset();
}

std::vector<ScriptedNtfsEngine::Call> ScriptedNtfsEngine::calls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

ntfs::FolderScanOutput deleted_output(const std::vector<std::string>& paths, std::string text)
{
    ntfs::FolderScanOutput output;
    std::uint64_t record = 100;
    for (const std::string& path : paths)
        output.items.push_back(index::DeletedEntry { std::nullopt, path, record++, 10, 5 });
    output.text = std::move(text);
    return output;
}

} // namespace quillmar::testing
