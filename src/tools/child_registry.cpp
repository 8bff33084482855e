// The registry keeps group handles, not bare ids: a handle signals only while its child is unreaped, and owners
// reap only after signalling, so no entry can ever reach a process that reused an id.
#include "tools/child_registry.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace quillmar::tools {

namespace {

// Keeps one process-wide list of started children with the handles that end their groups, guarded
// by a mutex. spawn_tracked_child appends an entry; untrack_child and kill_all_children take
// entries out. kill_all_children only signals, so waiting for a child stays with its owner.
struct Entry {
    std::uint32_t process_id;
    platform::ChildGroupKiller killer;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

core::Result<platform::ChildProcess> spawn_tracked_child(const platform::ChildCommand& command)
{
    platform::ChildProcess child = TRY(platform::ChildProcess::spawn(command));
    // Without this test a negative id would be cast to a large unsigned one.
    if (child.pid() > 0) {
        auto& table = registry();
        std::lock_guard lock(table.mutex);
        table.entries.push_back(Entry { static_cast<std::uint32_t>(child.pid()), child.killer() });
    }
    return child;
}

void untrack_child(std::uint32_t process_id)
{
    if (process_id == 0)
        return;
    auto& table = registry();
    std::lock_guard lock(table.mutex);
    std::erase_if(table.entries, [&](const Entry& entry) { return entry.process_id == process_id; });
}

core::Result<platform::ChildExit> wait_and_untrack(platform::ChildProcess child)
{
    // A negative id becomes 0, which untrack_child ignores.
    const auto process_id = static_cast<std::uint32_t>(std::max(child.pid(), 0));
    auto waited = child.wait_until(platform::ChildClock::time_point::max());
    untrack_child(process_id);
    if (!waited) {
        child.kill_and_reap();
        return core::fail(waited.error());
    }
    // When the wait gives no exit, the child is killed and reaped, and that exit is returned.
    if (!*waited)
        return child.kill_and_reap();
    return **waited;
}

void kill_process_tree(const platform::ChildGroupKiller& killer)
{
    killer.kill();
}

void kill_all_children()
{
    std::vector<Entry> taken;
    {
        auto& table = registry();
        std::lock_guard lock(table.mutex);
        // The swap empties the list under the lock, and the signals go out after its release, so
        // other threads can use the registry meanwhile. A child recorded after the swap is not
        // ended by this call.
        taken.swap(table.entries);
    }
    for (const auto& entry : taken)
        kill_process_tree(entry.killer);
}

std::vector<std::uint32_t> tracked_child_ids()
{
    auto& table = registry();
    std::lock_guard lock(table.mutex);
    std::vector<std::uint32_t> ids;
    ids.reserve(table.entries.size());
    for (const auto& entry : table.entries)
        ids.push_back(entry.process_id);
    return ids;
}

} // namespace quillmar::tools
