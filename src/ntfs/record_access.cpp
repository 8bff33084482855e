// Raw record reads, the file-record query stand-in and the record cache.
#include "ntfs/record_access.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ipc/volume_opener.h"
#include "ntfs/file_record.h"
#include "ntfs/scope_path.h"

namespace quillmar::ntfs {

namespace {

// The $MFT's bitmap: resident in small volumes' records, otherwise non-resident and read through its runs.
std::vector<std::uint8_t> read_mft_bitmap(const RawMftSource& source, core::Bytes record0, std::uint64_t records)
{
    // One bit per record, kept in 8-byte words; anything much larger is damaged.
    std::uint64_t const largest = records / 8 + 4096;
    // A resident bitmap is returned as it stands; the size checks below apply to the non-resident
    // form.
    if (auto resident = resident_attr_value(record0, attribute_type::bitmap))
        return std::move(*resident);
    std::vector<std::uint8_t> bitmap;
    // The bitmap is optional for a scan; a damaged record 0 simply leaves it empty.
    (void)for_each_attribute(record0, [&](const AttributeView& attribute) {
        // Returning true goes on to the next attribute; false ends the walk once a bitmap has been
        // dealt with.
        if (attribute.type != attribute_type::bitmap || attribute.is_resident)
            return true;
        const auto fields = decode_non_resident_attribute(record0, attribute);
        if (!fields)
            return true;
        const auto pairs = mapping_pairs_of(record0, attribute, *fields);
        if (!pairs)
            return false;
        std::vector<DataRun> runs;
        // A damaged pair ends the runs; the check below still holds the bitmap to what they cover.
        (void)decode_mapping_pairs(*pairs, runs);
        // A bitmap larger than its runs describe, or than the $MFT's records need, is damaged.
        std::uint64_t const covered = core::checked_mul(run_list_end_vcn(runs), source.geometry.bytes_per_cluster)
                                          .value_or(~std::uint64_t { 0 });
        // Checked before the read because data_size sets the size of the buffer. With runs
        // covering 2 clusters of 4096 bytes, a data size of 8193 is refused.
        if (fields->data_size > covered || fields->data_size > largest)
            return false;
        // A failed read leaves the bitmap empty, which the reader treats as having no bitmap.
        if (auto bytes = read_runs_range(source, source.geometry.bytes_per_cluster, runs, 0, fields->data_size))
            bitmap = std::move(*bytes);
        return false;
    });
    return bitmap;
}

// The runs of one non-resident $DATA extent, placed at its lowest VCN; empty for an extent whose header is short or
// whose runs cannot be placed.
std::vector<DataRun> extent_runs(core::Bytes record, const AttributeView& attribute)
{
    if (attribute.length < non_resident_full_header_bytes)
        return {};
    const auto fields = decode_non_resident_attribute(record, attribute);
    if (!fields)
        return {};
    const auto pairs = mapping_pairs_of(record, attribute, *fields);
    if (!pairs)
        return {};
    std::vector<DataRun> runs;
    // A damaged pair ends the extent's runs; those before it are placed like any.
    (void)decode_mapping_pairs(*pairs, runs);
    for (DataRun& run : runs) {
        // Decoded VCNs count from the start of the extent. In an extent whose lowest VCN is 1000,
        // a run at VCN 5 belongs at VCN 1005 of the stream.
        const auto vcn = core::checked_add(run.vcn, fields->lowest_vcn);
        // One run that cannot be placed drops the whole extent, not just that run.
        if (!vcn)
            return {};
        run.vcn = *vcn;
    }
    return runs;
}

std::string record_place(std::uint64_t record_number)
{
    return fmt::format("file record {}", record_number);
}

// count must be at least 1, since count - 1 would wrap for 0. First 100 and count 8 give "file
// records 100..107".
std::string records_place(std::uint64_t first, std::uint64_t count)
{
    if (count == 1)
        return record_place(first);
    return fmt::format("file records {}..{}", first, core::saturating_add(first, count - 1));
}

// Shared by both exits of the bitmap walk in query_file_record that run out of records.
[[gnu::cold]] tl::unexpected<core::Error> none_in_use_at_or_below(std::uint64_t record_number)
{
    return core::fail(core::ErrorCode::NotFound,
        fmt::format("{}: the $MFT bitmap marks no record at or below it in use", record_place(record_number)));
}

} // namespace

core::Result<RecordBytes> read_record_raw(const RawMftSource& source, std::uint64_t record_number)
{
    const NtfsGeometry& g = source.geometry;
    // Four bytes is the length of the signature tested after the read.
    if (source.reader == nullptr || g.record_size < 4 || g.bytes_per_cluster == 0)
        return core::fail(core::ErrorCode::InvalidArgument,
            fmt::format("file record {}: no reader, or record size {} and cluster size {} unusable", record_number,
                g.record_size, g.bytes_per_cluster));
    // With 4096-byte clusters, an $MFT at cluster 786432 and 1024-byte records, record 5 lies at
    // 3221225472 + 5120 = 3221230592, plus the base offset. An overflow in any step leaves
    // absolute empty.
    const auto start = core::checked_mul(g.bytes_per_cluster, g.mft_start_lcn);
    const auto within = core::checked_mul<std::uint64_t>(record_number, g.record_size);
    const auto offset = start && within ? core::checked_add(*start, *within) : std::nullopt;
    const auto absolute = offset ? core::checked_add(*offset, source.base_offset) : std::nullopt;
    if (!absolute)
        return core::fail(core::ErrorCode::Overflow,
            fmt::format("file record {}: its offset from $MFT cluster {} overflows", record_number, g.mft_start_lcn));
    RecordBytes record(g.record_size);
    if (auto read = source.reader->read_exact_at(*absolute, record); !read)
        return core::fail(core::in_context(
            fmt::format("file record {} at 0x{:x}", record_number, *absolute), std::move(read.error())));
    // Tested before the fixup, so that bytes which are no record are not rewritten as one.
    if (!has_record_signature(record))
        return core::fail(core::ErrorCode::BadSignature,
            fmt::format("file record {}: no FILE or BAAD signature at 0x{:x}", record_number, *absolute));
    // On disk, NTFS replaces the last two bytes of each sector-sized stride of a record with a
    // check value. The fixup puts the real bytes back, so it must run before attributes are
    // parsed.
    apply_fixup(record);
    return record;
}

// Works in steps that depend on each other: record 0 gives the first runs, a provisional reader
// over those finds the extension records, their runs are merged and sorted, the data size is
// trimmed, and only then is the bitmap read against the trimmed record count.
core::Result<MftReader> MftReader::open(const RawMftSource& source)
{
    auto record0 = read_record_raw(source, 0);
    if (!record0)
        return core::fail(core::ErrorCode::Io, "$MFT record 0 cannot be read at the MFT start");
    auto runs = decode_data_runs(*record0);
    if (!runs)
        return core::fail(core::ErrorCode::Corrupt, "$MFT record 0 has no $DATA runs");
    // A very fragmented $MFT continues its run list in extension records named by its attribute list. They lie
    // in the part the base record already maps; only records whose base is record 0 are taken.
    const MftReader base(source, *runs, {});
    // Starts with 0 because record 0's own runs are already in the list. An attribute list can
    // name the same record several times, and each may add its runs only once.
    std::unordered_set<std::uint64_t> visited { 0 };
    for (std::uint64_t extension : attribute_list_refs(*record0)) {
        if (!visited.insert(extension).second)
            continue;
        const auto record = base.read_record(extension);
        if (!record)
            continue;
        // An extension record names its base record in its header. One that was reused for another
        // file names a different base, and its runs would map foreign clusters into the $MFT.
        const auto base_reference = core::read_u64_le(*record, base_record_reference_offset);
        if (!base_reference || frn_of(*base_reference) != 0)
            continue;
        // A damaged extension record still gives the extents before the damage.
        (void)for_each_attribute(*record, [&](const AttributeView& attribute) {
            if (attribute.type == attribute_type::data && !attribute.is_resident) {
                auto more = extent_runs(*record, attribute);
                // base holds its own copy of the runs, so growing this list does not disturb the
                // reads in progress.
                runs->runs.insert(runs->runs.end(), more.begin(), more.end());
            }
            return true;
        });
    }
    // Extents arrive in the order the attribute list names them, but read_runs_into stops at the
    // first run past its range and would miss runs left out of order.
    std::stable_sort(
        runs->runs.begin(), runs->runs.end(), [](const DataRun& a, const DataRun& b) { return a.vcn < b.vcn; });
    // The data size is taken only as far as the runs and the device reach, so that a damaged record 0 cannot make
    // a scan walk records that do not exist.
    std::uint64_t const covered = core::checked_mul(run_list_end_vcn(runs->runs), source.geometry.bytes_per_cluster)
                                      .value_or(~std::uint64_t { 0 });
    // If record 0 claims 1048576 bytes but the runs cover 160 clusters of 4096, 655360 bytes
    // remain: 640 records of 1024 bytes.
    runs->data_size = std::min({ runs->data_size, covered, source.reader->size_bytes() });
    // The division drops a partial record at the end. record_size is not 0 here, since
    // read_record_raw has refused that already.
    std::uint64_t const records = runs->data_size / source.geometry.record_size;
    std::vector<std::uint8_t> bitmap = read_mft_bitmap(source, *record0, records);
    return MftReader(source, std::move(*runs), std::move(bitmap));
}

// Records are treated as a byte range of the $MFT stream: with 1024-byte records, first 10 and
// count 4 read bytes 10240..14336. A record split between two runs therefore needs no special
// handling.
core::Result<void> MftReader::read_records_into(
    std::uint64_t first, std::uint64_t count, std::span<std::uint8_t> out) const
{
    // Must come first, because records_place cannot take a count of 0.
    if (count == 0)
        return core::fail(core::ErrorCode::InvalidArgument, fmt::format("no file records asked at {}", first));
    const auto bytes = core::checked_mul<std::uint64_t>(count, record_size());
    const auto start = core::checked_mul<std::uint64_t>(first, record_size());
    const auto end = bytes && start ? core::checked_add(*start, *bytes) : std::nullopt;
    // When the byte count itself overflows there is no size to compare with, and the test of end
    // below reports it.
    if (bytes && out.size() != *bytes)
        return core::fail(core::ErrorCode::InvalidArgument,
            fmt::format(
                "{}: a buffer of {} bytes for records of {}", records_place(first, count), out.size(), record_size()));
    if (!end)
        return core::fail(core::ErrorCode::Overflow,
            fmt::format("{}: their offset in the $MFT overflows", records_place(first, count)));
    // data_size was trimmed in open to what the runs and the device hold, so a range that passes
    // lies within both.
    if (*end > m_runs.data_size)
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("{}: end at 0x{:x}, past the $MFT's 0x{:x} bytes", records_place(first, count), *end,
                m_runs.data_size));
    return read_runs_into(m_source, m_source.geometry.bytes_per_cluster, m_runs.runs, *start, out)
        .map_error([&](core::Error error) { return core::in_context(records_place(first, count), std::move(error)); });
}

core::Result<RecordBytes> MftReader::read_mft_records_raw(std::uint64_t first, std::uint64_t count) const
{
    const auto bytes = core::checked_mul<std::uint64_t>(count, record_size());
    // Bounds the allocation by the size of the $MFT before the buffer is made. Whether first +
    // count also fits is left to read_records_into.
    if (count == 0 || !bytes || *bytes > m_runs.data_size)
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format(
                "{}: {} records do not fit in the $MFT's 0x{:x} bytes", record_place(first), count, m_runs.data_size));
    RecordBytes buffer(static_cast<std::size_t>(*bytes));
    TRY_VOID(read_records_into(first, count, buffer));
    return buffer;
}

core::Result<RecordBytes> MftReader::read_record(std::uint64_t record_number) const
{
    RecordBytes record(record_size());
    TRY_VOID(read_records_into(record_number, 1, record));
    // read_records_into hands over bytes as they lie on disk, so the signature test and the fixup
    // are done here for the single record.
    if (!has_record_signature(record))
        return core::fail(
            core::ErrorCode::BadSignature, fmt::format("{}: no FILE or BAAD signature", record_place(record_number)));
    apply_fixup(record);
    return record;
}

std::optional<bool> MftReader::is_in_use(std::uint64_t record_number) const
{
    // No answer is different from "free": callers must tell an empty optional from false.
    if (record_number / 8 >= m_bitmap.size())
        return std::nullopt;
    // The shift binds tighter than the mask. Record 21 is bit 5 of byte 2.
    return (m_bitmap[record_number / 8] >> (record_number % 8) & 1) != 0;
}

// With bitmap bytes 0x05, 0x00, 0x00 and record 20 asked, the walk steps down from 20 to 15, jumps
// over the empty byte to 7, then steps to 2, the highest set bit. Record 2 is the answer.
core::Result<FileRecordAnswer> MftReader::query_file_record(std::uint64_t file_reference) const
{
    std::uint64_t number = frn_of(file_reference);
    // Without a bitmap the record asked is read directly, whether it is in use or not. The test
    // also keeps last from wrapping for a size of 0.
    if (!m_bitmap.empty()) {
        // The highest in-use record at or below the one asked; the walk is bounded by the bitmap's bits.
        std::uint64_t const last = m_bitmap.size() * 8 - 1;
        std::uint64_t candidate = std::min(number, last);
        for (;;) {
            std::uint8_t const byte = m_bitmap[candidate / 8];
            // The jump is taken only from a byte's top bit, where all eight of its records are
            // still ahead and known to be free.
            if (byte == 0 && candidate % 8 == 7) {
                if (candidate < 8)
                    return none_in_use_at_or_below(number);
                candidate -= 8;
                continue;
            }
            if ((byte >> (candidate % 8) & 1) != 0)
                break;
            // candidate is unsigned, so the walk must end at 0 before the decrement would wrap it.
            if (candidate == 0)
                return none_in_use_at_or_below(number);
            --candidate;
        }
        // number keeps the record asked until here, so that the errors above name that one.
        number = candidate;
    }
    auto record = TRY(read_record(number));
    // Read before the record is moved into the answer. Number 42 with sequence 3 gives the
    // reference 0x000300000000002A.
    std::uint64_t const sequence = record_sequence_number(record);
    return FileRecordAnswer { number | (sequence << 48), std::move(record) };
}

core::Result<RecordBytes> MftReader::get_file_record(std::uint64_t file_reference) const
{
    auto answer = TRY(query_file_record(file_reference));
    // The query may answer with a lower record, which belongs to another file. Sequence numbers
    // are not compared, so a reference with an old sequence still gets the record now at that
    // number.
    if (frn_of(answer.file_reference) != frn_of(file_reference))
        return core::fail(core::ErrorCode::NotFound,
            fmt::format("{}: not in use; the query answers file record {}", record_place(frn_of(file_reference)),
                frn_of(answer.file_reference)));
    // A member of a local is not moved implicitly on return; without std::move the record would be
    // copied.
    return std::move(answer.record);
}

core::Result<RecordBytes> MftReader::get_file_record_retry(std::uint64_t file_reference) const
{
    auto first = get_file_record(file_reference);
    if (first)
        return first;
    std::uint64_t const number = frn_of(file_reference);
    // Record 0 gets no second attempt; its first error is returned.
    if (number == 0)
        return first;
    // If this attempt fails too, its error is the one returned, not the first.
    auto record = TRY(get_file_record(number));
    std::uint64_t const sequence = record_sequence_number(record);
    std::uint64_t const full = number | (sequence << 48);
    // Goes on only when the rebuilt reference differs from the one given and carries a sequence
    // number. If that attempt fails, the record already in hand is returned.
    if (record.size() >= 24 && sequence != 0 && full != file_reference) {
        if (auto again = get_file_record(full))
            return again;
    }
    return record;
}

core::Result<RecordBytes> MftReader::read_record_checked(std::uint64_t file_reference) const
{
    std::uint64_t const number = frn_of(file_reference);
    // True only when the bitmap covers the record and marks it free; an empty optional does not
    // compare equal to false. The query would refuse a free record with NotFound, so deleted files
    // need the direct read.
    if (is_in_use(number) == false) {
        if (auto record = read_record(number))
            return record;
    }
    return get_file_record_retry(file_reference);
}

// Goes to the disk on each call and stores nothing. An unreadable record and one that parses to no
// entries give the same empty result.
std::optional<std::vector<DeletedEntry>> read_record_cached(
    const MftReader& mft, std::uint64_t record_number, const RecordParseContext& context)
{
    const auto record = mft.read_record(record_number);
    if (!record)
        return std::nullopt;
    auto entries = parse_file_record(*record, record_number, context);
    if (entries.empty())
        return std::nullopt;
    return entries;
}

std::optional<std::vector<DeletedEntry>> mft_record_cache_get(
    MftRecordCache& cache, const MftReader& mft, std::uint64_t record_number, const RecordParseContext& context)
{
    auto found = cache.records.find(record_number);
    if (found == cache.records.end()) {
        // Counted before the read, so failed reads are included, and a record that keeps failing
        // counts again at each lookup.
        ++cache.reads;
        auto record = mft.read_record(record_number);
        if (!record)
            return std::nullopt;
        found = cache.records.emplace(record_number, std::move(*record)).first;
    }
    // The cache holds record bytes, not entries, so each lookup parses anew and follows the
    // context it is given.
    auto entries = parse_file_record(found->second, record_number, context);
    if (entries.empty())
        return std::nullopt;
    // A record read just now counts as well, so one lookup can raise both reads and hits.
    ++cache.hits;
    return entries;
}

core::Result<std::vector<DeletedEntry>> mft_validate_frns(const std::string& device_path, std::string_view scope_path,
    const std::vector<std::uint64_t>& record_numbers, const RecordParseContext& context)
{
    // volume must outlive mft, whose source keeps a bare pointer to the volume's reader. The base
    // offset is 0 because offsets are relative to the volume itself.
    const auto volume = TRY(ipc::open_volume(device_path));
    const NtfsVolumeData data = TRY(ntfs_volume_data(volume.reader()));
    const MftReader mft = TRY(MftReader::open(RawMftSource { &volume.reader(), geometry_of(data), 0 }));
    return mft_validate_frns(mft, scope_path, record_numbers, context);
}

std::vector<DeletedEntry> mft_validate_frns(const MftReader& mft, std::string_view scope_path,
    const std::vector<std::uint64_t>& record_numbers, const RecordParseContext& context)
{
    // Works on a copy, so the caller's context keeps its flags and its fallback name.
    RecordParseContext plain = context;
    plain.check_live_path = false;
    plain.keep_orphans = false;
    plain.noise_mode = false;
    plain.fallback_name.reset();
    plain.use_fallback = false;
    std::vector<DeletedEntry> kept;
    std::unordered_set<std::string> seen;
    for (std::uint64_t number : record_numbers) {
        // The numbers may be full file references; frn_of reduces them to the record number that
        // read_record needs.
        const auto record = mft.read_record(frn_of(number));
        if (!record)
            continue;
        for (DeletedEntry& entry : parse_file_record(*record, number, plain)) {
            if (!path_is_under(entry.path, scope_path))
                continue;
            // The key joins record and path, so a file with two paths in scope is kept once for
            // each, while a number listed twice adds nothing new. The key is built before the
            // entry is moved away.
            if (seen.insert(fmt::format("{}|{}", entry.frn, entry.path)).second)
                kept.push_back(std::move(entry));
        }
    }
    return kept;
}

// r goes in both as given and reduced by frn_of, so a lookup with either form finds it. The set
// passed in stays unchanged.
FrnSet scope_set_with(const FrnSet& set, std::uint64_t a, std::uint64_t r)
{
    FrnSet copy = set;
    copy.insert(a);
    copy.insert(frn_of(r));
    copy.insert(r);
    return copy;
}

} // namespace quillmar::ntfs
