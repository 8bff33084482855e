// The live-file walk, on an explicit stack of open listings.
#include "devices/live_files.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/folder_listing.h"

namespace quillmar::devices {

namespace {

// Lists the files below a folder with one shared walk. The public functions differ in whether
// system folders are skipped and in the report callback they pass. The walk calls that callback
// with its running count, and the live_progress functions thin the calls out further before
// anything reaches the sink. Paths are kept in two forms side by side: the root's own form for
// results and system checks, the native form for reading the disk.
constexpr std::array<std::string_view, 5> system_needles { "\\WINDOWS\\WINSXS", "\\WINDOWS\\SYSTEM32\\",
    "\\$RECYCLE.BIN", "\\SYSTEM VOLUME INFORMATION", "\\PROGRAMDATA\\MICROSOFT\\WINDOWS\\WER" };
// Must divide emit_every, because should_emit sees only the counts reported. With 300 here, only
// multiples of 6000 would pass both tests.
constexpr std::uint64_t report_every = 200;
constexpr std::uint64_t emit_every = 2000;

// A folder being walked: its whole listing, read at once, and the index of the next entry to
// handle.
struct Level {
    std::string shown; // the folder in the root's form
    std::string native;
    std::vector<platform::ListedEntry> entries;
    std::size_t next { 0 };
};

// The slash is not doubled: "/" and "a" give "/a". An empty base also gets a leading slash.
std::string join(std::string_view base, std::string_view name, bool windows_form)
{
    if (windows_form)
        return core::path_join(base, name);
    std::string joined(base);
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += name;
    return joined;
}

// Whether the walk leaves out the folders the system keeps for itself.
enum class SystemFolders { Skip, Enter };

std::vector<std::string> walk(
    std::string_view root, SystemFolders system_folders, const std::function<void(std::uint64_t)>& report)
{
    const bool skip_system = system_folders == SystemFolders::Skip;
    const bool windows_form = core::drive_letter_of(root).has_value();
    const auto table = platform::current_drive_table();
    auto native_root = platform::windows_path_to_native(root, *table);
    if (!native_root)
        return {};
    auto root_entry = platform::describe_entry(*native_root);
    if (!root_entry || root_entry->kind != platform::EntryKind::Folder || (skip_system && is_system_path(root)))
        return {};

    std::vector<std::string> files;
    std::uint64_t count = 0;
    // Folders already entered, by (device, inode): a bind mount of a folder inside itself is met only once.
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered { { root_entry->device_id, root_entry->inode } };
    std::vector<Level> stack;
    if (auto entries = platform::list_folder_entries(*native_root))
        stack.push_back(Level { std::string(root), *native_root, std::move(*entries), 0 });

    while (!stack.empty()) {
        // This reference must not be used after a push_back below, which may move the stack's
        // elements.
        Level& level = stack.back();
        if (level.next >= level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // The index steps on before the entry is handled, so the parent continues with the next
        // entry once a subfolder's level is popped.
        const platform::ListedEntry entry = level.entries[level.next++];
        // In a drive path a backslash separates components, so a name holding one would name another file there.
        if (windows_form && entry.name.find('\\') != std::string::npos)
            continue;
        const std::string shown = join(level.shown, entry.name, windows_form);
        const std::string native = join(level.native, entry.name, false);
        if (entry.kind == platform::EntryKind::Folder) {
            // The insert both tests and records, and it runs last, so a folder turned down by the
            // first two tests is not marked as entered.
            if ((skip_system && is_system_path(shown)) || entry.device_id != root_entry->device_id
                || !entered.insert({ entry.device_id, entry.inode }).second)
                continue;
            if (auto entries = platform::list_folder_entries(native))
                stack.push_back(Level { shown, native, std::move(*entries), 0 });
            continue;
        }
        // Links are never followed; sockets, pipes and device nodes hold no file content to recover.
        if (entry.kind != platform::EntryKind::File || (skip_system && is_system_path(shown)))
            continue;
        ++count;
        if (count % report_every == 0)
            report(count);
        files.push_back(shown);
    }
    // Also runs for a folder without files; should_emit turns that 0 down.
    report(count);
    return files;
}

bool should_emit(std::uint64_t count)
{
    return count > 0 && count % emit_every == 0;
}

std::string count_text(std::uint64_t count)
{
    return format_msg("enumeratingFiles", { std::to_string(count) });
}

} // namespace

// The needles match anywhere in the path, not only at the drive root, so "D:\old\Windows\WinSxS\a"
// counts as well.
bool is_system_path(std::string_view path)
{
    const std::string upper = core::to_upper_full(core::to_backslashes(path));
    return std::any_of(system_needles.begin(), system_needles.end(),
        [&](std::string_view needle) { return upper.find(needle) != std::string::npos; });
}

void live_progress_fixed(const FixedLiveReporter& reporter, std::uint64_t count)
{
    if (!should_emit(count) || reporter.sink == nullptr)
        return;
    reporter.sink->emit_scan_progress(reporter.fraction, count_text(count));
}

void live_progress_banded(const BandedLiveReporter& reporter, std::uint64_t count)
{
    if (!should_emit(count) || reporter.sink == nullptr)
        return;
    const double n = static_cast<double>(count);
    // The total is unknown during the walk, so the share follows a curve that flattens: 2000 files
    // give about 0.04, 50000 give 0.5 and 450000 give 0.9.
    reporter.sink->emit_scan_progress(reporter.band.map(std::min(1.0, n / (50000.0 + n))), count_text(count));
}

std::vector<std::string> enumerate_live_files(std::string_view root, const FixedLiveReporter& reporter)
{
    return walk(root, SystemFolders::Skip, [&](std::uint64_t count) { live_progress_fixed(reporter, count); });
}

std::vector<std::string> enumerate_live_files_banded(std::string_view root, const BandedLiveReporter& reporter)
{
    return walk(root, SystemFolders::Skip, [&](std::uint64_t count) { live_progress_banded(reporter, count); });
}

std::vector<std::string> enumerate_folder_files(std::string_view folder)
{
    return walk(folder, SystemFolders::Enter, [](std::uint64_t) {});
}

} // namespace quillmar::devices
