// The 37 commands the page can call, in one table: each command's exact name, where it runs and how its arguments
// are decoded into the body that answers it. Adding a command is one row here and its prepare function.
#pragma once

#include <span>
#include <string_view>

#include "commands/command_answer.h"
#include "commands/command_args.h"
#include "commands/command_context.h"

namespace quillmar::commands {

enum class CommandKind {
    Main, ///< runs inside the dispatch call on the main thread; later calls wait for it
    Pool, ///< runs on the blocking pool; answers arrive in the order the work ends
    Dialog, ///< as Pool, with "Dialog thread error: " before the text of a failed job
};

/// Decodes the call's arguments in the table's order, stopping at the first failure, into the body to run.
using PrepareCommand = PreparedCommand (*)(const CommandContext& context, const CommandArgs& args);

struct CommandRow {
    std::string_view name;
    CommandKind kind;
    PrepareCommand prepare;
};

/// Every row, in the table's order.
[[nodiscard]] std::span<const CommandRow> command_table();

/// The row whose name equals name byte for byte (no case folding, trimming, prefix or alias), or null. Branches on
/// the length first: a name shorter than 10, longer than 25 or of 23 bytes is compared with nothing.
[[nodiscard]] const CommandRow* find_command(std::string_view name);

} // namespace quillmar::commands
