/*
 * Passes each call to the dispatcher and answers those it does not take, so that no unknown
 * command leaves its caller waiting.
 */
#include "app/program.h"

#include "commands/bridge_texts.h"

namespace quillmar::app {

Program::Program(tasks::TaskManager manager, commands::DialogProvider& dialogs, commands::AppUpdates& updates)
    : m_bodies(std::move(manager))
    , m_dispatcher(commands::CommandContext { m_bodies, dialogs, updates, m_exporters, m_save_paths }, m_pool)
{
}

void Program::handle_call(commands::Call call)
{
    dispatch_or_reject(m_dispatcher, std::move(call));
}

void dispatch_or_reject(commands::Dispatcher& dispatcher, commands::Call call)
{
    // Both are copied out first, because the call is moved away before a rejection can need them.
    auto responder = call.responder;
    auto name = call.name;
    if (!dispatcher.invoke_handler(std::move(call)))
        responder->reject(commands::unknown_command_text(name));
}

} // namespace quillmar::app
