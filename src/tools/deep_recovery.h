// PhotoRec over the partitions of a physical drive, one run per partition under the stall watchdog, until one of
// them produces files.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/app_error.h"
#include "tools/cancel_check.h"
#include "tools/deep_search_progress.h"
#include "tools/partition_discovery.h"
#include "tools/photorec_run.h"

namespace quillmar::tools {

/// How one partition's run ended.
struct PartitionOutcome {
    enum class Kind { ProducedFiles, NoFiles, Stalled, Failed };
    Kind kind { Kind::NoFiles };
    std::optional<AppError> error; ///< for Failed
};

/// The partitions run_deep_recovery carves for target: those discovered for a physical drive path, else (with a
/// warning) partitions 1 to 4 without letter, file system or size.
[[nodiscard]] std::vector<PartitionInfo> deep_recovery_partitions(std::string_view target);

/// Runs PhotoRec over the space of each partition of deep_recovery_partitions(target) in turn, each run under the stall
/// watchdog and with no time limit of its own, and stops at the first that exits cleanly with carved files in the
/// result folders this call made; a run that stalls, fails or carves nothing moves on to the next. Before each run
/// a folder or file at the output base itself is removed (a link is removed, never followed). Progress is reported
/// through the context every progress interval, measured from the start of the call.
/// Errors: Io when the working folder cannot be created; InvalidSource for a target that cannot be resolved;
/// Cancelled (the running PhotoRec ended) once cancel answers true. After the last partition: success when the
/// result folders hold carved files, else the last failure ("spawn failed: {}", "PhotoRec exited with ...") or
/// Other "Deep recovery found no importable files".
[[nodiscard]] AppResult<void> run_deep_recovery(const std::filesystem::path& photorec, std::string_view target,
    const std::filesystem::path& output_base, CarveSpace space, DeepSearchProgress& progress, const CancelCheck& cancel,
    const PhotorecTiming& timing = {});

} // namespace quillmar::tools
