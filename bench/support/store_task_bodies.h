// The program's task bodies over a task store the benchmark built: a task manager that drops its events holds it.
#pragma once

#include "commands/manager_task_bodies.h"
#include "index/task_store.h"

namespace quillmar::bench {

[[nodiscard]] commands::ManagerTaskBodies task_bodies_over(index::TaskStore store);

} // namespace quillmar::bench
