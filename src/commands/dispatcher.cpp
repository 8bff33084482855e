// Dispatch: lookup, decoding, and running on the main thread or the pool.
#include "commands/dispatcher.h"

#include <exception>

#include "commands/bridge_texts.h"
#include "commands/command_table.h"

namespace quillmar::commands {

namespace {

// A body that throws has failed as a job: the call is answered with the job's failure text and the program goes
// on (a throw under the task store's write lock has poisoned it meanwhile).
CommandAnswer run_body(const CommandBody& body, CommandKind kind)
{
    std::string failure;
    try {
        return body();
    } catch (const std::exception& error) {
        failure = failed_job_text(error.what());
    } catch (...) {
        failure = failed_job_text({});
    }
    if (kind == CommandKind::Dialog)
        failure = dialog_thread_error_text(failure);
    return core::failure(std::move(failure));
}

void answer(Responder& responder, CommandAnswer answer)
{
    if (answer)
        responder.resolve(std::move(*answer));
    else
        responder.reject(std::move(answer.error()));
}

} // namespace

bool Dispatcher::invoke_handler(Call call)
{
    const CommandRow* row = find_command(call.name);
    if (row == nullptr)
        return false;
    const CommandArgs args(row->name, call.arguments);
    PreparedCommand prepared = row->prepare(m_context, args);
    if (!prepared) {
        call.responder->reject(std::move(prepared.error()));
        return true;
    }
    if (row->kind == CommandKind::Main) {
        answer(*call.responder, run_body(*prepared, row->kind));
        return true;
    }
    const CommandKind kind = row->kind;
    auto responder = call.responder;
    const bool queued
        = m_pool.submit([body = std::move(*prepared), kind, responder] { answer(*responder, run_body(body, kind)); });
    if (!queued)
        responder->reject(failed_job_text("no thread is free to run it"));
    return true;
}

} // namespace quillmar::commands
