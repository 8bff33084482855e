// Synthetic NTFS image with a large $MFT.
#include "support/ntfs_synthetic_image.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/byte_reader.h"
#include "ntfs/data_runs.h"
#include "ntfs/file_record.h"
#include "ntfs/volume_data.h"

namespace quillmar::bench {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t volume_bytes = 3ull << 30;
constexpr std::uint64_t cluster_bytes = 4096;
constexpr std::uint64_t record_bytes = 1024;
// The volume has 786,432 clusters, so its middle is cluster 393,216. From 450,000 on, 336,432
// clusters remain for the second $MFT extent and the new $MFT bitmap.
constexpr std::uint64_t extent_lcn = 450000; // past $LogFile, which mkntfs puts in the middle
// An NTFS file reference holds the record number in the low 48 bits and the sequence number in the
// top 16. The root directory is record 5 with sequence 5.
constexpr std::uint64_t root_reference = 5 | (5ull << 48);
// Deleted folders below the root that hold the files, so that no folder has more than a few hundred deleted
// children.
constexpr std::uint64_t first_folder = 64;
constexpr std::uint64_t folder_count = 1000;
// Used both in the folders' own records and in the parent references of their files, which must
// agree for a file to be matched to its folder.
constexpr std::uint16_t folder_sequence = 2;

// Stores the low width bytes of value in little-endian order: 0x0130 with width 2 becomes 30 01.
// The caller provides the room, and width is at most 8.
void put(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t align8(std::size_t value)
{
    return (value + 7) & ~std::size_t { 7 };
}

// Mapping pairs for absolute runs.
Bytes encode_runs(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& runs)
{
    Bytes out;
    std::int64_t previous = 0;
    for (const auto& [lcn, length] : runs) {
        // Each run's start is stored relative to the one before, so runs at 4 and 450,000 are
        // written as 4 and 449,996. A run that lies before its predecessor gives a negative delta,
        // kept in two's complement, which has to fit the 4 bytes.
        std::int64_t const delta = static_cast<std::int64_t>(lcn) - previous;
        previous = static_cast<std::int64_t>(lcn);
        out.push_back(0x44); // 4-byte length, 4-byte offset
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
    }
    // A zero header byte ends the list; without it a decoder would read the padding or the next
    // attribute as runs.
    out.push_back(0);
    return out;
}

// Builds an unnamed attribute whose contents lie in clusters: a 64-byte header, then the mapping
// pairs. Two runs take 9 + 9 + 1 = 19 bytes, so the attribute is 83 bytes rounded up to 88.
// vcn_count must be the sum of the run lengths and at least 1, because the header stores the last
// VCN.
Bytes non_resident(
    std::uint32_t type, std::uint16_t id, const Bytes& pairs, std::uint64_t vcn_count, std::uint64_t data_size)
{
    Bytes attribute(align8(64 + pairs.size()));
    put(attribute, 0, type, 4);
    put(attribute, 4, attribute.size(), 4);
    attribute[8] = 1;
    put(attribute, 10, 64, 2);
    put(attribute, 14, id, 2);
    put(attribute, 24, vcn_count - 1, 8);
    put(attribute, 32, 64, 2);
    // The allocated size counts whole clusters, while the real and initialized sizes after it hold
    // the exact byte count.
    put(attribute, 40, vcn_count * cluster_bytes, 8);
    put(attribute, 48, data_size, 8);
    put(attribute, 56, data_size, 8);
    std::memcpy(attribute.data() + 64, pairs.data(), pairs.size());
    return attribute;
}

// Builds an attribute that carries its value inside the record. The optional name follows the
// 24-byte header as UTF-16, and the value starts at the next multiple of 8: at 24 without a name,
// at 32 for "$I30". The header keeps the exact value length, whereas the attribute length includes
// the padding, since the next attribute is found by it.
Bytes resident(
    std::uint32_t type, std::uint16_t id, const Bytes& value, std::uint8_t flags = 0, std::string_view name = {})
{
    std::size_t const value_offset = align8(24 + 2 * name.size());
    Bytes attribute(align8(value_offset + value.size()));
    put(attribute, 0, type, 4);
    put(attribute, 4, attribute.size(), 4);
    attribute[9] = static_cast<std::uint8_t>(name.size());
    put(attribute, 10, 24, 2);
    put(attribute, 14, id, 2);
    put(attribute, 16, value.size(), 4);
    put(attribute, 20, value_offset, 2);
    attribute[22] = flags;
    for (std::size_t i = 0; i < name.size(); ++i)
        put(attribute, 24 + 2 * i, static_cast<std::uint8_t>(name[i]), 2);
    std::memcpy(attribute.data() + value_offset, value.data(), value.size());
    return attribute;
}

// An empty directory index: root header, node header, and the end entry alone.
Bytes empty_index_root()
{
    // 16 bytes each for the root header, the node header and the end entry. The offsets and sizes
    // in the node header count from its own start at byte 16, so the used size is 32 and not 48.
    Bytes value(48);
    put(value, 0, 0x30, 4); // indexes $FILE_NAME
    put(value, 4, 1, 4); // file-name collation
    put(value, 8, 4096, 4); // index block size
    value[12] = 1;
    put(value, 16, 16, 4); // first entry, from the node header
    put(value, 20, 32, 4); // size of the entries
    put(value, 24, 32, 4);
    put(value, 40, 16, 2); // end entry: length 16, no key, last-entry flag
    value[44] = 2;
    return value;
}

// Writes the update sequence: the check value at each sector end, the original bytes in the array.
void protect(Bytes& record, std::uint16_t check)
{
    // Has to be the last change to a record, as it saves the bytes found at the sector ends at
    // that moment. A 1024-byte record has its ends at 510 and 1022; their bytes go to 50..53,
    // which still lies before the first attribute at 56.
    put(record, 48, check, 2);
    for (std::size_t sector = 0; sector < record.size() / 512; ++sector) {
        std::size_t const end = 512 * sector + 510;
        record[50 + 2 * sector] = record[end];
        record[51 + 2 * sector] = record[end + 1];
        put(record, end, check, 2);
    }
}

// Assembles one complete record in a local buffer and copies its 1024 bytes to out. The sector
// ends stay free of content: a file's attributes end at 312 and a folder's at 336, well before
// byte 510.
void file_record(std::uint8_t* out, std::uint64_t number, bool in_use, bool is_folder)
{
    // Files are dealt out over the folders by record number. Record 5000 goes to record 64
    // ("d0000"), record 1064 to record 128 ("d0064").
    std::uint64_t const parent = is_folder
        ? root_reference
        : (first_folder + number % folder_count) | (std::uint64_t { folder_sequence } << 48);
    Bytes record(record_bytes);
    std::memcpy(record.data(), "FILE", 4);
    put(record, 4, 48, 2);
    // Three entries: the check value and one saved pair of bytes for each of the two sectors.
    put(record, 6, 3, 2);
    // Live files have sequence 1 and deleted files 2, as NTFS raises the number when it frees a
    // record.
    put(record, 16, is_folder ? folder_sequence : (in_use ? 1 : 2), 2);
    put(record, 18, 1, 2);
    put(record, 20, 56, 2);
    // Bit 0 means in use and bit 1 directory, so a deleted folder keeps 2 and can still be told
    // from a deleted file.
    put(record, 22, (in_use ? 1 : 0) | (is_folder ? 2 : 0), 2);
    put(record, 28, record_bytes, 4);
    // The next free attribute id; the three attributes below take 0, 1 and 2.
    put(record, 40, 3, 2);
    put(record, 44, number, 4);
    std::uint64_t const time = 0x01D9000000000000ull + number;
    Bytes standard(72);
    for (int i = 0; i < 4; ++i)
        put(standard, 8 * i, time, 8);
    put(standard, 32, 0x20, 4);
    std::string const name
        = is_folder ? fmt::format("d{:04}", number - first_folder) : fmt::format("f{:07}.txt", number);
    Bytes file_name(66 + 2 * name.size());
    put(file_name, 0, parent, 8);
    for (int i = 0; i < 4; ++i)
        put(file_name, 8 + 8 * i, time, 8);
    put(file_name, 40, 16, 8);
    put(file_name, 48, 16, 8);
    put(file_name, 56, is_folder ? 0x10000000 : 0x20, 4);
    file_name[64] = static_cast<std::uint8_t>(name.size());
    file_name[65] = 3;
    for (std::size_t i = 0; i < name.size(); ++i)
        put(file_name, 66 + 2 * i, static_cast<std::uint8_t>(name[i]), 2);
    const Bytes data(16, static_cast<std::uint8_t>(number));
    const Bytes contents = is_folder ? resident(0x90, 2, empty_index_root(), 0, "$I30") : resident(0x80, 2, data);
    std::size_t offset = 56;
    // NTFS keeps the attributes of a record in ascending type order: 0x10, 0x30, then 0x80 or
    // 0x90. The flag 1 on 0x30 marks $FILE_NAME as indexed.
    for (const Bytes& attribute : { resident(0x10, 0, standard), resident(0x30, 1, file_name, 1), contents }) {
        std::memcpy(record.data() + offset, attribute.data(), attribute.size());
        offset += attribute.size();
    }
    put(record, offset, 0xFFFFFFFF, 4);
    // The used size includes the end marker and the 4 bytes after it.
    put(record, 24, offset + 8, 4);
    protect(record, 1);
    std::memcpy(out, record.data(), record_bytes);
}

// Returns exactly count bytes or an error. A short read also leaves the stream in its failed
// state, so later reads and writes through it fail too.
core::Result<Bytes> read_at(std::fstream& file, std::uint64_t offset, std::size_t count)
{
    Bytes bytes(count);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (!file)
        return core::fail(core::ErrorCode::Io, fmt::format("short read at {}", offset));
    return bytes;
}

// Reports nothing itself: a failed write stays in the stream's state until the check at the end of
// the build. The seek is needed even for consecutive offsets, since a file stream requires one
// when it changes from reading to writing.
void write_at(std::fstream& file, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count)
{
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

} // namespace

// Lets mkntfs make an ordinary volume, then enlarges its $MFT by hand: it writes the new records
// and their bitmap first, then rebuilds record 0 to point at both, and last claims their clusters
// in the volume bitmap. record_count must be greater than what the first $MFT run can hold,
// because the rest is what the second extent is sized for.
core::Result<SyntheticNtfsImage> build_synthetic_ntfs_image(const std::string& path, std::uint64_t record_count)
{
    // truncate would keep the contents of an existing file, so the old image goes first and all
    // unwritten parts read as zero. A missing file is no error here.
    std::remove(path.c_str());
    std::string const make = fmt::format(
        "truncate -s {} '{}' && mkntfs -F -f -Q -c {} '{}' >/dev/null 2>&1", volume_bytes, path, cluster_bytes, path);
    if (std::system(make.c_str()) != 0)
        return core::fail(core::ErrorCode::Io, "mkntfs failed on " + path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const Bytes boot = TRY(read_at(file, 0, 512));
    const ntfs::NtfsVolumeData volume_data = TRY(ntfs::decode_ntfs_boot_sector(boot));
    std::uint64_t const mft_lcn = volume_data.mft_start_lcn;
    Bytes record0 = TRY(read_at(file, mft_lcn * cluster_bytes, record_bytes));
    // The true bytes at the sector ends have to be back in place before any attribute is decoded.
    ntfs::apply_fixup(record0);
    const auto old_runs = ntfs::decode_data_runs(record0);
    // The rebuilt $DATA lists this one run and the new extent, so any further run would be lost
    // from the $MFT.
    if (!old_runs || old_runs->runs.size() != 1)
        return core::fail(core::ErrorCode::Unsupported, "mkntfs made an $MFT of more than one run");
    std::uint64_t const first_lcn = static_cast<std::uint64_t>(old_runs->runs[0].lcn);
    std::uint64_t const first_clusters = old_runs->runs[0].length_clusters;
    std::uint64_t const first_records = first_clusters * cluster_bytes / record_bytes;
    std::uint64_t const old_records = old_runs->data_size / record_bytes;
    std::uint64_t const extent_records = record_count - first_records;
    // Rounded up to whole clusters of four records: 10 extra records are 10,240 bytes and take 3
    // clusters.
    std::uint64_t const extent_clusters = (extent_records * record_bytes + cluster_bytes - 1) / cluster_bytes;
    // One bit per record, in whole 8-byte units. 1,000,000 records need 125,000 bytes, which take
    // 31 clusters.
    std::uint64_t const bitmap_bytes = align8((record_count + 7) / 8);
    std::uint64_t const bitmap_lcn = extent_lcn + extent_clusters + 16;
    std::uint64_t const bitmap_clusters = (bitmap_bytes + cluster_bytes - 1) / cluster_bytes;
    // The last cluster stays untouched, as NTFS keeps a copy of the boot sector at the end of the
    // volume. About 1.3 million records fit below it.
    if ((bitmap_lcn + bitmap_clusters) * cluster_bytes >= volume_bytes - cluster_bytes)
        return core::fail(core::ErrorCode::OutOfRange, "too many records for the synthetic volume");

    // The $MFT bitmap: the system records as mkntfs left them, then the files.
    Bytes bitmap(bitmap_bytes);
    std::uint64_t deleted = 0;
    std::uint64_t old_bitmap_bits = 0;
    (void)ntfs::for_each_attribute(record0, [&](const ntfs::AttributeView& attribute) {
        if (attribute.type != ntfs::attribute_type::bitmap || attribute.is_resident)
            return true;
        const auto fields = ntfs::decode_non_resident_attribute(record0, attribute);
        const auto pairs = fields ? ntfs::mapping_pairs_of(record0, attribute, *fields)
                                  : core::Result<core::ByteReader>(tl::unexpected(fields.error()));
        std::vector<ntfs::DataRun> runs;
        if (pairs)
            (void)ntfs::decode_mapping_pairs(*pairs, runs);
        if (!runs.empty()) {
            auto const old = read_at(file, static_cast<std::uint64_t>(runs[0].lcn) * cluster_bytes, 8);
            if (old) {
                // These 8 bytes are the bits of records 0 to 63. The loop below starts at record
                // 64 or later and so only adds bits after them.
                std::memcpy(bitmap.data(), old->data(), 8);
                old_bitmap_bits = 64;
            }
        }
        return false;
    });
    (void)old_bitmap_bits;

    // Records from the first free one on: files, every fifth deleted. Records of the first run beyond what
    // mkntfs used are filled too.
    std::vector<std::uint8_t> batch;
    constexpr std::uint64_t batch_records = 4096;
    // Maps a record number to its byte offset in the image. Record first_records is the first of
    // the second extent, at 450,000 * 4096.
    auto record_offset = [&](std::uint64_t number) {
        return number < first_records ? (first_lcn * cluster_bytes + number * record_bytes)
                                      : (extent_lcn * cluster_bytes + (number - first_records) * record_bytes);
    };
    std::uint64_t const first_file = std::max<std::uint64_t>(old_records, first_folder);
    for (std::uint64_t start = first_file; start < record_count; start += batch_records) {
        std::uint64_t const end = std::min(record_count, start + batch_records);
        // A batch never straddles the two runs: the first run ends well below first_file + batch_records.
        batch.assign((end - start) * record_bytes, 0);
        for (std::uint64_t number = start; number < end; ++number) {
            const bool is_folder = number >= first_folder && number < first_folder + folder_count;
            // Record 1064 is live and 1065 deleted. Folders are never in use, yet the next line
            // leaves them out of the deleted count, which covers files alone.
            const bool in_use = !is_folder && number % 5 != 0;
            deleted += in_use || is_folder ? 0 : 1;
            file_record(batch.data() + (number - start) * record_bytes, number, in_use, is_folder);
            if (in_use)
                bitmap[number / 8] |= static_cast<std::uint8_t>(1u << (number % 8));
        }
        // In a batch that starts in the first run, the offset may jump to the second extent
        // partway, so each record is placed on its own. Later batches are contiguous and go out in
        // one write.
        if (start < first_records) {
            for (std::uint64_t number = start; number < end; ++number)
                write_at(file, record_offset(number), batch.data() + (number - start) * record_bytes, record_bytes);
        } else {
            write_at(file, record_offset(start), batch.data(), batch.size());
        }
    }
    write_at(file, bitmap_lcn * cluster_bytes, bitmap.data(), bitmap.size());

    // Record 0 again: its own attributes up to $DATA, then the two-run $DATA and the non-resident $BITMAP.
    Bytes rebuilt(record_bytes);
    // Takes over the record header with its sequence number and flags. The attributes that follow
    // are packed again from byte 56.
    std::memcpy(rebuilt.data(), record0.data(), 56);
    std::size_t offset = 56;
    (void)ntfs::for_each_attribute(record0, [&](const ntfs::AttributeView& attribute) {
        if (attribute.type >= ntfs::attribute_type::data)
            return false;
        std::memcpy(rebuilt.data() + offset, record0.data() + attribute.offset, attribute.length);
        offset += attribute.length;
        return true;
    });
    // The VCN count covers both runs, while the data size ends at the last requested record and so
    // leaves out unused space in the final cluster.
    const Bytes data_attribute
        = non_resident(0x80, 1, encode_runs({ { first_lcn, first_clusters }, { extent_lcn, extent_clusters } }),
            first_clusters + extent_clusters, record_count * record_bytes);
    const Bytes bitmap_attribute
        = non_resident(0xB0, 3, encode_runs({ { bitmap_lcn, bitmap_clusters } }), bitmap_clusters, bitmap_bytes);
    for (const Bytes* attribute : { &data_attribute, &bitmap_attribute }) {
        std::memcpy(rebuilt.data() + offset, attribute->data(), attribute->size());
        offset += attribute->size();
    }
    put(rebuilt, offset, 0xFFFFFFFF, 4);
    put(rebuilt, 24, offset + 8, 4);
    const ntfs::FileRecordHeader header0 = TRY(ntfs::decode_file_record_header(record0));
    // The check value of the old record is used again; protect comes after the end marker and the
    // used size, so that it covers them.
    const std::uint16_t check_value = TRY(core::read_u16_le(record0, header0.update_sequence_offset));
    protect(rebuilt, check_value);
    write_at(file, mft_lcn * cluster_bytes, rebuilt.data(), rebuilt.size());

    // The volume bitmap ($Bitmap, record 6) marks the new clusters as used.
    Bytes record6 = TRY(read_at(file, mft_lcn * cluster_bytes + 6 * record_bytes, record_bytes));
    ntfs::apply_fixup(record6);
    if (const auto volume_bitmap = ntfs::decode_data_runs(record6); volume_bitmap && !volume_bitmap->runs.empty()) {
        std::uint64_t const base = static_cast<std::uint64_t>(volume_bitmap->runs[0].lcn) * cluster_bytes;
        auto mark = [&](std::uint64_t lcn, std::uint64_t count) {
            // One byte stands for 8 clusters. The extent begins on a byte boundary (450,000 / 8 =
            // 56,250), and its last byte may claim up to 7 clusters too many, which fall into the
            // 16-cluster gap before the $MFT bitmap.
            for (std::uint64_t c = lcn; c < lcn + count; c += 8) {
                std::uint8_t const all = 0xFF;
                write_at(file, base + c / 8, &all, 1);
            }
        };
        mark(extent_lcn, extent_clusters);
        mark(bitmap_lcn, bitmap_clusters);
    }
    // Forces buffered data out first, so that the check sees a failure of any earlier write.
    file.flush();
    if (!file)
        return core::fail(core::ErrorCode::Io, "writing the synthetic image failed: " + path);
    return SyntheticNtfsImage { path, record_count, deleted, first_folder, folder_count };
}

} // namespace quillmar::bench
