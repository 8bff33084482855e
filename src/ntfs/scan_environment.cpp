// Volume opens, clock and live view of one scan.
#include "ntfs/scan_environment.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "ipc/volume_opener.h"
#include "ntfs/file_record.h"
#include "ntfs/phased_scan.h"

namespace quillmar::ntfs {

// Opens the volume behind a drive letter and answers path questions about it for one scan.
// open_volume goes through open_device to read_ntfs_volume, and the resulting NtfsVolume is what
// live_view, path_probe and the folder query work on. The live view sits with its mutex in a cache
// held by shared pointer, so copies of an environment use the same one.
std::chrono::steady_clock::time_point NtfsScanEnvironment::now() const
{
    return clock ? clock() : std::chrono::steady_clock::now();
}

ScanDeadline NtfsScanEnvironment::deadline(
    std::chrono::steady_clock::time_point start, std::chrono::nanoseconds budget) const
{
    return ScanDeadline { start, std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget), clock };
}

core::Result<ipc::OpenedVolume> NtfsScanEnvironment::open_device(char letter) const
{
    const char upper = core::ascii_upper(letter);
    // Both routes get the upper-case letter, so a device_path_of callback need not handle lower
    // case.
    return device_path_of ? opener.open(device_path_of(upper)) : opener.open(upper);
}

core::Result<NtfsVolume> read_ntfs_volume(ipc::OpenedVolume opened, char letter)
{
    const NtfsVolumeData data = TRY(ntfs_volume_data(opened.reader()));
    // The $MFT keeps a pointer to the reader, which the opened volume owns on the heap and never moves.
    auto mft = TRY(MftReader::open(RawMftSource { &opened.reader(), geometry_of(data), 0 }));
    return NtfsVolume { std::move(opened), core::ascii_upper(letter), data, std::move(mft) };
}

core::Result<NtfsVolume> NtfsScanEnvironment::open_volume(char letter) const
{
    ipc::OpenedVolume opened = TRY(open_device(letter));
    return read_ntfs_volume(std::move(opened), letter);
}

std::shared_ptr<const LiveVolumeView> NtfsScanEnvironment::live_view(const NtfsVolume& volume) const
{
    // The lock is held during the build too, so threads that ask meanwhile wait and then share the
    // result instead of each reading the $MFT.
    std::lock_guard lock(m_live->mutex);
    // The cache has one slot, keyed by letter alone: asking for C, D and C again builds three
    // times. Callers holding a replaced view keep it alive through their own pointer.
    if (m_live->view && m_live->letter == volume.letter)
        return m_live->view;
    m_live->view = LiveVolumeView::build(*volume.mft, volume.letter, default_worker_count());
    m_live->letter = volume.letter;
    return m_live->view;
}

LivePathProbe NtfsScanEnvironment::path_probe(const NtfsVolume& volume) const
{
    struct Lazy {
        std::once_flag once;
        std::shared_ptr<const LiveVolumeView> view;
    };
    // A once_flag cannot be copied but the returned probe can, so the state lives behind a shared
    // pointer and copies of the probe build the view once between them.
    auto lazy = std::make_shared<Lazy>();
    // The copy lets the probe outlive the environment it came from while still using its cache.
    const NtfsScanEnvironment environment = *this;
    return [lazy, environment, volume = &volume](const std::string& path) {
        std::call_once(lazy->once, [&] { lazy->view = environment.live_view(*volume); });
        return lazy->view->exists(path);
    };
}

core::Result<FolderFileId> query_folder_file_id(
    const NtfsScanEnvironment& environment, const NtfsVolume& volume, std::string_view path)
{
    if (!core::drive_letter_of(core::trim_white_space(path)))
        return core::fail(core::ErrorCode::NotFound, "the path has no drive letter");
    if (core::path_components(core::trim_white_space(path)).size() <= 1) {
        // The root needs only its own record's sequence number, not the whole live view.
        constexpr std::uint64_t root = 5;
        const auto record = volume.mft->read_record(root);
        if (!record || (record_flags(*record) & record_flag_in_use) == 0)
            return core::fail(core::ErrorCode::NotFound, fmt::format("{}: root directory record unreadable", path));
        // A file reference holds the sequence number in its top 16 bits and the record number in
        // the low 48: sequence 5 gives 0x0005000000000005. The value is widened first because the
        // shift needs 64 bits.
        return FolderFileId { root | (std::uint64_t { record_sequence_number(*record) } << 48), root };
    }
    return environment.live_view(volume)->resolve(path);
}

core::Result<FolderFileId> query_folder_file_id(const NtfsScanEnvironment& environment, std::string_view path)
{
    const auto letter = core::drive_letter_of(core::trim_white_space(path));
    if (!letter)
        return core::fail(core::ErrorCode::NotFound, "the path has no drive letter");
    // The volume is opened for each call, but a view built for the query stays cached in the
    // environment under its letter.
    const NtfsVolume volume = TRY(environment.open_volume(*letter));
    return query_folder_file_id(environment, volume, path);
}

} // namespace quillmar::ntfs
