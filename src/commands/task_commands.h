// The commands that forward to the task manager's task and recovery bodies.
#pragma once

#include "commands/command_table.h"

namespace quillmar::commands {

// Entry points for the task and recovery commands, all of one shape: the arguments are checked at
// once, and the result is either a body to run later or the argument failure. No task or job is
// touched before that body runs.
[[nodiscard]] PreparedCommand prepare_list_tasks(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_start_scan(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_pause_task(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_resume_task(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_cancel_task(const CommandContext& context, const CommandArgs& args);
// The job id its body answers is the jobId that the three job commands below expect.
[[nodiscard]] PreparedCommand prepare_start_recover_files(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_recover_files(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_pause_recover_job(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_resume_recover_job(const CommandContext& context, const CommandArgs& args);
[[nodiscard]] PreparedCommand prepare_cancel_recover_job(const CommandContext& context, const CommandArgs& args);

} // namespace quillmar::commands
