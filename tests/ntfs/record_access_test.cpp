/*
 * Checks how MftReader finds file records when the $MFT lies in several extents, how it uses the
 * $MFT bitmap, and how it copes with a damaged or split record 0. FragmentedVolume builds the
 * image, and open() takes the geometry from it and returns a reader over it. Several tests
 * overwrite records in the image first and then call open() again, because the runs are worked out
 * at that point.
 */
#include "ntfs/record_access.h"

#include <gtest/gtest.h>

#include "ntfs/file_record.h"
#include "ntfs/record_names.h"
#include "ntfs_builders.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;
using testing::TestVolume;

std::string first_name(const RecordBytes& record)
{
    const auto names = read_file_name_attrs(record);
    // An empty string stands for a record without a name, so a comparison fails cleanly instead of
    // reading the front of an empty list.
    return names.empty() ? std::string() : names.front().name;
}

// A volume whose $MFT has two extents: records 0..7 at cluster 16, records 8..15 at cluster 100. At the offset
// where a contiguous $MFT would hold record 10 lies a decoy record.
struct FragmentedVolume {
    explicit FragmentedVolume(std::int64_t bitmap_lcn = -1)
        : volume(256, { { 16, 8 }, { 100, 8 } })
    {
        // A negative cluster leaves the $MFT bitmap resident in record 0; otherwise the bitmap is
        // placed at the given cluster.
        if (bitmap_lcn >= 0)
            volume.bitmap_at(static_cast<std::uint64_t>(bitmap_lcn));
        volume.set_record(
            3, FileRecordBuilder(1).file_name(5, u"live3.txt", 1, 4096).resident(0x80, { 1, 2, 3 }).finish(), true);
        volume.set_record(10, FileRecordBuilder(1).sequence(7).file_name(5, u"ten.txt").finish(), true);
        volume.set_record(12, FileRecordBuilder(0).file_name(5, u"deleted12.txt").finish(), false);
        // The records must be set before the image is taken, while the decoy goes into the image
        // alone, so the volume's own records are not affected by it.
        image = volume.image();
        const ByteVector decoy = FileRecordBuilder(1).file_name(5, u"decoy.txt").finish();
        std::copy(decoy.begin(), decoy.end(), image.begin() + (16 + 10) * 1024);
        // Tests below write into the image after this and expect open() to see the change, so the
        // reader has to look at these very bytes and not at a copy.
        reader.emplace(image);
    }

    MftReader open()
    {
        const auto data = ntfs_volume_data(*reader);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(data.has_value());
        // The source points at the reader held here, so this object must outlive the MftReader it
        // returns.
        auto mft = MftReader::open(RawMftSource { &*reader, geometry_of(*data), 0 });
        EXPECT_TRUE(mft.has_value());
        return std::move(*mft);
    }

    TestVolume volume;
    ByteVector image;
    // Declared after the image so that it is destroyed before the bytes it reads.
    std::optional<platform::MemoryReader> reader;
};

TEST(MftReader, MapsRecordNumbersThroughTheMftRuns)
{
    for (std::int64_t bitmap_lcn : { std::int64_t { -1 }, std::int64_t { 200 } }) {
        SCOPED_TRACE(bitmap_lcn < 0 ? "resident bitmap" : "non-resident bitmap");
        FragmentedVolume fragmented(bitmap_lcn);
        const MftReader mft = fragmented.open();
        EXPECT_EQ(mft.record_count(), 16u);
        const auto ten = mft.read_record(10);
        ASSERT_TRUE(ten.has_value());
        EXPECT_EQ(first_name(*ten), "ten.txt");
        // This free function gets only the source and not the runs. It counts on from the start of
        // the $MFT to cluster 26, where the decoy lies.
        EXPECT_EQ(read_record_raw(mft.source(), 10).has_value() ? first_name(*read_record_raw(mft.source(), 10)) : "",
            "decoy.txt");
        EXPECT_EQ(mft.is_in_use(10), true);
        EXPECT_EQ(mft.is_in_use(12), false);
        EXPECT_EQ(mft.is_in_use(11), false);
        // Records are numbered 0 to 15, so 16 is the first one past the end.
        EXPECT_FALSE(mft.read_record(16).has_value());
        EXPECT_FALSE(mft.read_record(11).has_value()); // zeroed: no signature
    }
}

TEST(MftReader, PagedReadsSpanExtentsUnfixed)
{
    FragmentedVolume fragmented;
    const MftReader mft = fragmented.open();
    // Records 6 and 7 come from the end of the first extent and 8 to 11 from the start of the
    // second. Record 10 is therefore the fifth in the page, at offset 4 * 1024.
    const auto page = mft.read_mft_records_raw(6, 6);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->size(), 6u * 1024);
    RecordBytes ten(page->begin() + 4 * 1024, page->begin() + 5 * 1024);
    // NTFS replaces the last two bytes of each 512-byte sector of a record with the update
    // sequence value, and the first of these pairs is at offset 510.
    EXPECT_EQ(ten[510], 0x01); // the stored update sequence value, not yet fixed up
    apply_fixup(ten);
    EXPECT_EQ(first_name(ten), "ten.txt");
    // Records 12 to 16 would run one past the end; the whole request fails and no shorter page is
    // returned.
    EXPECT_FALSE(mft.read_mft_records_raw(12, 5).has_value());
    EXPECT_FALSE(mft.read_mft_records_raw(0, 0).has_value());
}

TEST(MftReader, FileRecordQueryAnswersOnlyForTheRecordAsked)
{
    FragmentedVolume fragmented;
    const MftReader mft = fragmented.open();
    const auto answer = mft.query_file_record(12);
    ASSERT_TRUE(answer.has_value());
    // For a free record Windows answers with the next lower one in use. Records 12 and 11 are
    // free, so the answer is record 10 with its sequence number 7, and a caller must compare the
    // number before using the data.
    EXPECT_EQ(answer->file_reference, (std::uint64_t { 7 } << 48) | 10);
    EXPECT_FALSE(mft.get_file_record(12).has_value()); // record 12 is free: no lower record's names
    EXPECT_EQ(first_name(*mft.get_file_record(10)), "ten.txt");
    // The reference carries sequence number 9 while the record has 7, yet it is found, so only the
    // record number counts here.
    EXPECT_EQ(first_name(*mft.get_file_record_retry((std::uint64_t { 9 } << 48) | 10)), "ten.txt");
    // The checked read also returns a free record, which is what makes deleted names readable.
    EXPECT_EQ(first_name(*mft.read_record_checked(12)), "deleted12.txt");
    EXPECT_EQ(first_name(*mft.read_record_checked(3)), "live3.txt");
    EXPECT_FALSE(mft.read_record_checked(11).has_value());
}

TEST(MftRecordCache, ReadsEachRecordOnce)
{
    FragmentedVolume fragmented;
    const MftReader mft = fragmented.open();
    // The context keeps a pointer to this set, so the set must live as long as the context is
    // used.
    const FrnSet scope { 5 };
    RecordParseContext context;
    context.scope_path = "E:\\";
    context.scope_frn = 5;
    context.scope_set = &scope;
    MftRecordCache cache;
    const auto first = mft_record_cache_get(cache, mft, 12, context);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->front().path, "E:\\deleted12.txt");
    const auto second = mft_record_cache_get(cache, mft, 12, context);
    EXPECT_EQ(second, first);
    EXPECT_EQ(cache.reads, 1u);
    EXPECT_EQ(cache.hits, 2u);
    EXPECT_FALSE(mft_record_cache_get(cache, mft, 11, context).has_value());
    EXPECT_FALSE(mft_record_cache_get(cache, mft, 11, context).has_value());
    EXPECT_EQ(cache.reads, 3u); // a failed read is not kept
    EXPECT_EQ(read_record_cached(mft, 12, context), first);
    EXPECT_FALSE(read_record_cached(mft, 3, context).has_value()); // live with data: no entry
}

TEST(MftReader, FollowsMftRunsContinuedInAnExtensionRecord)
{
    FragmentedVolume fragmented;
    // Record 0 maps only the first extent itself and names record 2, whose $DATA extent starts at VCN 8.
    const ByteVector record0 = FileRecordBuilder(1)
                                   .attribute_list({ 0, 2 })
                                   .file_name(5, u"$MFT", 3)
                                   .non_resident(0x80, testing::encode_runs({ { 16, 8 } }), 16 * 1024)
                                   .finish();
    // The extent starts at VCN 8, right after the eight clusters that record 0 maps, so the two
    // join without a gap. Its size is 0 because the full size stands in the first extent.
    const ByteVector extension
        = FileRecordBuilder(1).base_record(0).non_resident(0x80, testing::encode_runs({ { 100, 8 } }), 0, 8).finish();
    const ByteVector foreign
        = FileRecordBuilder(1).base_record(9).non_resident(0x80, testing::encode_runs({ { 26, 8 } }), 0, 8).finish();
    // Record 0 lies at cluster 16 and record 2 at cluster 18, since a record fills one 1024-byte
    // cluster here.
    std::copy(record0.begin(), record0.end(), fragmented.image.begin() + 16 * 1024);
    std::copy(extension.begin(), extension.end(), fragmented.image.begin() + (16 + 2) * 1024);
    const MftReader mft = fragmented.open();
    ASSERT_EQ(mft.runs().runs.size(), 2u);
    EXPECT_EQ(first_name(*mft.read_record(10)), "ten.txt");

    // An extension record that belongs to another file is not taken.
    std::copy(foreign.begin(), foreign.end(), fragmented.image.begin() + (16 + 2) * 1024);
    const MftReader other = fragmented.open();
    EXPECT_EQ(other.runs().runs.size(), 1u);
    // With the first run alone the $MFT ends after record 7, so record 10 cannot be reached.
    EXPECT_FALSE(other.read_record(10).has_value());
}

TEST(MftReader, DataSizeIsBoundedByRunsAndDevice)
{
    FragmentedVolume fragmented;
    // The second run claims 2^40 clusters and the stream 2^60 bytes, far more than the image
    // holds. The record count must come from the image size, or a loop over all records would
    // hardly end.
    const ByteVector record0
        = FileRecordBuilder(1)
              .non_resident(0x80, testing::encode_runs({ { 16, 8 }, { 100, 1ull << 40 } }), 1ull << 60)
              .resident(0xB0, ByteVector(16, 0xFF))
              .finish();
    std::copy(record0.begin(), record0.end(), fragmented.image.begin() + 16 * 1024);
    const MftReader mft = fragmented.open();
    EXPECT_EQ(mft.record_count(), fragmented.image.size() / 1024);
    EXPECT_EQ(first_name(*mft.read_record(10)), "ten.txt");
}

TEST(MftReader, OpenFailsWithoutRecordZero)
{
    // A record of zeros has no signature, so record 0 is refused and there are no runs to build a
    // reader from.
    const ByteVector zeros(64 * 1024);
    platform::MemoryReader reader(zeros);
    EXPECT_FALSE(MftReader::open(RawMftSource { &reader, { 1024, 4, 1024 }, 0 }).has_value());
}

TEST(ScopeSetWith, AddsBothForms)
{
    // The last reference is stored both whole and as its bare record number 9, so a lookup
    // succeeds with either form.
    const FrnSet set = scope_set_with({ 1 }, 2, 0x0003000000000009ull);
    EXPECT_EQ(set, (FrnSet { 1, 2, 9, 0x0003000000000009ull }));
}

} // namespace
} // namespace quillmar::ntfs
