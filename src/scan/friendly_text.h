// Plain-English rewording of the engines' and tools' technical progress texts before a task stores or sends them,
// and of the error of a failed single-file recovery. Pure text functions made of ordered rule tables: the first
// rule that matches decides. Needles are case-sensitive byte substrings unless a rule says otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmar::scan {

/// The text trimmed and reworded; machine forms ("PHASE|", "MSG|", "SCAN_COMPLETE|") and texts beginning "【",
/// "Scan completed", "Starting scan", "Launching", "Identifying", "Cancelled" or "Paused" come back trimmed and
/// otherwise unchanged. A " · " tail that counts seconds ("秒") is kept behind the reworded head.
[[nodiscard]] std::string friendly_progress_text(std::string_view text);

/// The error of a file whose recovery failed, as the user is shown it; never empty.
[[nodiscard]] std::string friendly_recover_error(std::string_view text);

/// The label of a metadata-scan stage text (Chinese stage names), or none.
[[nodiscard]] std::optional<std::string> friendly_phase_label(std::string_view text);

/// An outcome of reading the change log, reworded; other texts through the glossary.
[[nodiscard]] std::string friendly_usn_text(std::string_view text);

/// The glossary: tool names and NTFS structures replaced by plain words, doubled blanks made single, trimmed.
[[nodiscard]] std::string friendly_terms(std::string_view text);

/// A "Permanently deleted: ..." text that lists several outcomes, its change-log part reworded.
[[nodiscard]] std::string friendly_multi_part(std::string_view text);

} // namespace quillmar::scan
