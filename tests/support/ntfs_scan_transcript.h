// A deleted-entry scan written out as text, line by line, so that two runs (or two builds) can be compared item for
// item: every progress text in order, the outcome text, the audit note and each item with all its fields.
#pragma once

#include <string>
#include <vector>

#include "ntfs/scan_messages.h"

namespace quillmar::testing {

/// "progress <text>" lines, then "text <text>", "note <note or -none->", then one "item" line per item in order:
/// time (or -), record number, size, parent reference, path, and " (folder)" after a folder's path. The audit note's
/// duration and thread count are written as "?", since they change from run to run and machine to machine.
[[nodiscard]] std::string ntfs_scan_transcript(
    const std::vector<std::string>& progress, const ntfs::FolderScanOutput& output);

/// Runs the scan on this thread, keeping its progress texts, and returns its transcript.
template <typename Scan> [[nodiscard]] std::string transcript_of(Scan&& scan)
{
    auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
    ntfs::NtfsScanMessage const message = scan(sender);
    sender.close();
    std::vector<std::string> progress;
    while (auto received = receiver.receive()) {
        if (const auto* text = std::get_if<ntfs::NtfsProgress>(&*received))
            progress.push_back(text->text);
    }
    return ntfs_scan_transcript(progress, std::get<ntfs::FolderScanOutput>(message));
}

} // namespace quillmar::testing
