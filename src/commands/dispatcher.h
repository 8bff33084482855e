// The dispatcher every page call goes through: it matches the name in the command table, decodes the arguments
// and runs the command on the main thread (synchronous rows) or on the blocking pool (asynchronous rows), then
// answers the call once. It keeps no state, takes no lock and writes nothing of its own but its rejection texts.
#pragma once

#include "commands/blocking_pool.h"
#include "commands/call.h"
#include "commands/command_context.h"

namespace quillmar::commands {

class Dispatcher {
public:
    /// The context and the pool must outlive every call the dispatcher starts.
    Dispatcher(CommandContext context, BlockingPool& pool)
        : m_context(std::move(context))
        , m_pool(pool)
    {
    }

    /// Called on the main thread, one call at a time. False for a name outside the table: nothing ran and the
    /// call is the shell's to reject (unknown_command_text). True once a synchronous command has answered or an
    /// asynchronous one has been handed to the pool (or rejected for its arguments).
    [[nodiscard]] bool invoke_handler(Call call);

private:
    CommandContext m_context;
    BlockingPool& m_pool;
};

} // namespace quillmar::commands
