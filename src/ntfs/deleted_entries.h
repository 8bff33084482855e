// The decision every $MFT pass ends in: which names of a FILE record are deleted files inside the scope, and under
// which path they are reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_reader.h"
#include "ntfs/deleted_entry.h"
#include "ntfs/frn.h"
#include "ntfs/record_names.h"

namespace quillmar::ntfs {

/// True when the path (drive-letter form) still exists on the live file system. The chunked scan calls it from
/// several threads at once.
using LivePathProbe = std::function<bool(const std::string& path)>;

/// What one pass hands to every record it parses. The pointed-to sets, map, hints and probe are shared read-only
/// for the pass and must outlive it; a null pointer stands for an empty one (no probe: every path still exists).
struct RecordParseContext {
    char volume_letter { 0 };
    /// The folder the scan is about (the volume root for a whole-volume scan) and its record number.
    std::string_view scope_path;
    std::uint64_t scope_frn { 0 };
    /// Directories (48-bit record numbers, and full references where needed) that count as inside the scope.
    const FrnSet* scope_set { nullptr };
    const DirectoryMap* directories { nullptr };
    const RecordHints* hints { nullptr };
    /// A name and parent known from elsewhere for this very record, used when the record yields no name.
    std::optional<std::string> fallback_name;
    bool use_fallback { false };
    std::uint64_t fallback_parent { 0 };
    /// For a record still in use, accept a name of non-zero allocated size when its path no longer exists. Names of
    /// allocated size 0 of such a record are accepted unless the probe still shows their path, whatever this flag.
    bool check_live_path { false };
    /// Report names whose path cannot be rebuilt below the lost folder instead of dropping them.
    bool keep_orphans { false };
    /// The relaxed mode of the noise filter.
    bool noise_mode { false };
    const LivePathProbe* path_exists { nullptr };
};

/// The deleted entries of one FILE record, in the record's name order. Nothing for records shorter than 24 bytes,
/// without the "FILE" signature, or of directories. record_number is taken with the 48-bit mask.
[[nodiscard]] std::vector<DeletedEntry> parse_file_record(
    core::Bytes record, std::uint64_t record_number, const RecordParseContext& context);

struct BufferScanResult {
    std::vector<DeletedEntry> entries;
    /// Records of the buffer not in the skip set, whatever their content.
    std::uint64_t scanned { 0 };
};

/// Parses the whole records of a buffer of consecutive records, the first numbered first_record. Records in
/// skip_set are passed over and not counted. Records in use are parsed only when hinted or when include_live is
/// set; "BAAD" records likewise. The context's flags are set per record; record_size must not be 0.
[[nodiscard]] BufferScanResult scan_record_buffer(core::Bytes buffer, std::uint64_t first_record,
    std::uint32_t record_size, const RecordParseContext& context, const FrnSet* skip_set, bool include_live,
    bool noise_mode);

} // namespace quillmar::ntfs
