// Byte builders for NTFS structures: FILE records with their attributes, run lists, and small whole volumes in
// memory whose $MFT may be fragmented.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::ntfs::testing {

using ByteVector = std::vector<std::uint8_t>;

void put_u16(ByteVector& bytes, std::size_t offset, std::uint16_t value);
void put_u32(ByteVector& bytes, std::size_t offset, std::uint32_t value);
void put_u64(ByteVector& bytes, std::size_t offset, std::uint64_t value);

/// One run to encode: lcn -1 for a sparse run.
struct RunSpec {
    std::int64_t lcn;
    std::uint64_t length_clusters;
};

/// Mapping pairs for the runs (offsets relative to the previous run), ending with a zero byte.
ByteVector encode_runs(const std::vector<RunSpec>& runs);

/// Builds one FILE record. Attributes are appended in call order; finish() adds the end marker and writes the
/// update sequence (check value 0x0001 at every sector end, the original bytes in the array), as on disk.
class FileRecordBuilder {
public:
    explicit FileRecordBuilder(std::uint16_t flags = 0, std::size_t record_size = 1024);

    FileRecordBuilder& sequence(std::uint16_t value);
    FileRecordBuilder& file_name(std::uint64_t parent, const std::u16string& name, std::uint8_t name_space = 1,
        std::uint64_t allocated_size = 0, std::uint64_t time = 0);
    FileRecordBuilder& resident(std::uint32_t type, const ByteVector& value);
    /// A non-resident attribute whose runs start at stream cluster lowest_vcn.
    FileRecordBuilder& non_resident(
        std::uint32_t type, const ByteVector& pairs, std::uint64_t data_size, std::uint64_t lowest_vcn = 0);
    /// An unnamed non-resident $DATA whose initialized size (offset 0x38) is not its data size.
    FileRecordBuilder& partly_initialized_data(
        const ByteVector& pairs, std::uint64_t data_size, std::uint64_t initialized_size);
    /// The base record of an extension record (offset 32).
    FileRecordBuilder& base_record(std::uint64_t reference);
    FileRecordBuilder& attribute_list(const std::vector<std::uint64_t>& references);
    /// A resident or non-resident attribute with a name (a named stream such as "$J").
    FileRecordBuilder& named_resident(std::uint32_t type, const std::u16string& name, const ByteVector& value);
    FileRecordBuilder& named_non_resident(std::uint32_t type, const std::u16string& name, const ByteVector& pairs,
        std::uint64_t data_size, std::uint64_t lowest_vcn = 0);
    /// A resident $ATTRIBUTE_LIST of (type, name, lowest VCN, record holding the attribute) entries.
    struct ListEntry {
        std::uint32_t type;
        std::u16string name;
        std::uint64_t lowest_vcn;
        std::uint64_t reference;
    };
    FileRecordBuilder& attribute_list_entries(const std::vector<ListEntry>& entries);
    /// An $INDEX_ROOT whose entries are (file reference, parent, name); the last entry carries the end flag.
    FileRecordBuilder& index_root(const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::u16string>>& entries);
    /// Raw attribute bytes (header included), for malformed cases.
    FileRecordBuilder& raw_attribute(const ByteVector& attribute);

    /// The record as on disk (fix-up applied backwards).
    ByteVector finish() const;
    /// The record as the parser sees it after the fix-up.
    ByteVector finish_fixed() const;

private:
    ByteVector m_bytes;
    std::size_t m_next { 56 };
};

ByteVector file_name_value(std::uint64_t parent, const std::u16string& name, std::uint8_t name_space,
    std::uint64_t allocated_size, std::uint64_t time);

/// A small NTFS volume in memory: 512-byte sectors, 1 KiB clusters, 1 KiB records. The $MFT lies in the given
/// runs (record 0 at the first cluster of the first run); record 0 is built from them, with its bitmap resident
/// or in the given clusters.
class TestVolume {
public:
    TestVolume(std::uint64_t cluster_count, std::vector<RunSpec> mft_runs);

    static constexpr std::uint64_t cluster_bytes = 1024;
    static constexpr std::uint32_t record_bytes = 1024;

    /// Record n (numbered through the $MFT's runs); in_use marks it in the $MFT bitmap.
    void set_record(std::uint64_t record_number, const ByteVector& record_on_disk, bool in_use);
    void write_clusters(std::uint64_t lcn, const ByteVector& bytes);
    /// Puts the $MFT bitmap non-resident at bitmap_lcn instead of resident in record 0.
    void bitmap_at(std::uint64_t bitmap_lcn) { m_bitmap_lcn = bitmap_lcn; }

    /// The whole image, with boot sector and record 0 written.
    ByteVector image() const;
    std::uint64_t mft_records() const;

private:
    std::uint64_t record_offset(std::uint64_t record_number) const;

    ByteVector m_bytes;
    std::vector<RunSpec> m_mft_runs;
    std::map<std::uint64_t, bool> m_in_use;
    std::int64_t m_bitmap_lcn { -1 };
};

} // namespace quillmar::ntfs::testing
