// Volume opens, clock and live view of one scan.
#include "ntfs/scan_environment.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/windows_path.h"
#include "ntfs/file_record.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"

namespace quillmar::ntfs {

std::string NtfsScanEnvironment::device_path(char letter) const
{
    const char upper = core::ascii_upper(letter);
    return device_path_of ? device_path_of(upper) : volume_device_path(upper);
}

std::chrono::steady_clock::time_point NtfsScanEnvironment::now() const
{
    return clock ? clock() : std::chrono::steady_clock::now();
}

ScanDeadline NtfsScanEnvironment::deadline(
    std::chrono::steady_clock::time_point start, std::chrono::nanoseconds budget) const
{
    return ScanDeadline { start, std::chrono::duration_cast<std::chrono::steady_clock::duration>(budget), clock };
}

core::Result<VolumeReader> NtfsScanEnvironment::open_device(char letter) const
{
    // "\\.\X:" (unless a test names another path) through the drive table, and through the privileged service
    // when the direct open is denied.
    return open_volume_device(device_path(letter));
}

core::Result<OpenedVolume> read_opened_volume(VolumeReader reader, std::string device_path)
{
    OpenedVolume volume;
    volume.device_path = std::move(device_path);
    volume.reader = std::move(reader);
    volume.data = TRY(ntfs_volume_data(*volume.reader));
    auto mft = TRY(MftReader::open(RawMftSource { volume.reader.get(), geometry_of(volume.data), 0 }));
    volume.mft.emplace(std::move(mft));
    return volume;
}

core::Result<OpenedVolume> NtfsScanEnvironment::open_volume(char letter) const
{
    auto reader = TRY(open_device(letter));
    return read_opened_volume(std::move(reader), device_path(letter));
}

core::Result<std::shared_ptr<const LiveVolumeView>> NtfsScanEnvironment::live_view(char letter) const
{
    const char upper = core::ascii_upper(letter);
    std::lock_guard lock(m_live->mutex);
    if (m_live->view && m_live->letter == upper)
        return m_live->view;
    auto volume = open_volume(upper);
    if (!volume)
        return core::fail(volume.error().code, volume.error().message);
    m_live->view = LiveVolumeView::build(*volume->mft, upper);
    m_live->letter = upper;
    return m_live->view;
}

LivePathProbe NtfsScanEnvironment::path_probe(char letter) const
{
    struct Lazy {
        std::once_flag once;
        std::shared_ptr<const LiveVolumeView> view;
    };
    auto lazy = std::make_shared<Lazy>();
    const NtfsScanEnvironment environment = *this;
    return [lazy, environment, letter](const std::string& path) {
        std::call_once(lazy->once, [&] {
            if (auto view = environment.live_view(letter))
                lazy->view = std::move(*view);
        });
        return lazy->view && lazy->view->exists(path);
    };
}

core::Result<FolderFileId> query_folder_file_id(const NtfsScanEnvironment& environment, std::string_view path)
{
    const auto letter = core::drive_letter_of(core::trim_white_space(path));
    if (!letter)
        return core::fail(core::ErrorCode::NotFound, "the path has no drive letter");
    if (core::path_components(core::trim_white_space(path)).size() <= 1) {
        // The root needs only its own record's sequence number, not the whole live view.
        constexpr std::uint64_t root = 5;
        const auto volume = TRY(environment.open_volume(*letter));
        const auto record = volume.mft->read_record(root);
        if (!record || (record_flags(*record) & record_flag_in_use) == 0)
            return core::fail(core::ErrorCode::NotFound, fmt::format("{}: root directory record unreadable", path));
        return FolderFileId { root | (std::uint64_t { record_sequence_number(*record) } << 48), root };
    }
    const auto view = TRY(environment.live_view(*letter));
    return view->resolve(path);
}

} // namespace quillmar::ntfs
