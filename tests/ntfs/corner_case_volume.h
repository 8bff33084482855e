// A byte-built NTFS volume of 13,400 records (four pieces of the chunked $MFT scan) whose deleted and live entries
// meet the corner cases of the deleted-entry scans: names repeated in one folder, hard links, 8.3 and long names of
// one folder, build-noise names, names that are no safe path component, non-ASCII names, live files below deleted
// folders, parent chains that break or run past the walk limit, records beyond the first piece. Written to a file and
// named E: by its environment.
#pragma once

#include <string>

#include "ntfs/scan_environment.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs::testing {

class CornerCaseVolume {
public:
    CornerCaseVolume();

    /// An environment whose E: is this volume.
    NtfsScanEnvironment environment() const;

private:
    quillmar::testing::TempDir m_dir;
    std::string m_image;
};

} // namespace quillmar::ntfs::testing
