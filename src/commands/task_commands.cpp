// Task and recovery commands: decode, call one body, encode its answer.
#include "commands/task_commands.h"

#include "foundation/recover_records.h"
#include "foundation/scan_requests.h"
#include "foundation/scan_task.h"

namespace quillmar::commands {

namespace {

// Decodes arguments up front, so bad ones are reported before a body exists, and returns a closure
// that calls TaskBodies and encodes the answer. The closures refer to context.tasks, which must
// outlive them, and own the ids and requests they pass on. Errors of the task calls go through
// reject_app_error; the recovery calls report none, so their bodies answer directly.
CommandAnswer answer_done(const AppResult<void>& result)
{
    if (!result)
        return reject_app_error(result.error());
    return answer_null();
}

// The task bodies that take one task id and answer nothing.
using TaskStep = AppResult<void> (TaskBodies::*)(const std::string&);

// Serves pause, resume and cancel alike. Calling through the member pointer is still a virtual
// call, so the implementation behind the TaskBodies reference is the one that runs.
PreparedCommand prepare_task_step(const CommandContext& context, const CommandArgs& args, TaskStep step)
{
    std::string task_id = TRY(args.text("taskId"));
    return CommandBody(
        [&tasks = context.tasks, step, task_id = std::move(task_id)] { return answer_done((tasks.*step)(task_id)); });
}

} // namespace

PreparedCommand prepare_list_tasks(const CommandContext& context, const CommandArgs&)
{
    return CommandBody([&tasks = context.tasks]() -> CommandAnswer {
        auto listed = tasks.list_tasks();
        if (!listed)
            return reject_app_error(listed.error());
        return answer_array(*listed, foundation::serialize_scan_task);
    });
}

PreparedCommand prepare_start_scan(const CommandContext& context, const CommandArgs& args)
{
    foundation::StartScanRequest request = TRY(args.record("request", &foundation::deserialize_start_scan_request));
    // The closure is mutable so that it can move its captured request into the call instead of
    // copying it. That spends the request: a second run of the same body would pass on a
    // moved-from one.
    return CommandBody([&tasks = context.tasks, request = std::move(request)]() mutable -> CommandAnswer {
        auto id = tasks.start_scan(std::move(request));
        if (!id)
            return reject_app_error(id.error());
        return answer_text(*id);
    });
}

PreparedCommand prepare_pause_task(const CommandContext& context, const CommandArgs& args)
{
    return prepare_task_step(context, args, &TaskBodies::pause_task);
}

PreparedCommand prepare_resume_task(const CommandContext& context, const CommandArgs& args)
{
    return prepare_task_step(context, args, &TaskBodies::resume_task);
}

PreparedCommand prepare_cancel_task(const CommandContext& context, const CommandArgs& args)
{
    return prepare_task_step(context, args, &TaskBodies::cancel_task);
}

// The body answers with the job id while the recovery goes on in its own thread. The pause, resume
// and cancel job commands take that id as jobId.
PreparedCommand prepare_start_recover_files(const CommandContext& context, const CommandArgs& args)
{
    foundation::RecoverRequest request = TRY(args.record("request", &foundation::deserialize_recover_request));
    return CommandBody([&tasks = context.tasks, request = std::move(request)]() mutable {
        return answer_text(tasks.start_recover_files(std::move(request)));
    });
}

// The body returns only when the recovery is over, so it occupies the thread it runs on for that
// long. The summary is already serialized to text and becomes the answer without another encoding
// step.
PreparedCommand prepare_recover_files(const CommandContext& context, const CommandArgs& args)
{
    foundation::RecoverRequest request = TRY(args.record("request", &foundation::deserialize_recover_request));
    return CommandBody([&tasks = context.tasks, request = std::move(request)]() mutable -> CommandAnswer {
        return foundation::serialize_recover_summary_text(tasks.recover_files(std::move(request)));
    });
}

// The flag call reports nothing back, so the answer is null even when no running job has this id,
// and the caller cannot tell the two cases apart.
PreparedCommand prepare_pause_recover_job(const CommandContext& context, const CommandArgs& args)
{
    std::string job_id = TRY(args.text("jobId"));
    return CommandBody([&tasks = context.tasks, job_id = std::move(job_id)] {
        tasks.set_recover_paused(job_id, true);
        return answer_null();
    });
}

PreparedCommand prepare_resume_recover_job(const CommandContext& context, const CommandArgs& args)
{
    std::string job_id = TRY(args.text("jobId"));
    return CommandBody([&tasks = context.tasks, job_id = std::move(job_id)] {
        tasks.set_recover_paused(job_id, false);
        return answer_null();
    });
}

PreparedCommand prepare_cancel_recover_job(const CommandContext& context, const CommandArgs& args)
{
    std::string job_id = TRY(args.text("jobId"));
    return CommandBody([&tasks = context.tasks, job_id = std::move(job_id)] {
        // Cancelled first, then unpaused, so a paused job wakes up to find its cancellation.
        tasks.cancel_recover_flag(job_id);
        tasks.set_recover_paused(job_id, false);
        return answer_null();
    });
}

} // namespace quillmar::commands
