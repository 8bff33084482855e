// What an NTFS scan thread sends to the scan pipeline: progress texts, then exactly one final result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "ntfs/deleted_entry.h"

namespace quillmar::ntfs {

/// The result of one folder or volume scan.
struct FolderScanOutput {
    /// Accepted candidates, de-duplicated and sorted by path; empty when the scan stopped early.
    std::vector<DeletedEntry> items;
    /// The change-journal outcome text, or the failure text of an early stop.
    std::string text;
    /// The MFT audit line, or "MFT failed: ..."; absent when the MFT stage did not run.
    std::optional<std::string> note;
};

struct NtfsProgress {
    std::string text;
    /// The step of a report that counts its steps (done of total); a plain text is step 0 of 1.
    std::uint64_t step { 0 };
    std::uint64_t total { 1 };
};

/// Exactly one of: a progress text, an I/O error (never sent by this engine's scans), the final result.
using NtfsScanMessage = std::variant<NtfsProgress, core::Error, FolderScanOutput>;

using NtfsScanSender = core::Sender<NtfsScanMessage>;
using NtfsScanReceiver = core::Receiver<NtfsScanMessage>;

/// Sends a copy of text as progress; a receiver that is gone is ignored.
inline void send_scan_progress_text(NtfsScanSender& sender, const std::string& text)
{
    (void)sender.send(NtfsProgress { text });
}

} // namespace quillmar::ntfs
