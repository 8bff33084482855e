// Single-file export from a FILE record.
#include "ntfs/export_local.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ntfs/file_record.h"
#include "ntfs/volume_device.h"
#include "platform/file_system.h"

namespace quillmar::ntfs {

namespace {

constexpr std::string_view cannot_read_record = "Cannot read MFT record (record may have been overwritten)";
constexpr std::string_view no_data_stream = "No $DATA stream in MFT record (file data may have been overwritten)";
constexpr std::string_view zero_length = "File data length is 0";
constexpr std::string_view cluster_read_failed = "Failed to read file cluster data (data may have been overwritten)";

// The run list to export: the base record's, or an extension record's with a larger data size.
std::optional<DataRunList> choose_runs(const MftReader& mft, std::uint64_t record_number, core::Bytes record)
{
    std::optional<DataRunList> best = decode_data_runs(record);
    for (std::uint64_t extension : attribute_list_refs(record)) {
        if (extension == record_number)
            continue;
        const auto extension_record = mft.read_record(extension);
        if (!extension_record)
            continue;
        auto runs = decode_data_runs(*extension_record);
        if (!runs)
            continue;
        if ((!best && runs->data_size != 0) || (best && best->data_size < runs->data_size))
            best = std::move(runs);
    }
    return best;
}

core::Result<MftReader> open_mft(platform::RandomAccessReader& reader)
{
    const auto data = TRY(ntfs_volume_data(reader));
    return MftReader::open(RawMftSource { &reader, geometry_of(data), 0 });
}

} // namespace

core::Result<void> export_record_data(const MftReader& mft, std::uint64_t record_number, platform::ByteSink& sink)
{
    std::uint64_t const number = frn_of(record_number);
    const auto record = mft.read_record(number);
    if (!record)
        return core::fail(core::ErrorCode::Io, std::string(cannot_read_record));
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
    if (!covered || size > *covered)
        return core::fail(core::ErrorCode::Corrupt,
            fmt::format("File data length {} exceeds the {} bytes its runs cover (record may have been overwritten)",
                size, covered.value_or(0)));

    std::vector<std::uint8_t> buffer;
    for (std::uint64_t offset = 0; offset < size; offset += export_transfer_bytes) {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, export_transfer_bytes)));
        if (!read_runs_into(mft.source(), cluster_bytes, runs->runs, offset, buffer))
            return core::fail(core::ErrorCode::Io, std::string(cluster_read_failed));
        TRY_VOID(sink.write_all(buffer));
    }
    return {};
}

core::Result<void> export_ntfs_local_into(const std::string& device_path, std::uint64_t record_number, int descriptor)
{
    VolumeReader reader = TRY(open_volume_device(device_path));
    const MftReader mft = TRY(open_mft(*reader));
    platform::DescriptorSink sink(descriptor);
    return export_record_data(mft, record_number, sink);
}

core::Result<void> export_ntfs_local(
    const std::string& device_path, std::uint64_t record_number, const std::string& destination)
{
    VolumeReader reader = TRY(open_volume_device(device_path));
    const MftReader mft = TRY(open_mft(*reader));
    std::filesystem::path const parent = std::filesystem::path(destination).parent_path();
    if (!parent.empty())
        TRY_VOID(platform::create_folders(parent));
    platform::OutputFile output = TRY(platform::OutputFile::create_beside(destination));
    TRY_VOID(export_record_data(mft, record_number, output));
    return output.commit();
}

} // namespace quillmar::ntfs
