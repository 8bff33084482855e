/*
 * Builds a small NTFS image with a change journal in it, opens it through the scan environment as
 * drive E:, and checks what the journal can be asked. JournalVolume writes the records and
 * clusters to a temporary file, then keeps the expected stream and records beside the opened
 * volume for comparison. VolumeUsnJournal finds the journal file through the $MFT, with a live
 * view of the volume as fallback, and then answers queries, reads and enumerations. The closing
 * tests go a level lower, to enumeration over unreadable records and to looking up named streams.
 * Constructor arguments choose how the journal is damaged or indexed.
 */
#include "ntfs/usn_journal_volume.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "ntfs/mft_enumeration.h"
#include "ntfs/named_data_stream.h"
#include "ntfs/scan_environment.h"
#include "ntfs/usn_record.h"
#include "ntfs_builders.h"
#include "scan_test_volume.h"
#include "support/fake_usn_journal.h"
#include "support/temp_dir.h"
#include "support/usn_record_builder.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using ::testing::ElementsAre;
using testing::encode_runs;
using testing::FileRecordBuilder;
using testing::TestVolume;

// Flags of a file record's header; a live folder carries both.
constexpr std::uint16_t in_use = 1;
constexpr std::uint16_t directory = 2;
constexpr std::uint64_t journal_frn = 40;
constexpr std::uint64_t extension_frn = 41;
constexpr std::uint64_t journal_id = 0x01DA0102030405A6;
// Four clusters of 1024 bytes. The hole at the front of $J, the first kept USN and the slices
// written to disk all depend on this value.
constexpr std::int64_t hole_bytes = 4096;

// The maximum size sits at offset 0 and the journal id at offset 16, both little-endian. A size of
// 16 ends the value just before the id, so a journal built that way cannot be identified.
ByteVector max_value(std::size_t size = 32)
{
    ByteVector value(32);
    testing::put_u64(value, 0, 32 * 1024 * 1024);
    testing::put_u64(value, 8, 4 * 1024 * 1024);
    testing::put_u64(value, 16, journal_id);
    value.resize(size);
    return value;
}

// Builds 40 records, every third one version 3. The 10-character names give 80 bytes for version 2
// and 96 for version 3, so 27 * 80 + 13 * 96 = 3408 bytes follow the hole and the stream ends at
// 7504. Changing the count or the names moves that end, which the volume's cluster layout depends
// on.
quillmar::testing::UsnJournalBuilder sample_journal()
{
    quillmar::testing::UsnJournalBuilder journal(hole_bytes);
    for (int i = 0; i < 40; ++i) {
        quillmar::testing::UsnRecordSpec spec;
        spec.major_version = i % 3 == 2 ? 3 : 2;
        spec.frn = 100 + static_cast<std::uint64_t>(i);
        spec.parent = 5;
        spec.reason = 0x80000200;
        spec.name = u"file-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u".txt";
        journal.append(spec);
    }
    return journal;
}

// NoJ leaves $J out, ShortMax cuts $Max to 16 bytes, and NoJournal leaves out the whole $UsnJrnl
// record.
enum class Damage { None, NoJ, ShortMax, NoJournal };
/// What $Extend's index root names: nothing, the journal, or a record that is not the journal.
enum class ExtendIndex { None, Journal, Stale };

// A volume whose $Extend (11) holds $UsnJrnl (40): $Max resident, $J sparse for its first 4 clusters, then 2
// clusters at 300 named in the base record and 2 more at 310 in an extension record (41) its attribute list names.
class JournalVolume {
public:
    // Lays out the $MFT records, writes the journal's clusters, saves the image and opens it. The
    // order matters: the image is taken after the last record and cluster are in place, and the
    // file is written before it is opened.
    explicit JournalVolume(Damage damage = Damage::None, ExtendIndex index = ExtendIndex::None)
    {
        const auto journal = sample_journal();
        stream = journal.stream();
        records = journal.records();
        // The two bounds keep the stream within the 8 clusters that the runs describe, yet past
        // cluster 6, so that a read which ignored the extension record would lose data.
        EXPECT_LE(stream.size(), 8u * TestVolume::cluster_bytes);
        EXPECT_GT(stream.size(), 6u * TestVolume::cluster_bytes) << "the records reach the extension's clusters";

        TestVolume volume(512, { { 16, 128 } });
        volume.set_record(5, FileRecordBuilder(in_use | directory).sequence(5).file_name(5, u".").finish(), true);
        FileRecordBuilder extend(in_use | directory);
        // A file reference carries the sequence number in its top 16 bits, so 5 | (5 << 48) is
        // record 5 with sequence 5, matching the root written above.
        extend.sequence(11).file_name(5 | (5ull << 48), u"$Extend");
        if (index != ExtendIndex::None) {
            // Stale names record 41 under the journal's name. That record is in use but is only an
            // extension of 40, so the index entry leads to something that is not the journal.
            std::uint64_t const listed = index == ExtendIndex::Journal ? journal_frn : extension_frn;
            extend.index_root({ { listed | (2ull << 48), 11, u"$UsnJrnl" } });
        }
        volume.set_record(11, extend.finish(), true);
        if (damage != Damage::NoJournal) {
            FileRecordBuilder base(in_use);
            base.sequence(2).file_name(11 | (11ull << 48), u"$UsnJrnl");
            const bool has_j = damage != Damage::NoJ;
            // An entry gives type, name, first cluster of the piece and the record holding it. The
            // second $J piece starts at cluster 6, because the hole takes 0 to 3 and the run at
            // 300 takes 4 and 5.
            std::vector<FileRecordBuilder::ListEntry> listed { { 0x30, u"", 0, journal_frn },
                { 0x80, u"$Max", 0, journal_frn } };
            if (has_j) {
                listed.push_back({ 0x80, u"$J", 0, journal_frn });
                listed.push_back({ 0x80, u"$J", 6, extension_frn | (1ull << 48) });
            }
            base.attribute_list_entries(listed);
            base.named_resident(0x80, u"$Max", max_value(damage == Damage::ShortMax ? 16 : 32));
            if (has_j) {
                // A start of -1 marks a sparse run, which has a length but no place on disk.
                base.named_non_resident(0x80, u"$J", encode_runs({ { -1, 4 }, { 300, 2 } }), stream.size());
                // The extension points back to its base, record 40 with sequence 2, and its piece
                // starts at cluster 6. Both must agree with the attribute list above, or the two
                // halves of $J would not join up.
                volume.set_record(extension_frn,
                    FileRecordBuilder(in_use)
                        .base_record(journal_frn | (2ull << 48))
                        .named_non_resident(0x80, u"$J", encode_runs({ { 310, 2 } }), stream.size(), 6)
                        .finish(),
                    true);
            }
            volume.set_record(journal_frn, base.finish(), true);
        }
        // The stream ends inside its last cluster; filling up with zeros to 8 clusters makes the
        // slices below whole. Bytes 4096 to 6143 go to cluster 300 and the rest to 310, while the
        // hole is written nowhere.
        ByteVector padded = stream;
        padded.resize(8 * TestVolume::cluster_bytes, 0);
        volume.write_clusters(300, ByteVector(padded.begin() + 4096, padded.begin() + 6144));
        volume.write_clusters(310, ByteVector(padded.begin() + 6144, padded.end()));
        const ByteVector image = volume.image();
        m_image = m_dir.path() + "/journal.img";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the volume is opened from the same file.
        std::ofstream(m_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // The path is captured by value, so a copy of the environment does not depend on this
        // object. Every drive letter leads to the image.
        environment.device_path_of = [image = m_image](char) { return image; };
        auto opened = environment.open_volume('E');
        EXPECT_TRUE(opened.has_value());
        opened_volume = std::make_unique<NtfsVolume>(std::move(*opened));
    }

    // The callback captures this object, so the volume must outlive any call the journal makes to
    // it.
    VolumeUsnJournal journal() const
    {
        return VolumeUsnJournal::open(*opened_volume->mft, [this] { return environment.live_view(*opened_volume); });
    }

    ByteVector stream;
    std::vector<ByteVector> records;
    NtfsScanEnvironment environment;
    std::unique_ptr<NtfsVolume> opened_volume;

private:
    quillmar::testing::TempDir m_dir;
    std::string m_image;
};

TEST(VolumeUsnJournal, QueriesTheJournalOfExtend)
{
    const JournalVolume volume;
    VolumeUsnJournal journal = volume.journal();
    const auto data = journal.query_journal();
    ASSERT_TRUE(data.has_value()) << journal.missing_reason()->message;
    EXPECT_EQ(data->usn_journal_id, journal_id);
    // No stored field is compared here: the first USN equals the length of the sparse front of $J,
    // and the next USN equals the stream's data size.
    EXPECT_EQ(data->first_usn, hole_bytes);
    EXPECT_EQ(data->next_usn, static_cast<std::int64_t>(volume.stream.size()));
    EXPECT_EQ(data->maximum_size, 32u * 1024 * 1024);
}

TEST(VolumeUsnJournal, ExtendsIndexSparesTheLiveView)
{
    struct Row {
        const char* name;
        ExtendIndex index;
        int live_views;
    };
    // A right index entry settles the search with no live view. A missing or wrong entry costs
    // exactly one, and the journal must still be found.
    const Row rows[] = {
        { "named by the index", ExtendIndex::Journal, 0 },
        { "not in the index", ExtendIndex::None, 1 },
        { "the index names another record", ExtendIndex::Stale, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const JournalVolume volume(Damage::None, row.index);
        int live_views = 0;
        // The callback counts its calls before building the view, which shows whether the fallback
        // was used and that it was not repeated.
        VolumeUsnJournal journal = VolumeUsnJournal::open(*volume.opened_volume->mft, [&] {
            ++live_views;
            return volume.environment.live_view(*volume.opened_volume);
        });
        const auto data = journal.query_journal();
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->usn_journal_id, journal_id);
        EXPECT_EQ(live_views, row.live_views);
    }
}

TEST(VolumeUsnJournal, ReadsEveryRecordBackThroughTheExtensionRecord)
{
    const JournalVolume volume;
    VolumeUsnJournal journal = volume.journal();
    EXPECT_EQ(quillmar::testing::read_journal_records(journal, 0), volume.records);
    // Small buffers: many calls, each record whole.
    EXPECT_EQ(quillmar::testing::read_journal_records(journal, 0, 300), volume.records);
    ReadUsnJournalData past_end;
    // The data size is also the next USN, the first position that holds nothing.
    past_end.start_usn = static_cast<std::int64_t>(volume.stream.size());
    std::vector<std::uint8_t> output(0x1000);
    const auto end = journal.read_journal(past_end, output);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().code, journal_status::handle_eof);
}

TEST(VolumeUsnJournal, DamagedOrMissingJournalsAreNotActive)
{
    struct Row {
        const char* name;
        Damage damage;
        std::string reason;
    };
    const Row rows[] = {
        { "no $UsnJrnl", Damage::NoJournal, "$Extend holds no file named $UsnJrnl" },
        { "no $J", Damage::NoJ, "" },
        { "$Max too short", Damage::ShortMax, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const JournalVolume volume(row.damage);
        VolumeUsnJournal journal = volume.journal();
        // The different kinds of damage give the caller one status and one message; what went
        // wrong can be told apart only through missing_reason.
        const auto data = journal.query_journal();
        ASSERT_FALSE(data.has_value());
        EXPECT_EQ(data.error().code, journal_status::journal_not_active);
        EXPECT_EQ(data.error().message, "The volume change journal is not active.");
        ASSERT_TRUE(journal.missing_reason().has_value());
        EXPECT_THAT(journal.missing_reason()->message, ::testing::HasSubstr(row.reason));
        std::vector<std::uint8_t> output(0x1000);
        // A read on its own must report the same status as the query, since a caller may read
        // without querying first.
        EXPECT_EQ(journal.read_journal(ReadUsnJournalData {}, output).error().code, journal_status::journal_not_active);
    }
    // This volume was built without a journal by other helpers, and the reason is expected to
    // mention $Extend.
    const testing::ScanTestVolume plain;
    NtfsScanEnvironment environment = plain.environment();
    auto opened = environment.open_volume('E');
    ASSERT_TRUE(opened.has_value());
    VolumeUsnJournal journal = VolumeUsnJournal::open(*opened->mft, [&] { return environment.live_view(*opened); });
    EXPECT_THAT(journal.missing_reason()->message, ::testing::HasSubstr("$Extend"));
}

TEST(VolumeUsnJournal, EnumeratesFilesInUseAsVersionTwoRecords)
{
    const JournalVolume volume;
    VolumeUsnJournal journal = volume.journal();
    std::vector<std::uint8_t> output(0x40000);
    MftEnumData request;
    // Starting at 6 leaves out the root folder, record 5, so just two base records remain to be
    // listed.
    request.start_file_reference_number = 6;
    const auto filled = journal.enum_usn_data(request, output);
    ASSERT_TRUE(filled.has_value());
    // The first 8 bytes hold the record number at which the next call starts. It is 128, the end
    // of the $MFT, although the last file found is record 40.
    EXPECT_EQ(core::load_le(output.data(), 8), 128u);
    std::vector<UsnRecord> records;
    for (std::size_t offset = 8; offset < *filled;) {
        const auto record = parse_usn_record(std::span(output).first(*filled), offset);
        ASSERT_TRUE(record.has_value()) << record.error().message;
        records.push_back(*record);
        // The file reference lies at offset 8 of a version 2 record. Its top 16 bits must keep the
        // sequence number: 11 for $Extend, listed first, and 2 for $UsnJrnl.
        EXPECT_EQ(core::load_le(output.data() + offset + 8, 8) >> 48, records.size() == 1 ? 11u : 2u);
        offset += record->record_length;
    }
    // Extension record 41 is in use but is no file of its own, so it is missing. The lengths come
    // from names of 14 and 16 bytes after a 60-byte header: 74 and 76 both round up to 80.
    EXPECT_THAT(records,
        ElementsAre(UsnRecord { "$Extend", 11, 5, 0, 80, 2 }, UsnRecord { "$UsnJrnl", journal_frn, 11, 0, 80, 2 }));

    request.start_file_reference_number = 128;
    const auto end = journal.enum_usn_data(request, output);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().code, journal_status::handle_eof);
    // From 0 the root comes first, and even its one-character name needs 64 bytes after the 8-byte
    // header, more than 40.
    std::vector<std::uint8_t> tiny(40);
    request.start_file_reference_number = 0;
    EXPECT_EQ(journal.enum_usn_data(request, tiny).error().code, journal_status::invalid_parameter);
}

// A volume whose bytes from one offset on cannot be read (a bad stretch at the $MFT's end).
class FailingFrom final : public platform::RandomAccessReader {
public:
    // Keeps a reference to the inner reader, which must outlive this one.
    FailingFrom(platform::RandomAccessReader& inner, std::uint64_t bad_from)
        : m_inner(inner)
        , m_bad_from(bad_from)
    {
    }
    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // A read that merely touches the bad stretch fails as a whole; nothing is filled in part.
        // One that ends exactly at the boundary still goes through.
        if (offset + out.size() > m_bad_from)
            return core::fail(core::ErrorCode::Io, "bad sector");
        return m_inner.read_at(offset, out);
    }
    std::uint64_t size_bytes() const override { return m_inner.size_bytes(); }

private:
    platform::RandomAccessReader& m_inner;
    std::uint64_t m_bad_from;
};

TEST(VolumeUsnJournal, UnreadableRecordsAreEnumeratedPast)
{
    const JournalVolume volume;
    const MftReader& whole = *volume.opened_volume->mft;
    const NtfsGeometry& geometry = whole.source().geometry;
    // The last two records of the $MFT (one run from its start cluster) lie on the bad stretch.
    std::uint64_t const bad_from
        = geometry.mft_start_lcn * geometry.bytes_per_cluster + (whole.record_count() - 2) * whole.record_size();
    FailingFrom failing(volume.opened_volume->opened.reader(), bad_from);
    // The copy keeps the $MFT layout that was already loaded and changes just where bytes come
    // from, so opening the volume does not run into the bad stretch.
    const MftReader damaged = whole.with_reader(failing);
    std::vector<std::uint8_t> output(0x40000);
    MftEnumData request;
    request.start_file_reference_number = 6;
    const auto filled = enumerate_mft_records(damaged, request, output);
    ASSERT_TRUE(filled.has_value());
    // The next start has to pass the two unreadable records. Stopping at 126 would make a caller
    // ask for them forever.
    EXPECT_EQ(core::load_le(output.data(), 8), whole.record_count());
    // A next call from there finds nothing more, rather than asking for the bad records again.
    request.start_file_reference_number = core::load_le(output.data(), 8);
    EXPECT_EQ(enumerate_mft_records(damaged, request, output).error().code, journal_status::handle_eof);
    // Starting on a bad record must also end the enumeration, not report an I/O error.
    request.start_file_reference_number = whole.record_count() - 2;
    EXPECT_EQ(enumerate_mft_records(damaged, request, output).error().code, journal_status::handle_eof);
}

TEST(ReadNamedDataStream, FindsResidentAndExtendedStreamsByName)
{
    const JournalVolume volume;
    const MftReader& mft = *volume.opened_volume->mft;
    const auto base = mft.read_record(journal_frn);
    ASSERT_TRUE(base.has_value());
    const auto max = read_named_data_stream(mft, journal_frn, *base, u"$Max");
    ASSERT_TRUE(max.has_value()) << max.error().message;
    EXPECT_EQ(max->resident_value, max_value());
    const auto j = read_named_data_stream(mft, journal_frn, *base, u"$J");
    ASSERT_TRUE(j.has_value()) << j.error().message;
    EXPECT_FALSE(j->resident_value.has_value());
    EXPECT_EQ(j->runs.data_size, volume.stream.size());
    // Runs are first cluster in the stream, cluster on disk and length. The piece from the
    // extension record is placed at 6, so the list covers 0 to 7 without a gap, and the hole stays
    // in it as -1.
    EXPECT_THAT(j->runs.runs, ElementsAre(DataRun { 0, -1, 4 }, DataRun { 4, 300, 2 }, DataRun { 6, 310, 2 }));
    EXPECT_FALSE(read_named_data_stream(mft, journal_frn, *base, u"$K").has_value());
    EXPECT_FALSE(read_named_data_stream(mft, journal_frn, *base, u"$j").has_value()) << "names compare exactly";
}

} // namespace
} // namespace quillmar::ntfs
