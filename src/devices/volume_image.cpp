// Volume images.
#include "devices/volume_image.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "ipc/volume_opener.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

namespace quillmar::devices {

namespace {

// Copies a volume front to back into an image file through one reused buffer, reporting progress
// on the way. The letter form opens the volume and hands its reader to the other form, which does
// the work: it refuses an empty volume, looks for a reusable image, then loops over read, write
// and report. Any failure returns before the commit, so the final name appears only after the last
// byte is written.
constexpr std::uint64_t chunk_bytes = 4 * 1024 * 1024;
constexpr std::uint64_t sector_bytes = 512;
constexpr std::uint64_t report_after_bytes = 8 * 1024 * 1024 - 1;

void emit(const ImageProgress& progress, double fraction, std::string_view text)
{
    if (progress.sink != nullptr)
        progress.sink->emit_scan_progress(fraction, text);
}

// The next chunk: a sector multiple while a sector remains, then the short rest.
std::uint64_t next_chunk(std::uint64_t remaining)
{
    // With 1300 bytes left this gives 1024, then 276. The result is non-zero while bytes remain,
    // so the copy loop always advances.
    const std::uint64_t chunk = std::min(chunk_bytes, remaining);
    if (chunk >= sector_bytes)
        return chunk - chunk % sector_bytes;
    return chunk;
}

} // namespace

void volume_image_done_progress(const ImageProgress& progress)
{
    emit(progress, progress.band.hi, "Volume image completed");
}

core::Result<void> make_volume_image(char letter, const std::string& image_path, const ImageProgress& progress)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(letter));
    return make_volume_image(volume.reader(), image_path, progress);
}

core::Result<void> make_volume_image(
    platform::RandomAccessReader& volume, const std::string& image_path, const ImageProgress& progress)
{
    // The device's own length (BLKGETSIZE64 for a block device), not the 0 a file query reports for it.
    const std::uint64_t size = volume.size_bytes();
    // Tested before the reuse check, where an existing empty file would otherwise match a size of
    // zero.
    if (size == 0)
        return core::fail(core::ErrorCode::InvalidArgument, "volume size is zero");

    // Only the length is compared, not the content. The error_code overloads keep a missing path
    // from throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(image_path, error) && std::filesystem::file_size(image_path, error) == size
        && !error) {
        emit(progress, progress.band.hi, "Reusing existing volume image");
        return {};
    }
    const auto parent = std::filesystem::path(image_path).parent_path();
    if (!parent.empty())
        TRY_VOID(platform::create_folders(parent));
    // Written beside its final name and renamed when complete, so a failed copy never passes for an image.
    platform::OutputFile image = TRY(platform::OutputFile::create_beside(image_path));

    emit(progress, progress.band.lo, "Creating read-only volume image...");
    std::vector<std::uint8_t> buffer(chunk_bytes);
    std::uint64_t offset = 0;
    std::uint64_t last_report = 0;
    while (offset < size) {
        const std::uint64_t chunk = next_chunk(size - offset);
        const std::span<std::uint8_t> part(buffer.data(), static_cast<std::size_t>(chunk));
        const std::size_t got = TRY(volume.read_at(offset, part));
        if (got != chunk)
            return core::fail(core::ErrorCode::Truncated, "failed to fill whole buffer");
        TRY_VOID(image.write_all(part));
        offset += chunk;
        // Chunks of 4 MiB make this true at every second one; a 10 MiB volume reports at 8 and at
        // 10.
        if (offset == size || offset - last_report > report_after_bytes) {
            emit(progress, progress.band.map_ratio(static_cast<double>(offset), static_cast<double>(size)),
                fmt::format("Read-only image {}/{} MB", offset >> 20, size >> 20));
            last_report = offset;
        }
    }
    // Commit comes before the completion message, so a failed rename is returned as an error and
    // never announced as done.
    TRY_VOID(image.commit());
    volume_image_done_progress(progress);
    return {};
}

} // namespace quillmar::devices
