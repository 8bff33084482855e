// The debug $MFT view.
#include "probe/debug_mft_query.h"

#include <fmt/format.h>

#include "ntfs/file_record.h"
#include "ntfs/frn.h"
#include "ntfs/index_root.h"
#include "ntfs/record_names.h"
#include "probe/probe_scan.h"

namespace quillmar::probe {

namespace {

// Builds a text report of the names tied to one folder in two passes, first the folder's own index
// root, then a window of $MFT records around it. The folder overload opens the volume and looks up
// the folder's ids, then hands both to the reader overload, which fills in the report's ids before
// either pass uses them.
bool is_baad_record(const ntfs::RecordBytes& record)
{
    return record.size() >= 4 && record[0] == 'B' && record[1] == 'A' && record[2] == 'A' && record[3] == 'D';
}

void add_index_lines(MftDebugReport& report, const ntfs::MftReader& mft, const ntfs::FrnSet& folder_set)
{
    // The full reference goes first and the plain record number gets a second try; when both fail,
    // the report simply has no index lines.
    auto record = mft.read_record_checked(report.dir_ref);
    if (!record)
        record = mft.read_record_checked(report.dir_frn);
    if (!record)
        return;
    for (const ntfs::IndexRootEntry& entry : ntfs::read_index_root_names(*record, report.dir_frn, false, folder_set)) {
        report.lines.push_back(entry.name ? fmt::format("Indexed FRN {} name={}", entry.frn, *entry.name)
                                          : fmt::format("Indexed FRN {}", entry.frn));
    }
}

} // namespace

std::pair<std::uint64_t, std::uint64_t> debug_mft_range(std::uint64_t folder_frn)
{
    // Both bounds are compared before the arithmetic, which would otherwise wrap. Folder 5000
    // gives 904 to 37768, and folder 100 gives 0 to 32868.
    std::uint64_t const first = folder_frn >= debug_mft_below ? folder_frn - debug_mft_below : 0;
    std::uint64_t const end
        = folder_frn > ~std::uint64_t { 0 } - debug_mft_above ? ~std::uint64_t { 0 } : folder_frn + debug_mft_above;
    return { first, end };
}

MftDebugReport debug_mft_query(const ntfs::MftReader& mft, const ntfs::FolderFileId& folder_id)
{
    MftDebugReport report;
    report.dir_ref = folder_id.file_ref;
    report.dir_frn = ntfs::frn_of(folder_id.file_ref);
    std::tie(report.first, report.end) = debug_mft_range(report.dir_frn);
    const ntfs::FrnSet folder_set { report.dir_frn, report.dir_ref };
    add_index_lines(report, mft, folder_set);
    // Records past the $MFT's data cannot be read; the range is not walked there.
    std::uint64_t const stop = std::min(report.end, mft.record_count());
    // report.end keeps the unclipped bound, so it can lie past the last record walked here.
    for (std::uint64_t n = report.first; n < stop; ++n) {
        const auto record = mft.read_record(n);
        if (!record)
            continue;
        // The signature test comes first, so the flags of a BAAD record are not consulted.
        const bool in_use = is_baad_record(*record) || (ntfs::record_flags(*record) & ntfs::record_flag_in_use) != 0;
        if (!in_use)
            ++report.free_records;
        // Free records are searched too, so names left in them are listed with the state "free".
        for (const ntfs::RecordNameEntry& name : ntfs::record_attr_summary(*record, folder_set)) {
            report.lines.push_back(
                fmt::format("FRN {} ({}) name={} size={}", n, in_use ? "in_use" : "free", name.name, name.size));
        }
    }
    return report;
}

core::Result<MftDebugReport> debug_mft_query(const std::string& folder, const ntfs::NtfsScanEnvironment& environment)
{
    const auto letter = probe_drive_letter(folder);
    if (!letter)
        return MftDebugReport {};
    auto opened = environment.open_device(*letter);
    if (!opened)
        return core::fail(core::ErrorCode::Io, "Cannot open volume");
    const ntfs::NtfsVolume volume = TRY(ntfs::read_ntfs_volume(std::move(*opened), *letter));
    const ntfs::FolderFileId id = TRY(ntfs::query_folder_file_id(environment, volume, probe_scan_path(folder)));
    return debug_mft_query(*volume.mft, id);
}

} // namespace quillmar::probe
