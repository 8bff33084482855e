// Change-journal record builders.
#include "support/usn_record_builder.h"

#include <algorithm>

#include "support/le_bytes.h"

namespace quillmar::testing {

namespace {

constexpr std::size_t page_bytes = 4096;

std::size_t align8(std::size_t value)
{
    // Rounds up to the next multiple of 8: 61 becomes 64, and 64 stays 64.
    return (value + 7) & ~std::size_t { 7 };
}

void put_name(std::vector<std::uint8_t>& record, std::size_t offset, const std::u16string& name)
{
    // Each UTF-16 unit takes two bytes, low byte first; the record must already be large enough
    // for the name.
    for (std::size_t i = 0; i < name.size(); ++i)
        put_le(record, offset + 2 * i, name[i], 2);
}

// Where versions 2 and 3 keep their fields (version 3 has 128-bit references).
struct NamedLayout {
    std::size_t name_at;
    std::size_t parent;
    std::size_t usn;
    std::size_t reason;
    std::size_t attributes;
    std::size_t name_length;
    std::size_t name_offset;
};
// Version 3 widens both references from 8 to 16 bytes, so the parent moves by 8 and the fields
// after it by 16: the name starts at 76 instead of 60.
constexpr NamedLayout version2_layout { 60, 16, 24, 40, 52, 56, 58 };
constexpr NamedLayout version3_layout { 76, 24, 40, 56, 68, 72, 74 };

std::vector<std::uint8_t> named_record(const UsnRecordSpec& spec, const NamedLayout& layout)
{
    // A version 2 record with a 5-unit name needs 60 + 10 = 70 bytes and gets 72. The vector
    // starts zeroed, so padding, unset fields and the high halves of version 3 references stay 0.
    std::vector<std::uint8_t> record(align8(layout.name_at + 2 * spec.name.size()));
    put_le(record, 8, spec.frn, 8);
    put_le(record, layout.parent, spec.parent, 8);
    put_le(record, layout.usn, static_cast<std::uint64_t>(spec.usn), 8);
    put_le(record, layout.reason, spec.reason, 4);
    put_le(record, layout.attributes, 0x20, 4);
    // An override changes this field alone; the name bytes and the record size still follow
    // spec.name.
    put_le(record, layout.name_length,
        spec.name_length_bytes.value_or(static_cast<std::uint16_t>(2 * spec.name.size())), 2);
    put_le(record, layout.name_offset, layout.name_at, 2);
    put_name(record, layout.name_at, spec.name);
    return record;
}

// Version 4 records carry the changed ranges instead of a name; this one names a single 4096-byte range.
std::vector<std::uint8_t> version4(const UsnRecordSpec& spec)
{
    // The 80 bytes are a 64-byte header and one 16-byte range entry. The range's offset at 64
    // stays 0 and its length goes to 72.
    std::vector<std::uint8_t> record(80);
    put_le(record, 8, spec.frn, 8);
    put_le(record, 24, spec.parent, 8);
    put_le(record, 40, static_cast<std::uint64_t>(spec.usn), 8);
    put_le(record, 48, spec.reason, 4);
    put_le(record, 60, 1, 2);
    put_le(record, 62, 16, 2);
    put_le(record, 72, 4096, 8);
    return record;
}

} // namespace

std::vector<std::uint8_t> usn_record_bytes(const UsnRecordSpec& spec)
{
    std::vector<std::uint8_t> record;
    switch (spec.major_version) {
    case 3:
        record = named_record(spec, version3_layout);
        break;
    case 4:
        record = version4(spec);
        break;
    // Other version numbers get the version 2 layout but keep their own number in the header,
    // which gives records of an unknown version.
    default:
        record = named_record(spec, version2_layout);
        break;
    }
    put_le(record, 4, spec.major_version, 2);
    // A shorter record_length also cuts the bytes, while a longer one changes just the field, so
    // the record claims more than it holds.
    std::uint32_t const length = spec.record_length.value_or(static_cast<std::uint32_t>(record.size()));
    if (length < record.size())
        record.resize(length);
    put_le(record, 0, length, 4);
    return record;
}

UsnJournalBuilder::UsnJournalBuilder(std::int64_t first_usn)
    : m_first_usn(first_usn)
    , m_stream(static_cast<std::size_t>(first_usn))
{
}

std::int64_t UsnJournalBuilder::append(UsnRecordSpec spec)
{
    std::size_t position = align8(m_stream.size());
    // The size does not depend on the USN, so a first build measures the record and a second one
    // writes the final position into it.
    std::size_t const length = usn_record_bytes(spec).size();
    // A record never crosses a page: it starts the next page instead.
    if (position / page_bytes != (position + length - 1) / page_bytes)
        position = (position / page_bytes + 1) * page_bytes;
    // For example, 104 bytes at 4000 would end at 4103, so the record starts at 4096; 72 bytes at
    // 4024 end at 4095 and stay.
    spec.usn = static_cast<std::int64_t>(position);
    std::vector<std::uint8_t> record = usn_record_bytes(spec);
    m_stream.resize(position, 0);
    m_stream.insert(m_stream.end(), record.begin(), record.end());
    m_records.push_back(std::move(record));
    return spec.usn;
}

void UsnJournalBuilder::pad_to(std::int64_t usn)
{
    // The stream is not cut when usn lies behind its end. A later append still aligns from here,
    // so its USN can be larger than next_usn().
    if (usn > next_usn())
        m_stream.resize(static_cast<std::size_t>(usn), 0);
}

} // namespace quillmar::testing
