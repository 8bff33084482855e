// Single-file exFAT export: service route, local read, content check and relocation.
#include "exfat/export.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "exfat/file_reader.h"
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
// Total width of the near scan around the recorded first cluster; relocate_exfat_start_cluster
// takes half of it on each side.
constexpr std::uint64_t near_window = 512;
// Exclusive end of the wide scan, so cluster 2047 is the last one it can try, on a volume that has
// that many.
constexpr std::uint64_t wide_scan_end = 2048;

// Empty data counts as all zero. The export relies on this: an empty first read sends it to
// relocation just as a zeroed one does.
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

// Both parts come back in lower case. "Report.Final.PDF" gives "pdf" and "final", "a.txt" gives
// "txt" and "a", "README" gives "readme" twice, and "notes." gives an empty extension with the
// tail "notes".
NameParts split_name(std::string_view file_name)
{
    std::string const lower = core::ascii_to_lower(file_name);
    const auto last = lower.rfind('.');
    if (last == std::string::npos)
        return { lower, lower };
    const auto before = lower.rfind('.', last == 0 ? std::string::npos : last - 1);
    // A name whose only dot comes first, such as ".profile", starts its tail at 0 and so gets an
    // empty one.
    std::size_t const tail_start = (before == std::string::npos || last == 0) ? 0 : before + 1;
    return { lower.substr(last + 1), lower.substr(tail_start, last - tail_start) };
}

// Compares exactly, so the extension must be in lower case and without its dot, as split_name
// delivers it.
bool is_text_extension(std::string_view extension)
{
    return std::find(text_extensions.begin(), text_extensions.end(), extension) != text_extensions.end();
}

// The start of a candidate's data: its first cluster after offset, at most size bytes.
std::optional<std::vector<std::uint8_t>> first_cluster_sample(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t cluster, std::uint32_t offset, std::uint64_t size)
{
    // The bytes before offset are dropped below, so they are requested on top of size. The
    // saturating sum keeps a huge size from wrapping round to a tiny request.
    auto data = read_exfat_cluster(geometry, volume, cluster, core::saturating_add<std::uint64_t>(size, offset));
    // Without this check the erase below would run past the end of the data.
    if (!data || offset >= data->size())
        return std::nullopt;
    data->erase(data->begin(), data->begin() + offset);
    data->resize(static_cast<std::size_t>(std::min<std::uint64_t>(data->size(), size)));
    return std::move(*data);
}

// Judges one possible start by its first cluster alone. The content must suit the name first; then
// a text extension is enough, since plain text has no signature to look for, while other
// extensions must also show their signature.
bool candidate_matches(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster,
    std::uint32_t offset, std::uint64_t size, std::string_view file_name, const NameParts& parts,
    const ExfatSignatureTest& starts_with_signature)
{
    const auto sample = first_cluster_sample(geometry, volume, cluster, offset, size);
    if (!sample || !exfat_data_matches_name(*sample, sample->size(), file_name))
        return false;
    if (is_text_extension(parts.extension))
        return true;
    // A caller may pass an empty test; the indexed signatures then decide.
    return starts_with_signature ? starts_with_signature(parts.extension, *sample)
                                 : starts_with_indexed_signature(parts.extension, *sample);
}

// The heap's bytes that the volume holds: no file is larger. A size beyond them is a damaged entry, whose zeros past
// the valid data length could otherwise fill the destination.
core::Result<void> check_size_fits_heap(
    const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint64_t size)
{
    std::uint64_t const held = exfat_heap_bytes_held(geometry, volume.size_bytes());
    if (size <= held)
        return {};
    return core::fail(core::ErrorCode::Corrupt,
        fmt::format("File size {} exceeds the {} bytes of the volume's cluster heap (entry may have been overwritten)",
            size, held));
}

// Zeros owed to a sink, written in pieces when asked.
class ZeroRun {
public:
    // Keeps a reference, so the sink must outlive the run.
    explicit ZeroRun(platform::ByteSink& sink)
        : m_sink(sink)
    {
    }

    // Only counts: nothing reaches the sink until write_pending, which lets the export drop zeros
    // that no data follows.
    void add(std::uint64_t count) { m_pending += count; }

    core::Result<void> write(std::uint64_t count)
    {
        add(count);
        return write_pending();
    }

    core::Result<void> write_pending()
    {
        if (m_pending == 0)
            return {};
        // One buffer serves each write and is no larger than the run itself, so a short run
        // allocates little and a very long one stays within a single read piece. A run of two and
        // a half pieces takes three writes, the last of half a piece.
        const std::vector<std::uint8_t> zeros(
            static_cast<std::size_t>(std::min(m_pending, exfat_read_piece_bytes)), std::uint8_t { 0 });
        while (m_pending > 0) {
            std::uint64_t const count = std::min<std::uint64_t>(m_pending, zeros.size());
            // A failed write returns before the subtraction, so m_pending still includes the piece
            // that failed.
            TRY_VOID(m_sink.write_all(core::Bytes(zeros).first(static_cast<std::size_t>(count))));
            m_pending -= count;
        }
        return {};
    }

private:
    platform::ByteSink& m_sink;
    std::uint64_t m_pending { 0 };
};

// The service's request for the export: the key's fields, and the file's name when it has one.
ipc::IpcRequest service_request(char letter, const ExfatExportRequest& request, const std::string& destination)
{
    ipc::ExportExfatRequest message
        = ipc::exfat_export_request(letter, request.first_cluster, request.offset, request.size, request.no_fat_chain,
            request.file_name.empty() ? std::nullopt : std::optional<std::string>(request.file_name), destination);
    // Set separately because the builder call above does not take the valid length; without it the
    // service would not learn where the written data ends.
    message.valid_size = request.valid_size;
    return message;
}

// Whether the service exported the file; it is asked only for a drive letter, by which it exports. Its NoSpace
// error when it found no room at the destination, which this process would meet as well.
core::Result<bool> exported_by_service(std::optional<char> letter, const ExfatExportRequest& request,
    const std::string& destination, const ipc::ExportRoute& route)
{
    // False is not an error here: the callers answer it by reading the volume themselves.
    if (!letter)
        return false;
    // An error from the route is passed on and ends the export, while an answer other than
    // Exported yields false and leads to the local read.
    const ipc::ServiceAnswer answer
        = TRY(route.ask_service(service_request(*letter, request, destination), log_target));
    return answer == ipc::ServiceAnswer::Exported;
}

} // namespace

// An extension for which the index gives no answer counts as no match, so a relocation candidate
// with such an extension is refused unless it is a text one.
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

// When the service does the export it is given destination, and sink receives nothing although the
// result is a success. Only the local read writes to sink, and finishing that sink is left to the
// caller.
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

// Never asks the service; export_exfat_file falls back to this once the service has not done the
// export.
core::Result<void> export_exfat_local(
    std::string_view device_path, const ExfatExportRequest& request, const std::string& destination)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(device_path));
    return export_exfat_from_volume(volume.reader(), request, destination);
}

core::Result<void> export_exfat_from_volume(
    platform::RandomAccessReader& volume, const ExfatExportRequest& request, const std::string& destination)
{
    // Read before anything is created, so a volume whose geometry cannot be read leaves no new
    // folders behind.
    const auto geometry = TRY(read_exfat_geometry(volume));
    std::filesystem::path const target(destination);
    // A bare file name has no parent path, and then there is no folder to create.
    if (target.has_parent_path())
        TRY_VOID(platform::create_folders(target.parent_path()));
    // Output is committed only after the whole export succeeded. Each earlier error returns before
    // commit, so a partial export is not committed as the destination.
    auto output = TRY(platform::OutputFile::create_beside(destination));
    TRY_VOID(export_exfat_to_sink(geometry, volume, request, output, starts_with_indexed_signature));
    return output.commit();
}

core::Result<void> export_exfat_to_sink(const ExfatGeometry& geometry, platform::RandomAccessReader& volume,
    const ExfatExportRequest& request, platform::ByteSink& sink, const ExfatSignatureTest& starts_with_signature)
{
    // An empty file succeeds with nothing written; export_exfat_from_volume still commits its
    // output.
    if (request.size == 0)
        return {};
    TRY_VOID(check_size_fits_heap(geometry, volume, request.size));
    // Past the valid data length the file never wrote its clusters: what they hold belongs to earlier files, and
    // the file system reads zeros there. So only the valid part is read, checked and relocated.
    std::uint64_t const valid = request.valid_size ? std::min(*request.valid_size, request.size) : request.size;
    // With size 10000 and a valid length of 6000, 6000 bytes are read from clusters and 4000 zeros
    // are owed at the end. A valid length above size is cut down to size, which keeps that
    // subtraction from wrapping.
    ZeroRun zeros(sink);
    // No cluster is read here, so the check for overwritten data does not apply: zeros are the
    // file's true content.
    if (valid == 0)
        return zeros.write(request.size);
    // The bitmap given to the readers is only a view of these bytes, so they must stay alive until
    // the last read. If loading fails the export goes on and the readers get no bitmap.
    const auto loaded_bitmap = load_exfat_bitmap(geometry, volume);
    std::optional<core::Bytes> bitmap;
    if (loaded_bitmap)
        bitmap = core::Bytes(*loaded_bitmap);
    const auto reader_from = [&](std::uint32_t first_cluster, std::uint32_t offset) {
        return ExfatFileReader(geometry, volume, { first_cluster, offset, request.no_fat_chain }, valid, bitmap);
    };
    // Held in an optional so that a relocation can replace it with a fresh reader that begins at
    // the new start.
    std::optional<ExfatFileReader> reader;
    reader.emplace(reader_from(request.first_cluster, request.offset));
    // The head is both the sample to judge and the first piece to write, so it is kept in piece
    // and not read a second time.
    std::uint64_t const head_bytes = std::min(valid, exfat_export_check_bytes);
    std::vector<std::uint8_t> piece;
    TRY_VOID(reader->read(head_bytes, piece));
    // Without a file name there is nothing to compare with, and one non-zero byte in the head is
    // enough.
    const bool acceptable
        = !all_zero(piece) && (request.file_name.empty() || exfat_data_matches_name(piece, valid, request.file_name));
    if (!acceptable) {
        const auto moved = relocate_exfat_start_cluster(
            geometry, volume, request.first_cluster, request.offset, valid, request.file_name, starts_with_signature);
        // The same pair back means no better start was found. The export then carries on with the
        // head already in piece, and the loop below decides whether there is data at all.
        if (moved != std::pair { request.first_cluster, request.offset }) {
            reader.emplace(reader_from(moved.first, moved.second));
            // Replaces the rejected head; otherwise the loop would write bytes from the old start
            // ahead of the relocated data.
            TRY_VOID(reader->read(head_bytes, piece));
        }
    }
    // The data goes to the sink as it is read. Zeros wait until data follows them, so that data with no non-zero
    // byte (overwritten or trimmed away) fails without having been written.
    std::uint64_t read_bytes = 0;
    bool holds_data = false;
    // An empty piece marks the end of what the reader can deliver, which may come before valid
    // bytes have been read.
    while (!piece.empty()) {
        read_bytes += piece.size();
        if (all_zero(piece)) {
            zeros.add(piece.size());
        } else {
            holds_data = true;
            // Earlier zero pieces must go out before this one, or the data would land at too low a
            // position in the file.
            TRY_VOID(zeros.write_pending());
            TRY_VOID(sink.write_all(piece));
        }
        TRY_VOID(reader->read(exfat_read_piece_bytes, piece));
    }
    // Nothing has reached the sink at this point, since zero pieces were only counted.
    if (!holds_data)
        return core::fail(
            core::ErrorCode::NotFound, "Data clusters of the deleted file have been overwritten or cannot be located");
    // A valid part cut short (its clusters end first) is written as far as it was found, without the zeros.
    if (read_bytes == valid)
        zeros.add(request.size - valid);
    // Also writes zero pieces that ended the valid part, so they are kept even when that part was
    // cut short.
    return zeros.write_pending();
}

// Gathers the file in memory from the given start, with no content check and no relocation. The
// result can be shorter than size if the clusters end early.
core::Result<std::vector<std::uint8_t>> read_exfat_file_data(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t offset, std::uint64_t size,
    bool no_fat_chain, std::optional<core::Bytes> bitmap)
{
    std::vector<std::uint8_t> data;
    if (size == 0)
        return data;
    ExfatFileReader reader(geometry, volume, { first_cluster, offset, no_fat_chain }, size, bitmap);
    TRY_VOID(reader.read(size, data));
    return data;
}

// A plausibility test, not proof: enough bytes of the right kind must be present, then the name
// decides. Empty and all-zero data fail whatever the name is.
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
        // Whole-number percentage, rounded down: 599 text bytes of 1000 give 59 and fail, 600
        // pass. Bytes above 0x7E count against the data, including those of multi-byte UTF-8
        // characters.
        if (counted * 100 / n < 60)
            return false;
    } else {
        counted
            = static_cast<std::size_t>(std::count_if(head.begin(), head.end(), [](std::uint8_t b) { return b != 0; }));
        // Binary formats may hold long zero stretches, so the bar is lower: 400 non-zero bytes of
        // 1000 pass, 399 do not.
        if (counted * 100 / n < 40)
            return false;
    }
    // Tails of up to three characters would turn up by chance too easily. The data is lower-cased
    // because split_name has already lower-cased the tail.
    if (parts.tail.size() > 3) {
        std::string const text = core::ascii_to_lower(
            core::utf8_lossy(std::string_view(reinterpret_cast<const char*>(head.data()), head.size())));
        if (text.find(parts.tail) != std::string::npos)
            return true;
    }
    // A name ending in a dot has no extension and passes only if its tail was found above.
    return !parts.extension.empty();
}

// Tries the recorded start, then the clusters around it, then the low clusters of the volume, and
// returns the first match. Each candidate costs a cluster read, so the two bounds limit the work
// when nothing matches.
std::pair<std::uint32_t, std::uint32_t> relocate_exfat_start_cluster(const ExfatGeometry& geometry,
    platform::RandomAccessReader& volume, std::uint32_t first_cluster, std::uint32_t offset, std::uint64_t size,
    std::string_view file_name, const ExfatSignatureTest& starts_with_signature)
{
    std::pair const unchanged { first_cluster, offset };
    // Cluster numbers start at 2, so a smaller one gives no place to search around.
    if (size == 0 || first_cluster < 2)
        return unchanged;
    const NameParts parts = split_name(file_name);
    if (file_name.empty())
        return unchanged;
    // Only the recorded start is tested with its offset; the candidates below are tested from the
    // beginning of their cluster.
    if (candidate_matches(geometry, volume, first_cluster, offset, size, file_name, parts, starts_with_signature))
        return unchanged;

    // Numbering from 2 makes the last cluster count + 1: 1000 clusters run from 2 to 1001. The sum
    // is made in 64 bits so that a count near the 32-bit limit cannot wrap.
    std::uint64_t const last = std::uint64_t { geometry.cluster_count } + 1;
    std::uint64_t const half = std::min<std::uint64_t>(geometry.cluster_count, near_window) / 2;
    // The comparison guards the unsigned subtraction. With half at 256, cluster 1000 gives 744 to
    // 1256, while cluster 100 would go below zero and starts at 2 instead.
    std::uint64_t const low = std::max<std::uint64_t>(first_cluster > half ? first_cluster - half : 0, 2);
    std::uint64_t const high = std::min<std::uint64_t>(last, std::uint64_t { first_cluster } + half);
    const auto moved_to = [&](std::uint64_t cluster) {
        foundation::log_info(log_target, "exFAT export of {}: data moved from cluster {} to cluster {}", file_name,
            first_cluster, cluster);
        // The offset becomes 0 because the match was made at the start of the cluster; keeping the
        // old one would skip data.
        return std::pair { static_cast<std::uint32_t>(cluster), std::uint32_t { 0 } };
    };
    // Runs upwards from low, so of several matches the lowest cluster wins, not the one nearest to
    // the recorded start.
    for (std::uint64_t c = low; c <= high; ++c) {
        if (c != first_cluster
            && candidate_matches(
                geometry, volume, static_cast<std::uint32_t>(c), 0, size, file_name, parts, starts_with_signature))
            return moved_to(c);
    }
    // The bound is exclusive, so last + 1 still lets the final cluster of a small volume be tried.
    std::uint64_t const wide_end = std::min<std::uint64_t>(last + 1, wide_scan_end);
    for (std::uint64_t c = 2; c < wide_end; ++c) {
        // The near scan has already covered this range, and reading it again could not change the
        // outcome.
        if (c >= low && c <= high)
            continue;
        if (candidate_matches(
                geometry, volume, static_cast<std::uint32_t>(c), 0, size, file_name, parts, starts_with_signature))
            return moved_to(c);
    }
    return unchanged;
}

} // namespace quillmar::exfat
