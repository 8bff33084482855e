// Single-file exFAT export: service route, local read, content check and relocation.
#include "exfat/export.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "foundation/log.h"
#include "index/content_signatures.h"
#include "ipc/service_exports.h"
#include "ipc/volume_opener.h"
#include "platform/device_paths.h"
#include "platform/file_system.h"

namespace quillmar::exfat {

namespace {

constexpr std::string_view log_target = "vesko_lib::engine::windows::exfat_deleted";
constexpr std::array<std::string_view, 11> text_extensions
    = { "md", "sh", "json", "txt", "log", "csv", "ini", "cfg", "xml", "bat", "ps1" };
constexpr std::uint64_t near_window = 512;
constexpr std::uint64_t wide_scan_end = 2048;

bool all_zero(core::Bytes data)
{
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
}

// The extension is the text after the last "." (the whole name without one); the tail the text between the last
// two dots (before the only dot; the whole name without one).
struct NameParts {
    std::string extension;
    std::string tail;
};

NameParts split_name(std::string_view file_name)
{
    std::string const lower = core::ascii_to_lower(file_name);
    const auto last = lower.rfind('.');
    if (last == std::string::npos)
        return { lower, lower };
    const auto before = lower.rfind('.', last == 0 ? std::string::npos : last - 1);
    std::size_t const tail_start = (before == std::string::npos || last == 0) ? 0 : before + 1;
    return { lower.substr(last + 1), lower.substr(tail_start, last - tail_start) };
}

bool is_text_extension(std::string_view extension)
{
    return std::find(text_extensions.begin(), text_extensions.end(), extension) != text_extensions.end();
}

// The start of a candidate's data: its first cluster after offset, at most size bytes.
std::optional<std::vector<std::uint8_t>> first_cluster_sample(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t cluster, std::uint32_t offset, std::uint64_t size)
{
    auto data = read_exfat_cluster(geometry, volume, cluster, core::saturating_add<std::uint64_t>(size, offset));
    if (!data || offset >= data->size())
        return std::nullopt;
    data->erase(data->begin(), data->begin() + offset);
    data->resize(static_cast<std::size_t>(std::min<std::uint64_t>(data->size(), size)));
    return std::move(*data);
}

bool candidate_matches(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster,
    std::uint32_t offset, std::uint64_t size, std::string_view file_name, const NameParts& parts,
    const ExfatSignatureTest& starts_with_signature)
{
    const auto sample = first_cluster_sample(geometry, volume, cluster, offset, size);
    if (!sample || !exfat_data_matches_name(*sample, sample->size(), file_name))
        return false;
    if (is_text_extension(parts.extension))
        return true;
    return starts_with_signature ? starts_with_signature(parts.extension, *sample)
                                 : starts_with_indexed_signature(parts.extension, *sample);
}

// The service's request for the export: the key's fields, and the file's name when it has one.
ipc::IpcRequest service_request(char letter, const ExfatExportRequest& request, const std::string& destination)
{
    ipc::ExportExfatRequest message
        = ipc::exfat_export_request(letter, request.first_cluster, request.offset, request.size, request.no_fat_chain,
            request.file_name.empty() ? std::nullopt : std::optional<std::string>(request.file_name), destination);
    message.valid_size = request.valid_size;
    return message;
}

// Whether the service exported the file; it is asked only for a drive letter, by which it exports. Its NoSpace
// error when it found no room at the destination, which this process would meet as well.
core::Result<bool> exported_by_service(std::optional<char> letter, const ExfatExportRequest& request,
    const std::string& destination, const ipc::ExportRoute& route)
{
    if (!letter)
        return false;
    const ipc::ServiceAnswer answer
        = TRY(route.ask_service(service_request(*letter, request, destination), log_target));
    return answer == ipc::ServiceAnswer::Exported;
}

} // namespace

bool starts_with_indexed_signature(std::string_view extension, core::Bytes data)
{
    return index::starts_with_signature_of(extension, data).value_or(false);
}

core::Result<void> export_exfat_file(std::string_view device_path, const ExfatExportRequest& request,
    const std::string& destination, const ipc::ExportRoute& route)
{
    // The service exports by drive letter, so only a volume path can be handed to it.
    const bool served
        = TRY(exported_by_service(platform::volume_letter_of_device_path(device_path), request, destination, route));
    if (served)
        return {};
    return export_exfat_local(device_path, request, destination);
}

core::Result<void> export_exfat_file_into(std::string_view device_path, const ExfatExportRequest& request,
    const std::string& destination, platform::ByteSink& sink, const ipc::ExportRoute& route)
{
    const bool served
        = TRY(exported_by_service(platform::volume_letter_of_device_path(device_path), request, destination, route));
    if (served)
        return {};
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(device_path));
    const auto geometry = TRY(read_exfat_geometry(volume.reader()));
    return export_exfat_to_sink(geometry, volume.reader(), request, sink, starts_with_indexed_signature);
}

core::Result<void> preview_exfat_file(
    char drive_letter, const ExfatExportRequest& request, const std::string& destination, const ipc::ExportRoute& route)
{
    const bool served = TRY(exported_by_service(drive_letter, request, destination, route));
    if (served)
        return {};
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(drive_letter));
    return export_exfat_from_volume(volume.reader(), request, destination);
}

core::Result<void> export_exfat_local(
    std::string_view device_path, const ExfatExportRequest& request, const std::string& destination)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(device_path));
    return export_exfat_from_volume(volume.reader(), request, destination);
}

core::Result<void> export_exfat_from_volume(
    platform::RandomAccessReader& volume, const ExfatExportRequest& request, const std::string& destination)
{
    const auto geometry = TRY(read_exfat_geometry(volume));
    std::filesystem::path const target(destination);
    if (target.has_parent_path())
        TRY_VOID(platform::create_folders(target.parent_path()));
    auto output = TRY(platform::OutputFile::create_beside(destination));
    TRY_VOID(export_exfat_to_sink(geometry, volume, request, output, starts_with_indexed_signature));
    return output.commit();
}

core::Result<void> export_exfat_to_sink(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    const ExfatExportRequest& request, platform::ByteSink& sink, const ExfatSignatureTest& starts_with_signature)
{
    if (request.size == 0)
        return {};
    // Past the valid data length the file never wrote its clusters: what they hold belongs to earlier files, and
    // the file system reads zeros there. So only the valid part is read, checked and relocated.
    std::uint64_t const valid = request.valid_size ? std::min(*request.valid_size, request.size) : request.size;
    const auto whole_length = static_cast<std::size_t>(std::min(request.size, exfat_export_max_bytes));
    if (valid == 0)
        return sink.write_all(std::vector<std::uint8_t>(whole_length, 0));
    const auto loaded_bitmap = load_exfat_bitmap(geometry, volume);
    std::optional<core::Bytes> bitmap;
    if (loaded_bitmap)
        bitmap = core::Bytes(*loaded_bitmap);
    auto data = TRY(read_exfat_file_data(
        geometry, volume, request.first_cluster, request.offset, valid, request.no_fat_chain, bitmap));
    const bool acceptable
        = !all_zero(data) && (request.file_name.empty() || exfat_data_matches_name(data, valid, request.file_name));
    if (!acceptable) {
        const auto moved = relocate_exfat_start_cluster(
            geometry, volume, request.first_cluster, request.offset, valid, request.file_name, starts_with_signature);
        if (moved != std::pair { request.first_cluster, request.offset })
            data = TRY(
                read_exfat_file_data(geometry, volume, moved.first, moved.second, valid, request.no_fat_chain, bitmap));
    }
    if (data.empty() || all_zero(data))
        return core::fail(
            core::ErrorCode::NotFound, "Data clusters of the deleted file have been overwritten or cannot be located");
    if (data.size() == valid)
        data.resize(whole_length, 0);
    return sink.write_all(data);
}

core::Result<std::vector<std::uint8_t>> read_exfat_file_data(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t offset, std::uint64_t size,
    bool no_fat_chain, std::optional<core::Bytes> bitmap)
{
    std::vector<std::uint8_t> data;
    if (size == 0)
        return data;
    std::uint64_t budget = std::min(size, exfat_export_max_bytes);
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(budget, 16 << 20)));

    const auto append = [&](std::uint32_t cluster, bool is_first) -> core::Result<bool> {
        auto const bytes = TRY(read_exfat_cluster(geometry, volume, cluster, geometry.cluster_size));
        std::size_t skip = 0;
        if (is_first) {
            if (offset >= bytes.size())
                return false;
            skip = offset;
        }
        auto const take = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - skip, budget));
        data.insert(data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(skip),
            bytes.begin() + static_cast<std::ptrdiff_t>(skip + take));
        budget -= take;
        return true;
    };

    if (no_fat_chain) {
        for (std::uint64_t i = 0; budget > 0 && i < exfat_export_max_clusters; ++i) {
            std::uint64_t const cluster = std::uint64_t { first_cluster } + i;
            if (!exfat_cluster_is_valid(geometry, cluster))
                break;
            if (!TRY(append(static_cast<std::uint32_t>(cluster), i == 0)))
                break;
        }
        return data;
    }
    auto chain = TRY(follow_exfat_chain(geometry, volume, first_cluster, exfat_export_max_clusters));
    if (chain.empty())
        chain.push_back(first_cluster);
    for (std::size_t i = 0; i < chain.size() && budget > 0; ++i) {
        if (!exfat_cluster_is_valid(geometry, chain[i]))
            return core::fail(core::ErrorCode::OutOfRange, fmt::format("cluster {} out of range", chain[i]));
        TRY(append(chain[i], i == 0));
    }
    if (budget == 0 || !bitmap || chain.size() != 1 || TRY(read_exfat_fat_entry(geometry, volume, first_cluster)) != 0)
        return data;
    // Deletion freed the chain. The file's other clusters were the free ones after it when it was written; the
    // clusters live files hold now were never its own.
    std::uint32_t taken = 1;
    for (std::uint64_t cluster = std::uint64_t { first_cluster } + 1, examined = 0;
         budget > 0 && taken < exfat_export_max_clusters && examined < exfat_data_chain_limit
         && exfat_cluster_is_valid(geometry, cluster);
         ++cluster, ++examined) {
        const auto in_use = exfat_bitmap_bit(*bitmap, static_cast<std::uint32_t>(cluster));
        if (!in_use || *in_use)
            continue;
        TRY(append(static_cast<std::uint32_t>(cluster), false));
        ++taken;
    }
    return data;
}

bool exfat_data_matches_name(core::Bytes data, std::uint64_t size, std::string_view file_name)
{
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), size));
    if (n == 0 || all_zero(data.first(n)))
        return false;
    core::Bytes const head = data.first(n);
    const NameParts parts = split_name(file_name);
    std::size_t counted = 0;
    if (is_text_extension(parts.extension)) {
        counted = static_cast<std::size_t>(std::count_if(head.begin(), head.end(),
            [](std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E); }));
        if (counted * 100 / n < 60)
            return false;
    } else {
        counted
            = static_cast<std::size_t>(std::count_if(head.begin(), head.end(), [](std::uint8_t b) { return b != 0; }));
        if (counted * 100 / n < 40)
            return false;
    }
    if (parts.tail.size() > 3) {
        std::string const text = core::ascii_to_lower(
            core::utf8_lossy(std::string_view(reinterpret_cast<const char*>(head.data()), head.size())));
        if (text.find(parts.tail) != std::string::npos)
            return true;
    }
    return !parts.extension.empty();
}

std::pair<std::uint32_t, std::uint32_t> relocate_exfat_start_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t offset, std::uint64_t size,
    std::string_view file_name, const ExfatSignatureTest& starts_with_signature)
{
    std::pair const unchanged { first_cluster, offset };
    if (size == 0 || first_cluster < 2)
        return unchanged;
    const NameParts parts = split_name(file_name);
    if (file_name.empty())
        return unchanged;
    if (candidate_matches(geometry, volume, first_cluster, offset, size, file_name, parts, starts_with_signature))
        return unchanged;

    std::uint64_t const last = std::uint64_t { geometry.cluster_count } + 1;
    std::uint64_t const half = std::min<std::uint64_t>(geometry.cluster_count, near_window) / 2;
    std::uint64_t const low = std::max<std::uint64_t>(first_cluster > half ? first_cluster - half : 0, 2);
    std::uint64_t const high = std::min<std::uint64_t>(last, std::uint64_t { first_cluster } + half);
    const auto moved_to = [&](std::uint64_t cluster) {
        foundation::log_info(log_target, "exFAT export of {}: data moved from cluster {} to cluster {}", file_name,
            first_cluster, cluster);
        return std::pair { static_cast<std::uint32_t>(cluster), std::uint32_t { 0 } };
    };
    for (std::uint64_t c = low; c <= high; ++c) {
        if (c != first_cluster
            && candidate_matches(
                geometry, volume, static_cast<std::uint32_t>(c), 0, size, file_name, parts, starts_with_signature))
            return moved_to(c);
    }
    std::uint64_t const wide_end = std::min<std::uint64_t>(last + 1, wide_scan_end);
    for (std::uint64_t c = 2; c < wide_end; ++c) {
        if (c >= low && c <= high)
            continue;
        if (candidate_matches(
                geometry, volume, static_cast<std::uint32_t>(c), 0, size, file_name, parts, starts_with_signature))
            return moved_to(c);
    }
    return unchanged;
}

} // namespace quillmar::exfat
