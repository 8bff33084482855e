// Preview and hex view commands.
#include "commands/file_commands.h"

#include "commands/file_preview.h"
#include "commands/hex_view.h"
#include "foundation/page_results.h"

namespace quillmar::commands {

// Works in two stages: the arguments are decoded during the prepare call, and the returned body
// does the file work when it is run. A failed TRY returns before a body exists, so a bad argument
// never touches the store.
PreparedCommand prepare_preview_file(const CommandContext& context, const CommandArgs& args)
{
    std::string task_id = TRY(args.text("taskId"));
    const std::int64_t file_id = TRY(args.int64("fileId"));
    // The id is moved into the body because args may be gone when it runs; tasks and exporters are
    // held by reference and must outlive it.
    return CommandBody([&tasks = context.tasks, &exporters = context.preview_exporters, task_id = std::move(task_id),
                           file_id]() -> CommandAnswer {
        auto payload = build_file_preview(tasks.store(), exporters, task_id, file_id);
        if (!payload)
            return reject_app_error(payload.error());
        return foundation::serialize_preview_payload(*payload);
    });
}

PreparedCommand prepare_read_file_hex(const CommandContext& context, const CommandArgs& args)
{
    std::string path = TRY(args.text("path"));
    const std::uint64_t offset = TRY(args.uint64("offset"));
    const std::uint32_t length = TRY(args.uint32("length"));
    return CommandBody([&tasks = context.tasks, path = std::move(path), offset, length]() -> CommandAnswer {
        // An error from the hex reader leaves through TRY unchanged, unlike the preview's
        // AppError, which reject_app_error converts first.
        const std::vector<std::string> lines = TRY(read_file_hex(tasks.store(), path, offset, length));
        return answer_array(lines, [](core::JsonWriter& out, const std::string& line) { out.string(line); });
    });
}

} // namespace quillmar::commands
