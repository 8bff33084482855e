// Byte builders for NTFS test structures.
#include "ntfs_builders.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quillmar::ntfs::testing {

// Writes the low byte first, as NTFS stores numbers: 0x1234 becomes 34 12. The at() call throws
// when the field would run past the end.
void put_u16(ByteVector& bytes, std::size_t offset, std::uint16_t value)
{
    for (std::size_t i = 0; i < 2; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u32(ByteVector& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u64(ByteVector& bytes, std::size_t offset, std::uint64_t value)
{
    for (std::size_t i = 0; i < 8; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

namespace {

// Finds the fewest bytes that hold the value in two's complement, so that sign extension restores
// it: 127 and -128 take one byte, 128 takes two. The loop ends at 7 because the bounds for 8 bytes
// would overflow the shift.
std::size_t signed_width(std::int64_t value)
{
    for (std::size_t width = 1; width < 8; ++width) {
        std::int64_t const low = -(std::int64_t { 1 } << (8 * width - 1));
        std::int64_t const high = (std::int64_t { 1 } << (8 * width - 1)) - 1;
        if (value >= low && value <= high)
            return width;
    }
    return 8;
}

std::size_t unsigned_width(std::uint64_t value)
{
    std::size_t width = 1;
    // The width test comes first because shifting a 64-bit value by 64 is undefined. Zero still
    // takes one byte, and 256 takes two.
    while (width < 8 && (value >> (8 * width)) != 0)
        ++width;
    return width;
}

std::size_t align8(std::size_t value)
{
    // Adding 7 and clearing the low three bits rounds up: 25 becomes 32, while 24 stays.
    return (value + 7) & ~std::size_t { 7 };
}

} // namespace

// Packs runs as NTFS mapping pairs: a header byte with the length's width in the low half and the
// offset's width in the high half, then both numbers. Offsets are relative to the previous run.
// Runs { 16, 40 } and { 120, 24 } become 11 28 10, 11 18 68 and 00, where 0x68 is 120 - 16.
ByteVector encode_runs(const std::vector<RunSpec>& runs)
{
    ByteVector out;
    std::int64_t previous = 0;
    for (const RunSpec& run : runs) {
        std::size_t const length_width = unsigned_width(run.length_clusters);
        // A negative lcn marks a sparse run. Its header has an offset width of zero and no offset
        // follows; previous stays as it is, since the next delta counts from the last run that has
        // a place on disk.
        if (run.lcn < 0) {
            out.push_back(static_cast<std::uint8_t>(length_width));
            for (std::size_t i = 0; i < length_width; ++i)
                out.push_back(static_cast<std::uint8_t>(run.length_clusters >> (8 * i)));
            continue;
        }
        std::int64_t const delta = run.lcn - previous;
        previous = run.lcn;
        std::size_t const offset_width = signed_width(delta);
        out.push_back(static_cast<std::uint8_t>(length_width | (offset_width << 4)));
        for (std::size_t i = 0; i < length_width; ++i)
            out.push_back(static_cast<std::uint8_t>(run.length_clusters >> (8 * i)));
        for (std::size_t i = 0; i < offset_width; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(delta) >> (8 * i)));
    }
    // A zero header byte ends the list, so even an empty set of runs gives one byte.
    out.push_back(0);
    return out;
}

// The fixed part takes 66 bytes and the name follows it without a nul. The length at 64 counts
// UTF-16 units, not bytes, and has one byte, so names go up to 255 units. Fields not written here,
// such as the other three times, stay zero.
ByteVector file_name_value(std::uint64_t parent, const std::u16string& name, std::uint8_t name_space,
    std::uint64_t allocated_size, std::uint64_t time)
{
    ByteVector value(66 + 2 * name.size());
    put_u64(value, 0, parent);
    put_u64(value, 16, time);
    put_u64(value, 40, allocated_size);
    value[64] = static_cast<std::uint8_t>(name.size());
    value[65] = name_space;
    for (std::size_t i = 0; i < name.size(); ++i)
        put_u16(value, 66 + 2 * i, static_cast<std::uint16_t>(name[i]));
    return value;
}

FileRecordBuilder::FileRecordBuilder(std::uint16_t flags, std::size_t record_size)
    : m_bytes(record_size)
{
    std::memcpy(m_bytes.data(), "FILE", 4);
    put_u16(m_bytes, 4, 48); // update sequence array offset
    put_u16(m_bytes, 6, static_cast<std::uint16_t>(record_size / 512 + 1)); // count, the check value first
    put_u16(m_bytes, 16, 1);
    // For a 1024-byte record the update sequence array has 3 entries and ends at 48 + 6 = 54, so
    // the first attribute starts at the next multiple of 8.
    put_u16(m_bytes, 20, 56);
    put_u16(m_bytes, 22, flags);
    put_u32(m_bytes, 28, static_cast<std::uint32_t>(record_size));
}

FileRecordBuilder& FileRecordBuilder::sequence(std::uint16_t value)
{
    put_u16(m_bytes, 16, value);
    return *this;
}

FileRecordBuilder& FileRecordBuilder::raw_attribute(const ByteVector& attribute)
{
    // The 8 bytes kept free are for the end marker that finish_fixed() writes. The check runs
    // before the copy, so a throw leaves the record as it was. Attributes land in call order, and
    // NTFS sorts them by type, so callers add them in ascending order.
    if (m_next + attribute.size() + 8 > m_bytes.size())
        throw std::length_error("attribute does not fit in the record");
    std::memcpy(m_bytes.data() + m_next, attribute.data(), attribute.size());
    m_next += attribute.size();
    return *this;
}

// The length at 4 covers the header and the padding, while the one at 16 is exact: a value of 1
// byte gives an attribute of 32 bytes with a value length of 1.
FileRecordBuilder& FileRecordBuilder::resident(std::uint32_t type, const ByteVector& value)
{
    ByteVector attribute(align8(24 + value.size()));
    put_u32(attribute, 0, type);
    put_u32(attribute, 4, static_cast<std::uint32_t>(attribute.size()));
    put_u32(attribute, 16, static_cast<std::uint32_t>(value.size()));
    put_u16(attribute, 20, 24);
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!value.empty())
        std::memcpy(attribute.data() + 24, value.data(), value.size());
    return raw_attribute(attribute);
}

FileRecordBuilder& FileRecordBuilder::file_name(std::uint64_t parent, const std::u16string& name,
    std::uint8_t name_space, std::uint64_t allocated_size, std::uint64_t time)
{
    return resident(0x30, file_name_value(parent, name, name_space, allocated_size, time));
}

// A reference other than zero marks this as an extension record that holds attributes of the base
// record named here.
FileRecordBuilder& FileRecordBuilder::base_record(std::uint64_t reference)
{
    put_u64(m_bytes, 32, reference);
    return *this;
}

// The runs start at 64, after the longer header. Allocated, real and initialized size all get
// data_size. A lowest_vcn above zero makes this a later part of an attribute that is split over
// several records.
FileRecordBuilder& FileRecordBuilder::non_resident(
    std::uint32_t type, const ByteVector& pairs, std::uint64_t data_size, std::uint64_t lowest_vcn)
{
    ByteVector attribute(align8(64 + pairs.size()));
    put_u32(attribute, 0, type);
    put_u32(attribute, 4, static_cast<std::uint32_t>(attribute.size()));
    attribute[8] = 1;
    put_u64(attribute, 16, lowest_vcn);
    put_u16(attribute, 32, 64);
    put_u64(attribute, 40, data_size);
    put_u64(attribute, 48, data_size);
    put_u64(attribute, 56, data_size);
    std::memcpy(attribute.data() + 64, pairs.data(), pairs.size());
    return raw_attribute(attribute);
}

FileRecordBuilder& FileRecordBuilder::partly_initialized_data(
    const ByteVector& pairs, std::uint64_t data_size, std::uint64_t initialized_size)
{
    // The start has to be saved first, since non_resident() moves m_next past the attribute. The
    // initialized size is then patched in place, 56 bytes into it.
    std::size_t const attribute_start = m_next;
    non_resident(0x80, pairs, data_size);
    put_u64(m_bytes, attribute_start + 56, initialized_size);
    return *this;
}

FileRecordBuilder& FileRecordBuilder::attribute_list(const std::vector<std::uint64_t>& references)
{
    ByteVector value;
    for (std::uint64_t reference : references) {
        ByteVector entry(32);
        put_u32(entry, 0, 0x80);
        put_u16(entry, 4, 32);
        put_u64(entry, 16, reference);
        value.insert(value.end(), entry.begin(), entry.end());
    }
    return resident(0x20, value);
}

namespace {

// Moves an attribute's body (from offset 24 for resident, 64 for non-resident) behind its name.
ByteVector with_name(ByteVector attribute, const std::u16string& name, std::size_t body_offset)
{
    // Padding the name keeps the body aligned to 8 bytes. A name of 3 units takes 6 bytes, padded
    // to 8, so a resident body moves from 24 to 32.
    std::size_t const name_bytes = align8(2 * name.size());
    ByteVector named(attribute.begin(), attribute.begin() + static_cast<std::ptrdiff_t>(body_offset));
    named.resize(body_offset + name_bytes);
    for (std::size_t i = 0; i < name.size(); ++i)
        put_u16(named, body_offset + 2 * i, static_cast<std::uint16_t>(name[i]));
    named.insert(named.end(), attribute.begin() + static_cast<std::ptrdiff_t>(body_offset), attribute.end());
    named[9] = static_cast<std::uint8_t>(name.size());
    // The name takes the place where the body began. The total length has grown and is rewritten
    // here, but the field with the body's offset differs between the two forms, so the caller must
    // update it.
    put_u16(named, 10, static_cast<std::uint16_t>(body_offset));
    put_u32(named, 4, static_cast<std::uint32_t>(named.size()));
    return named;
}

} // namespace

FileRecordBuilder& FileRecordBuilder::named_resident(
    std::uint32_t type, const std::u16string& name, const ByteVector& value)
{
    ByteVector attribute(align8(24 + value.size()));
    put_u32(attribute, 0, type);
    put_u32(attribute, 16, static_cast<std::uint32_t>(value.size()));
    std::copy(value.begin(), value.end(), attribute.begin() + 24);
    ByteVector named = with_name(std::move(attribute), name, 24);
    // Points the value offset past the padded name; left at 24, a reader would take the name for
    // the value.
    put_u16(named, 20, static_cast<std::uint16_t>(24 + align8(2 * name.size())));
    return raw_attribute(named);
}

FileRecordBuilder& FileRecordBuilder::named_non_resident(std::uint32_t type, const std::u16string& name,
    const ByteVector& pairs, std::uint64_t data_size, std::uint64_t lowest_vcn)
{
    ByteVector attribute(align8(64 + pairs.size()));
    put_u32(attribute, 0, type);
    attribute[8] = 1;
    put_u64(attribute, 16, lowest_vcn);
    put_u64(attribute, 40, data_size);
    put_u64(attribute, 48, data_size);
    put_u64(attribute, 56, data_size);
    std::copy(pairs.begin(), pairs.end(), attribute.begin() + 64);
    ByteVector named = with_name(std::move(attribute), name, 64);
    // The same correction for the non-resident form, whose offset to the runs is at 32.
    put_u16(named, 32, static_cast<std::uint16_t>(64 + align8(2 * name.size())));
    return raw_attribute(named);
}

FileRecordBuilder& FileRecordBuilder::attribute_list_entries(const std::vector<ListEntry>& entries)
{
    ByteVector value;
    for (const ListEntry& listed : entries) {
        // The fixed part is 26 bytes, so an entry with no name or one of up to 3 units takes 32
        // bytes, and one of 4 units takes 34, rounded to 40.
        ByteVector entry(align8(26 + 2 * listed.name.size()));
        put_u32(entry, 0, listed.type);
        put_u16(entry, 4, static_cast<std::uint16_t>(entry.size()));
        entry[6] = static_cast<std::uint8_t>(listed.name.size());
        entry[7] = 26;
        put_u64(entry, 8, listed.lowest_vcn);
        put_u64(entry, 16, listed.reference);
        for (std::size_t i = 0; i < listed.name.size(); ++i)
            put_u16(entry, 26 + 2 * i, static_cast<std::uint16_t>(listed.name[i]));
        value.insert(value.end(), entry.begin(), entry.end());
    }
    return resident(0x20, value);
}

// The value opens with 32 bytes of headers, and each entry is 16 bytes followed by a file name
// value as its key. The last name's own entry carries the end flag 2, so no separate end entry
// follows it.
FileRecordBuilder& FileRecordBuilder::index_root(
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::u16string>>& entries)
{
    ByteVector value(32);
    put_u32(value, 16, 16); // first entry, counted from the index header at value offset 16
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [reference, parent, name] = entries[i];
        const ByteVector key = file_name_value(parent, name, 1, 0, 0);
        ByteVector entry(align8(16 + key.size()));
        put_u64(entry, 0, reference);
        put_u16(entry, 8, static_cast<std::uint16_t>(entry.size()));
        put_u16(entry, 10, static_cast<std::uint16_t>(key.size()));
        entry[12] = i + 1 == entries.size() ? 2 : 0;
        std::memcpy(entry.data() + 16, key.data(), key.size());
        value.insert(value.end(), entry.begin(), entry.end());
    }
    return resident(0x90, value);
}

// Gives the record as a reader sees it once the sector ends are restored. The used size includes
// the 8 bytes of the end marker. Working on a copy lets the builder go on and finish again.
ByteVector FileRecordBuilder::finish_fixed() const
{
    ByteVector bytes = m_bytes;
    put_u32(bytes, m_next, 0xFFFFFFFF);
    put_u32(bytes, 24, static_cast<std::uint32_t>(m_next + 8));
    return bytes;
}

// Gives the record as it lies on disk: the last two bytes of each 512-byte sector move into the
// array at 48, and the check value 1 takes their place. This comes after all other writes, because
// a later one could overwrite a check value. With 1024 bytes, those at 510 go to 50 and those at
// 1022 to 52.
ByteVector FileRecordBuilder::finish() const
{
    ByteVector bytes = finish_fixed();
    std::size_t const sectors = bytes.size() / 512;
    put_u16(bytes, 48, 0x0001);
    for (std::size_t i = 0; i < sectors; ++i) {
        std::size_t const end = 512 * i + 510;
        bytes[48 + 2 + 2 * i] = bytes[end];
        bytes[48 + 3 + 2 * i] = bytes[end + 1];
        put_u16(bytes, end, 0x0001);
    }
    return bytes;
}

TestVolume::TestVolume(std::uint64_t cluster_count, std::vector<RunSpec> mft_runs)
    : m_bytes(cluster_count * cluster_bytes)
    , m_mft_runs(std::move(mft_runs))
{
}

std::uint64_t TestVolume::mft_records() const
{
    std::uint64_t clusters = 0;
    for (const RunSpec& run : m_mft_runs)
        clusters += run.length_clusters;
    return clusters * cluster_bytes / record_bytes;
}

// Walks the runs, taking off the bytes of each one passed. With runs { 16, 40 } and { 120, 24 },
// record 50 is byte 51200; less 40960 for the first run, that leaves 10240 in the second, so the
// offset is 133120.
std::uint64_t TestVolume::record_offset(std::uint64_t record_number) const
{
    std::uint64_t byte = record_number * record_bytes;
    for (const RunSpec& run : m_mft_runs) {
        std::uint64_t const run_bytes = run.length_clusters * cluster_bytes;
        if (byte < run_bytes)
            return static_cast<std::uint64_t>(run.lcn) * cluster_bytes + byte;
        byte -= run_bytes;
    }
    throw std::out_of_range("record beyond the $MFT runs");
}

// Copies record_bytes whatever the vector's size, so it must hold at least that many. The in_use
// value only feeds the bitmap and is separate from the flag inside the record.
void TestVolume::set_record(std::uint64_t record_number, const ByteVector& record_on_disk, bool in_use)
{
    std::memcpy(m_bytes.data() + record_offset(record_number), record_on_disk.data(), record_bytes);
    m_in_use[record_number] = in_use;
}

void TestVolume::write_clusters(std::uint64_t lcn, const ByteVector& bytes)
{
    // Checked before the copy, so a write that doesn't fit changes nothing.
    if (lcn * cluster_bytes + bytes.size() > m_bytes.size())
        throw std::out_of_range("clusters beyond the volume");
    std::memcpy(m_bytes.data() + lcn * cluster_bytes, bytes.data(), bytes.size());
}

ByteVector TestVolume::image() const
{
    // Boot sector, bitmap and record 0 go into a copy, so the volume can be changed and imaged
    // again.
    ByteVector image = m_bytes;
    std::memcpy(image.data() + 3, "NTFS    ", 8);
    put_u16(image, 11, 512);
    image[13] = 2;
    put_u64(image, 40, image.size() / 512);
    put_u64(image, 48, static_cast<std::uint64_t>(m_mft_runs.front().lcn));
    put_u64(image, 56, 1);
    image[64] = 0xF6; // 2^10-byte records
    put_u64(image, 72, 0x1234);
    image[510] = 0x55;
    image[511] = 0xAA;

    // One bit per record, rounded up to whole bytes and then to a multiple of 8: 64 records need 8
    // bytes, 65 need 16.
    ByteVector bitmap(((mft_records() + 7) / 8 + 7) & ~std::uint64_t { 7 });
    // Record 0 describes the table itself and is in use even when no test sets it. Records never
    // set stay clear.
    bitmap[0] |= 1;
    for (const auto& [number, in_use] : m_in_use) {
        if (in_use)
            bitmap[number / 8] |= static_cast<std::uint8_t>(1u << (number % 8));
    }
    FileRecordBuilder record0(0x0001);
    record0.file_name(5, u"$MFT", 3, mft_records() * record_bytes, 0)
        .non_resident(0x80, encode_runs(m_mft_runs), mft_records() * record_bytes);
    // With a cluster set for it, the bitmap goes there and record 0 holds only its run; otherwise
    // its bytes sit inside record 0, where they must fit beside the other attributes.
    if (m_bitmap_lcn >= 0) {
        record0.non_resident(0xB0,
            encode_runs({ { m_bitmap_lcn, (bitmap.size() + cluster_bytes - 1) / cluster_bytes } }), bitmap.size());
        std::memcpy(
            image.data() + static_cast<std::uint64_t>(m_bitmap_lcn) * cluster_bytes, bitmap.data(), bitmap.size());
    } else {
        record0.resident(0xB0, bitmap);
    }
    const ByteVector record = record0.finish();
    // Written last, so it replaces anything that set_record() put at number 0.
    std::memcpy(image.data() + record_offset(0), record.data(), record_bytes);
    return image;
}

} // namespace quillmar::ntfs::testing
