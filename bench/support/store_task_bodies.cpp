/*
 * Moves the given store into a new manager and that manager into the returned bodies, which keep
 * the store from then on.
 */
#include "support/store_task_bodies.h"

#include <memory>

#include "support/null_events.h"
#include "tasks/task_manager.h"

namespace quillmar::bench {

commands::ManagerTaskBodies task_bodies_over(index::TaskStore store)
{
    tasks::TaskManager manager(std::make_shared<NullEvents>());
    **manager.store().write() = std::move(store);
    return commands::ManagerTaskBodies(std::move(manager));
}

} // namespace quillmar::bench
