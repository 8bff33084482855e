// The byte-built volume of the scan tests.
#include "scan_test_volume.h"

namespace quillmar::ntfs::testing {

namespace {

// Flag bits of a file record's header. A deleted folder keeps directory but lacks in_use.
constexpr std::uint16_t in_use = 1;
constexpr std::uint16_t directory = 2;

// The callers pass sizes from 40 to 44, a different one for each file, so a file's data can be
// told apart by its length.
ByteVector data_value(std::size_t size)
{
    return ByteVector(size, 0x5A);
}

} // namespace

// The vector type is spelled out because a bare {} could also be taken for a ScanTestVolume to
// copy.
ScanTestVolume::ScanTestVolume()
    : ScanTestVolume(std::vector<std::uint8_t> {})
{
}

// Lays out live folders Data and Other below the root, with deleted files in both and a deleted
// folder Old inside Data. The last argument of set_record agrees with the record's in_use flag
// throughout, and a new record should keep the two in step.
ScanTestVolume::ScanTestVolume(const std::vector<std::uint8_t>& logfile)
{
    TestVolume volume(512, { { 16, 128 } });
    // Record 5 is the NTFS root folder, which names itself as parent. The index references carry
    // sequence number 1 above the 48-bit record number.
    volume.set_record(5,
        FileRecordBuilder(in_use | directory)
            .sequence(5)
            .file_name(5, u".")
            .index_root({ { data_frn | (1ull << 48), 5, u"Data" }, { other_frn | (1ull << 48), 5, u"Other" } })
            .finish(),
        true);
    volume.set_record(data_frn,
        FileRecordBuilder(in_use | directory)
            .sequence(3)
            .file_name(5, u"Data")
            .index_root({ { live_frn, data_frn, u"live.txt" }, { old_frn, data_frn, u"Old" } })
            .finish(),
        true);
    volume.set_record(
        other_frn, FileRecordBuilder(in_use | directory).sequence(1).file_name(5, u"Other").finish(), true);
    // Deleted, yet its index still lists inner.txt and the index of Data still lists it, so the
    // folder can be found from above and its file from the folder.
    volume.set_record(old_frn,
        FileRecordBuilder(directory)
            .sequence(2)
            .file_name(data_frn, u"Old")
            .index_root({ { inner_frn, old_frn, u"inner.txt" } })
            .finish(),
        false);
    volume.set_record(gone_frn,
        FileRecordBuilder(0)
            .file_name(data_frn, u"gone.txt", 1, 4096, 0x01D0000000000000)
            .resident(0x80, data_value(40))
            .finish(),
        false);
    // Its parent is Other, so it belongs to a scan of the whole volume but not to one of Data.
    volume.set_record(outside_frn,
        FileRecordBuilder(0)
            .sequence(4)
            .file_name(other_frn, u"outside.txt", 1, 4096)
            .resident(0x80, data_value(41))
            .finish(),
        false);
    volume.set_record(inner_frn,
        FileRecordBuilder(0).file_name(old_frn, u"inner.txt", 1, 4096).resident(0x80, data_value(42)).finish(), false);
    // The one file in use beside the deleted ones; a scan for deleted files must not report it.
    volume.set_record(live_frn,
        FileRecordBuilder(in_use).file_name(data_frn, u"live.txt", 1, 4096).resident(0x80, data_value(43)).finish(),
        true);
    // Names record 90 as its parent instead of one of the folders built above.
    volume.set_record(orphan_frn,
        FileRecordBuilder(0).file_name(90, u"orphan.txt", 1, 4096).resident(0x80, data_value(44)).finish(), false);
    if (!logfile.empty()) {
        // Rounds up to whole clusters: with 4096-byte clusters, 5000 bytes would take 2. The
        // attribute still records the exact byte size.
        std::uint64_t const clusters = (logfile.size() + TestVolume::cluster_bytes - 1) / TestVolume::cluster_bytes;
        // NTFS reserves record 2 for $LogFile. Without log bytes the record is not set here at
        // all.
        volume.set_record(2,
            FileRecordBuilder(in_use)
                .file_name(5, u"$LogFile")
                .non_resident(
                    0x80, encode_runs({ { static_cast<std::int64_t>(logfile_lcn), clusters } }), logfile.size())
                .finish(),
            true);
        volume.write_clusters(logfile_lcn, logfile);
    }
    // Has to come last, since the file is a copy of the volume as it stands now.
    m_image = m_dir.write_file("volume.img", volume.image());
}

NtfsScanEnvironment ScanTestVolume::environment() const
{
    return environment_on_e(m_image);
}

NtfsScanEnvironment environment_on_e(const std::string& image_path)
{
    NtfsScanEnvironment environment;
    // The path is captured by value, so the environment does not depend on the caller's string.
    // Letters other than E lead to a path that cannot be opened.
    environment.device_path_of
        = [image_path](char letter) { return letter == 'E' ? image_path : std::string("/nonexistent/volume"); };
    return environment;
}

// Reads until receive() gives no more messages and sorts them by kind. final_after is the count of
// progress texts before the first final output: for progress, progress, final, progress it is 2
// while progress holds 3.
ReceivedMessages drain(NtfsScanReceiver& receiver)
{
    ReceivedMessages received;
    while (auto message = receiver.receive()) {
        if (auto* progress = std::get_if<NtfsProgress>(&*message)) {
            received.progress.push_back(progress->text);
        } else if (auto* output = std::get_if<FolderScanOutput>(&*message)) {
            // Set at the first final output alone, so a second one does not move it.
            if (received.finals.empty())
                received.final_after = received.progress.size();
            received.finals.push_back(std::move(*output));
        } else {
            ++received.errors;
        }
    }
    return received;
}

} // namespace quillmar::ntfs::testing
