// The body of one scan task's thread: the scan run to its end, with whatever escapes it caught and turned into a
// "failed" task, so no failure ends the thread abnormally or the program.
#pragma once

#include <string>

#include "tasks/task_manager.h"

namespace quillmar::tasks {

/// Shows the task "running" from the prepare text, runs the scan, and then: on an error logs "run_task error:
/// {debug form}" and, when the scan left the task "running", sets it "failed" at its progress with the error's
/// display text; on an exception logs "run_task panicked" and sets it "failed" at 0.95 with the translated
/// "recovery-internal-error" (detail: the exception's text, or "recovery-unknown-panic").
void run_task(const TaskManager& manager, const std::string& task_id);

} // namespace quillmar::tasks
