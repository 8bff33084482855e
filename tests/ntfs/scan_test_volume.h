// A small byte-built NTFS volume written to a file and registered as drive E: for the scan tests:
//   \Data (64, live) holds gone.txt (70, deleted), live.txt (73, live), \Data\Old (66, deleted folder) holding
//   inner.txt (72, deleted); \Other (65, live) holds outside.txt (71, deleted); 75 is a deleted file whose parent
//   record 90 is unknown. Given log bytes, record 2 is a $LogFile holding them. The deleted records 66 and 71 carry
//   sequence numbers 2 and 4, as deleting references of 1 and 3 leaves them.
#pragma once

#include <string>

#include "ntfs/scan_environment.h"
#include "ntfs/scan_messages.h"
#include "ntfs_builders.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs::testing {

class ScanTestVolume {
public:
    ScanTestVolume();
    /// The same volume with a $LogFile (record 2) of these bytes, at cluster logfile_lcn.
    explicit ScanTestVolume(const std::vector<std::uint8_t>& logfile);

    const std::string& image_path() const { return m_image; }
    /// An environment whose E: is this volume.
    NtfsScanEnvironment environment() const;

    static constexpr std::uint64_t data_frn = 64;
    static constexpr std::uint64_t other_frn = 65;
    static constexpr std::uint64_t old_frn = 66;
    static constexpr std::uint64_t gone_frn = 70;
    static constexpr std::uint64_t outside_frn = 71;
    static constexpr std::uint64_t inner_frn = 72;
    static constexpr std::uint64_t live_frn = 73;
    static constexpr std::uint64_t orphan_frn = 75;
    static constexpr std::uint64_t logfile_lcn = 200;

private:
    quillmar::testing::TempDir m_dir;
    std::string m_image;
};

/// Everything a scan sent, in order, and whether the channel ended after it.
struct ReceivedMessages {
    std::vector<std::string> progress;
    std::vector<FolderScanOutput> finals;
    std::size_t errors { 0 };
    /// Index in progress after which the first final message came.
    std::size_t final_after { 0 };
};

ReceivedMessages drain(NtfsScanReceiver& receiver);

/// An environment whose E: is the image file at image_path; other letters name no volume.
NtfsScanEnvironment environment_on_e(const std::string& image_path);

} // namespace quillmar::ntfs::testing
