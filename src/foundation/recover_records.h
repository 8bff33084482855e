// What a recovery job reports: its summary, the "recover-progress" payload and the "recover-finished" payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json_writer.h"

namespace quillmar::foundation {

struct RecoverSummary {
    std::uint64_t recovered { 0 };
    std::uint64_t failed { 0 };
    std::vector<std::string> errors;
    bool needs_elevation { false };
    bool cancelled { false };
    std::uint64_t skipped { 0 };
    /// The job ended as a whole before its files were handled (refused, or it could not begin): errors holds its
    /// one message and every id counts as failed. Written as "refused" only when true, so other summaries keep
    /// their form.
    bool refused { false };
};

struct RecoverProgress {
    std::string job_id;
    double progress { 0.0 }; ///< fraction done, 0 to 1
    std::uint64_t done { 0 };
    std::uint64_t total { 0 };
    std::uint64_t recovered { 0 };
    std::uint64_t failed { 0 };
    bool paused { false };
    std::string current_name;
    std::string message; ///< always written as a string
};

struct RecoverFinished {
    std::string job_id;
    RecoverSummary result;
};

/// Appends one RecoverSummary object.
void serialize_recover_summary(core::JsonWriter& out, const RecoverSummary& summary);

/// The complete JSON text of the recover_files result.
[[nodiscard]] std::string serialize_recover_summary_text(const RecoverSummary& summary);

/// Appends the "recover-progress" payload.
void serialize_recover_progress(core::JsonWriter& out, const RecoverProgress& progress);

/// Appends the "recover-finished" payload: {"jobId":..,"result":{summary}}.
void serialize_recover_finished(core::JsonWriter& out, const RecoverFinished& finished);

} // namespace quillmar::foundation
