// Scan transcripts.
#include "support/ntfs_scan_transcript.h"

#include <regex>

#include <fmt/format.h>

namespace quillmar::testing {

namespace {

// "... block245/245 thread8 1644ms Complete": the worker count follows the machine, the duration the run.
std::string masked_note(const std::string& note)
{
    // The pattern takes in the blanks around the pair and the replacement puts them back. A note
    // without the pair passes unchanged.
    static const std::regex varying(R"( thread\d+ \d+ms )");
    return std::regex_replace(note, varying, " thread? ?ms ");
}

} // namespace

std::string ntfs_scan_transcript(const std::vector<std::string>& progress, const ntfs::FolderScanOutput& output)
{
    std::string text;
    for (const std::string& line : progress)
        text += fmt::format("progress {}\n", line);
    text += fmt::format("text {}\n", output.text);
    text += fmt::format("note {}\n", output.note ? masked_note(*output.note) : std::string("-none-"));
    // Items keep the scan's order and are not sorted, so two runs that differ only in order give
    // different transcripts. A folder without a time reads like "item - 42 0 5 Docs (folder)".
    for (const ntfs::DeletedEntry& item : output.items) {
        text += fmt::format("item {} {} {} {} {}{}\n", item.time ? fmt::format("{}", *item.time) : std::string("-"),
            item.frn, item.size, item.parent_frn, item.path, item.is_folder ? " (folder)" : "");
    }
    return text;
}

} // namespace quillmar::testing
