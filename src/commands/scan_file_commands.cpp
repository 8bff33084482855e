// Scan file commands over the scan file's build, save and import.
#include "commands/scan_file_commands.h"

#include "commands/scan_file.h"

namespace quillmar::commands {

// Each command works in two stages: prepare decodes any arguments at once and may fail there, and
// the body it returns does the work when run. The bodies refer to the context's tasks and save
// paths, which must outlive them, but own their decoded arguments and their copy of the clock.
PreparedCommand prepare_export_scan_info(const CommandContext& context, const CommandArgs&)
{
    return CommandBody([&tasks = context.tasks, now = context.now]() -> CommandAnswer {
        // The clock is read when the body runs, not when it is prepared, so export_date is the
        // time of the export itself.
        const std::string text = TRY(build_scan_file(tasks, now()));
        return answer_text(text);
    });
}

PreparedCommand prepare_save_scan_to_file(const CommandContext& context, const CommandArgs& args)
{
    std::string file_path = TRY(args.text("filePath"));
    return CommandBody([&tasks = context.tasks, &grants = context.save_paths, now = context.now,
                           file_path = std::move(file_path)]() -> CommandAnswer {
        const std::string saved = TRY(save_scan_file(tasks, grants, file_path, now()));
        return answer_text(saved);
    });
}

PreparedCommand prepare_import_scan_info(const CommandContext& context, const CommandArgs& args)
{
    core::Json scan_data = TRY(args.json("scanData"));
    return CommandBody([&tasks = context.tasks, scan_data = std::move(scan_data)]() -> CommandAnswer {
        const std::uint64_t count = TRY(import_scan_file(tasks, scan_data));
        return answer_unsigned(count);
    });
}

} // namespace quillmar::commands
