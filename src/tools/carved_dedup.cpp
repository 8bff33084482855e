// The duplicate filter over carved-file records.
#include "tools/carved_dedup.h"

#include <filesystem>

namespace quillmar::tools {

// Drops carved-file records already known by disk path or by content key. The path is tested
// first, so a file already seen is not read for its fingerprint.
index::ContentKey file_dedup_key(const CarvedFile& file)
{
    if (const auto fingerprint = index::file_fingerprint(file.disk_path))
        return { *fingerprint, file.size };
    const std::string name = std::filesystem::path(file.disk_path).filename().string();
    return { index::extension_fingerprint(name), file.size };
}

std::vector<CarvedFile> extend_deduplicated(
    std::vector<CarvedFile> records, const SeenPathSet& seen, const index::FingerprintSet* fingerprints)
{
    // A null or empty set can match nothing, so no file is read for it.
    const bool use_fingerprints = fingerprints != nullptr && !fingerprints->empty();
    std::erase_if(records, [&](const CarvedFile& file) {
        if (seen.contains(file.disk_path))
            return true;
        return use_fingerprints && fingerprints->contains(file_dedup_key(file));
    });
    return records;
}

} // namespace quillmar::tools
