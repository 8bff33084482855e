// Single-file export from a FILE record.
#include "ntfs/export_local.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "devices/disk_extent.h"
#include "ntfs/file_record.h"
#include "platform/file_system.h"

namespace quillmar::ntfs {

namespace {

// Copies a deleted file's data out of its FILE record into a byte sink. Each entry point opens a
// volume or drive, builds an MftReader on it and ends in export_record_data, which takes the data
// from the record itself or from its cluster runs. The reader keeps a pointer to the opened
// volume, so the volume has to outlive it. Exports to a path go through write_destination, which
// commits the output after a complete write; exports to a descriptor write into it directly.
constexpr std::string_view cannot_read_record = "Cannot read MFT record (record may have been overwritten)";
constexpr std::string_view no_data_stream = "No $DATA stream in MFT record (file data may have been overwritten)";
constexpr std::string_view zero_length = "File data length is 0";
constexpr std::string_view cluster_read_failed = "Failed to read file cluster data (data may have been overwritten)";

// The run list to export: the base record's, or an extension record's with a larger data size.
std::optional<DataRunList> choose_runs(const MftReader& mft, std::uint64_t record_number, core::Bytes record)
{
    std::optional<DataRunList> best;
    if (auto own = decode_data_runs(record))
        best = std::move(*own);
    for (std::uint64_t extension : attribute_list_refs(record)) {
        // An attribute list can also name the base record, whose runs were already decoded above.
        if (extension == record_number)
            continue;
        // An extension that cannot be read is passed over, leaving the choice to the remaining
        // records.
        const auto extension_record = mft.read_record(extension);
        if (!extension_record)
            continue;
        auto runs = decode_data_runs(*extension_record);
        if (!runs)
            continue;
        // The comparison is strict, so on equal sizes the earlier list wins and the base record is
        // preferred. A base of 4096 bytes gives way to an extension of 1048576. An extension of
        // size 0 is never chosen.
        if ((!best && runs->data_size != 0) || (best && best->data_size < runs->data_size))
            best = std::move(*runs);
    }
    return best;
}

core::Result<MftReader> open_mft(platform::RandomAccessReader& reader)
{
    const auto data = TRY(ntfs_volume_data(reader));
    // The source stores the reader's address, so the reader must outlive the returned MftReader.
    // The offset is 0 because the reader starts at the volume's first byte.
    return MftReader::open(RawMftSource { &reader, geometry_of(data), 0 });
}

core::Result<void> write_destination(const MftReader& mft, std::uint64_t record_number, const std::string& destination)
{
    std::filesystem::path const parent = std::filesystem::path(destination).parent_path();
    // A bare file name such as "a.bin" has no parent, so there is no folder to create.
    if (!parent.empty())
        TRY_VOID(platform::create_folders(parent));
    platform::OutputFile output = TRY(platform::OutputFile::create_beside(destination));
    TRY_VOID(export_record_data(mft, record_number, output));
    // Reached only when all the data was written; an earlier failure returns before the commit.
    return output.commit();
}

// A view of a drive that starts where a partition does.
class OffsetReader final : public platform::RandomAccessReader {
public:
    OffsetReader(platform::RandomAccessReader& drive, std::uint64_t start_bytes)
        : m_drive(drive)
        , m_start_bytes(start_bytes)
    {
    }

    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // A wrapped sum would silently read from the start of the drive, so an overflow is
        // reported as an error.
        const auto absolute = core::checked_add(offset, m_start_bytes);
        if (!absolute)
            return core::fail(core::ErrorCode::OutOfRange, "partition offset overflows");
        return m_drive.read_at(*absolute, out);
    }
    std::uint64_t size_bytes() const override
    {
        // Counts from the partition's start to the end of the drive, and gives 0 instead of
        // wrapping when the start lies at or beyond that end.
        return m_drive.size_bytes() > m_start_bytes ? m_drive.size_bytes() - m_start_bytes : 0;
    }

private:
    platform::RandomAccessReader& m_drive;
    std::uint64_t m_start_bytes;
};

// The first route: the volume itself, when its volume data and a first sector can be read.
std::optional<NtfsExportSource> open_volume_route(char letter, const ipc::VolumeOpener& opener)
{
    // Failures give none and not an error, because the caller then tries the drive route.
    auto volume = opener.open(letter);
    if (!volume)
        return std::nullopt;
    const auto data = ntfs_volume_data(volume->reader());
    if (!data)
        return std::nullopt;
    std::vector<std::uint8_t> sector(512);
    // Volume data alone does not prove that content can be read, so one sector is read as a test
    // and its bytes are discarded.
    if (!volume->reader().read_exact_at(0, sector))
        return std::nullopt;
    return NtfsExportSource { std::move(*volume), geometry_of(*data), 0 };
}

} // namespace

core::Result<void> export_record_data(const MftReader& mft, std::uint64_t record_number, platform::ByteSink& sink)
{
    // Reduces a full file reference to its record number, so callers may pass either.
    std::uint64_t const number = frn_of(record_number);
    const auto record = mft.read_record(number);
    if (!record)
        return core::fail(core::ErrorCode::Io, std::string(cannot_read_record));
    // Small files live inside the record and are written whole from it. An empty resident value
    // falls through, since an extension record may still supply runs.
    if (const auto resident = resident_attr_value(*record, attribute_type::data); resident && !resident->empty())
        return sink.write_all(*resident);

    const auto runs = choose_runs(mft, number, *record);
    if (!runs)
        return core::fail(core::ErrorCode::NotFound, std::string(no_data_stream));
    std::uint64_t const size = runs->data_size;
    if (size == 0)
        return core::fail(core::ErrorCode::Corrupt, std::string(zero_length));
    std::uint64_t const cluster_bytes = mft.source().geometry.bytes_per_cluster;
    // A damaged record could claim any size; writing zeros beyond what its runs describe could fill the disk.
    const auto covered = core::checked_mul(run_list_end_vcn(runs->runs), cluster_bytes);
    // An overflowing product is rejected like a size that is too large. Runs ending at cluster 10
    // with 4096-byte clusters cover 40960 bytes: a size of 40960 passes and 40961 fails.
    if (!covered || size > *covered)
        return core::fail(core::ErrorCode::Corrupt,
            fmt::format("File data length {} exceeds the {} bytes its runs cover (record may have been overwritten)",
                size, covered.value_or(0)));

    // Past the initialized size the file never wrote its clusters: what they hold belongs to earlier files, and the
    // file system reads zeros there.
    std::uint64_t const initialized = runs->initialized_bytes();
    std::vector<std::uint8_t> buffer;
    // Suppose 4096-byte transfers, size 10000 and initialized size 6000. The first block is read
    // in full, the second reads 1904 bytes and zeroes 2192, and the third is 1808 zeros. When a
    // later block fails, the sink already holds the earlier ones.
    for (std::uint64_t offset = 0; offset < size; offset += export_transfer_bytes) {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, export_transfer_bytes)));
        std::size_t const written_bytes = offset < initialized
            ? static_cast<std::size_t>(std::min<std::uint64_t>(initialized - offset, buffer.size()))
            : 0;
        if (!read_runs_into(mft.source(), cluster_bytes, runs->runs, offset, std::span(buffer).first(written_bytes)))
            return core::fail(core::ErrorCode::Io, std::string(cluster_read_failed));
        // The buffer is reused, so without this fill the tail would repeat bytes of the preceding
        // block.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(written_bytes), buffer.end(), std::uint8_t { 0 });
        TRY_VOID(sink.write_all(buffer));
    }
    return {};
}

core::Result<void> export_ntfs_from_volume(
    platform::RandomAccessReader& volume, std::uint64_t record_number, platform::ByteSink& sink)
{
    const MftReader mft = TRY(open_mft(volume));
    return export_record_data(mft, record_number, sink);
}

core::Result<void> export_ntfs_from_device_into(
    const std::string& device_path, std::uint64_t record_number, int descriptor)
{
    // Kept in a local variable so that the volume stays open until the export has finished.
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(device_path));
    platform::DescriptorSink sink(descriptor);
    return export_ntfs_from_volume(volume.reader(), record_number, sink);
}

core::Result<void> export_ntfs_from_device(
    const std::string& device_path, std::uint64_t record_number, const std::string& destination)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(device_path));
    const MftReader mft = TRY(open_mft(volume.reader()));
    return write_destination(mft, record_number, destination);
}

// Tries the volume first and then the physical drive it lies on. The result owns whichever was
// opened and carries the matching base offset, 0 for the volume and the partition's start for the
// drive.
core::Result<NtfsExportSource> open_ntfs_export_source(char letter, const ipc::VolumeOpener& opener)
{
    if (auto volume = open_volume_route(letter, opener))
        return std::move(*volume);
    const auto extent = devices::volume_disk_extent(letter);
    if (!extent)
        return core::fail(core::ErrorCode::Io, extent.error());
    ipc::OpenedVolume drive = TRY(opener.open_disk(extent->disk_number));
    // The volume data is computed from the raw volume, so the volume route failing means it must be read where
    // the partition lies on the drive.
    OffsetReader partition(drive.reader(), extent->starting_offset_bytes);
    // The offset view serves only this query. The returned source holds the drive itself, so its
    // readers must add the partition's offset, which is why it is passed on.
    const NtfsVolumeData data = TRY(ntfs_volume_data(partition));
    return NtfsExportSource { std::move(drive), geometry_of(data), extent->starting_offset_bytes };
}

core::Result<void> export_ntfs_local_into(char letter, std::uint64_t record_number, int descriptor)
{
    NtfsExportSource source = TRY(open_ntfs_export_source(letter));
    // Declared after source so that it is destroyed first; it points at the reader source owns.
    const MftReader mft = TRY(MftReader::open({ &source.volume.reader(), source.geometry, source.base_offset }));
    platform::DescriptorSink sink(descriptor);
    return export_record_data(mft, record_number, sink);
}

core::Result<void> export_ntfs_local(
    char letter, std::uint64_t record_number, const std::string& destination, const ipc::VolumeOpener& opener)
{
    NtfsExportSource source = TRY(open_ntfs_export_source(letter, opener));
    const MftReader mft = TRY(MftReader::open({ &source.volume.reader(), source.geometry, source.base_offset }));
    return write_destination(mft, record_number, destination);
}

} // namespace quillmar::ntfs
