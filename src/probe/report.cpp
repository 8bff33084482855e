// The audit's flows and report.
#include "probe/report.h"

#include <fmt/format.h>

#include "probe/command_line.h"
#include "probe/probe_scan.h"

namespace quillmar::probe {

namespace {

// Turns the audit's command line into one of two printed flows over a folder. probe_main parses
// the arguments and picks the flow; both end in print_recoverable_items, which runs the scan and
// hands its output to print_scan_report, and the debug flow prints the journal and MFT figures
// before that. All text goes to one stream, whose state at the end decides the exit code. The
// check here accepts a folder only when its letter, volume, file id and listing are all obtained.
bool is_existing_directory(const std::string& folder, const ntfs::NtfsScanEnvironment& environment)
{
    const auto letter = probe_drive_letter(folder);
    if (!letter)
        return false;
    const auto volume = environment.open_volume(*letter);
    if (!volume)
        return false;
    const auto id = ntfs::query_folder_file_id(environment, *volume, probe_scan_path(folder));
    return id && environment.live_view(*volume)->list(id->frn).has_value();
}

void print_debug_flow(std::ostream& out, const std::string& folder, const ntfs::NtfsScanEnvironment& environment)
{
    // A failed check only warns. The queries and the scan below still run and report their own
    // outcome.
    if (!is_existing_directory(folder, environment))
        out << fmt::format("Warning: \"{}\" is not a valid directory\n", folder);
    out << fmt::format("=== Debug: {} ===\n\n", folder);
    // Each query's result goes to its printer with the error inside, so a failed journal query
    // does not keep the MFT figures from being printed.
    print_usn_debug(out, debug_usn_query(folder, environment));
    print_mft_debug(out, debug_mft_query(folder, environment));
    out << "\n=== Recoverable items in this folder (USN + MFT merged) ===\n\n";
    print_recoverable_items(out, folder, environment);
}

void print_normal_flow(std::ostream& out, const std::string& folder, const ntfs::NtfsScanEnvironment& environment)
{
    out << fmt::format("Probing NTFS deleted under: {}\n", folder);
    if (is_volume_root_path(folder))
        out << "Note: volume root won't list Shift+Delete inside subfolders; use a specific path, e.g. E:\\kelpa\n";
    out << "Hint: only lists Shift+Delete in this folder and subfolders (parent dir FRN within directory tree "
           "scope)\n";
    print_recoverable_items(out, folder, environment);
}

} // namespace

void print_scan_report(std::ostream& out, const ntfs::FolderScanOutput& output)
{
    out << fmt::format("USN: {}\n", output.text);
    if (output.note) {
        out << fmt::format("MFT: {}\n", *output.note);
        // The legend is printed only when the note carries one of these two markers, since it
        // explains terms that would otherwise not appear.
        if (output.note->find("LogFile=") != std::string::npos || output.note->find("pending=") != std::string::npos)
            out << "     (LogFile=recent delete txn; Pending=deferred MFT; Unconfirmed=USN hint not flushed; "
                   "Cache=session MFT cache)\n";
    }
    out << fmt::format("Total {} paths (deduplicated by FRN|path)\n", output.items.size());
    if (output.items.empty()) {
        out << "Hint: if just Shift+Deleted, run as Administrator\n";
        return;
    }
    for (const ntfs::DeletedEntry& item : output.items) {
        out << fmt::format("  FRN {} parent {} size {}", item.frn, item.parent_frn, item.size);
        // The time brings its own leading space, so an item without one leaves no gap: "size 10
        // time=5 path" becomes "size 10 path".
        if (item.time)
            out << fmt::format(" time={}", *item.time);
        out << ' ' << item.path << '\n';
    }
}

void print_recoverable_items(std::ostream& out, const std::string& folder, const ntfs::NtfsScanEnvironment& environment)
{
    // The scan is an argument, so it has finished, progress lines included, before the first
    // report line is written.
    print_scan_report(out, probe_scan_folder(folder, out, environment));
}

void print_usn_debug(std::ostream& out, const core::Result<UsnDebugReport>& report)
{
    if (!report) {
        out << fmt::format("USN query failed: {}\n", report.error().message);
        return;
    }
    out << fmt::format("USN  Dir FRN={} ref={:#x}  Journal {}..{}\n", report->dir_frn, report->dir_ref,
        report->first_usn, report->next_usn);
    out << fmt::format("     Parsed={}  DeleteReason={}  ParentMatch={}  Accepted={}  UnpairedV4={}\n", report->parsed,
        report->delete_reason, report->parent_match, report->accepted, report->unpaired_v4);
    // With nothing parsed, a match count of 0 says nothing about the folder, so the note needs at
    // least one parsed record.
    if (report->parent_match == 0 && report->parsed != 0)
        out << "     Note: no delete records with 'parent dir = this folder' in current USN journal segment (journal "
               "advances with other writes on E:, old Shift+Delete entries may be overwritten)\n";
}

void print_mft_debug(std::ostream& out, const core::Result<MftDebugReport>& report)
{
    if (!report) {
        out << fmt::format("MFT query failed: {}\n", report.error().message);
        return;
    }
    out << fmt::format("MFT  Scanned FRN {}..{}  FreeRecords={}  ParentMatch={} entries\n", report->first, report->end,
        report->free_records, report->lines.size());
    if (report->lines.empty())
        out << "     Note: no $FILE_NAME with parent dir = this folder in nearby MFT (slot reused, or recently deleted "
               "still IN_USE with path still existing \u2014 retry as admin right after Shift+Delete)\n";
    for (const std::string& line : report->lines)
        out << "     " << line << '\n';
}

int probe_main(
    const std::vector<std::string>& arguments, std::ostream& out, const ntfs::NtfsScanEnvironment& environment)
{
    const ProbeArguments parsed = parse_probe_arguments(arguments);
    if (parsed.debug)
        print_debug_flow(out, parsed.folder, environment);
    else
        print_normal_flow(out, parsed.folder, environment);
    // Flushed before the stream is tested, so that a write error still hidden by buffering shows
    // in the exit code.
    out.flush();
    return out ? 0 : 1;
}

} // namespace quillmar::probe
