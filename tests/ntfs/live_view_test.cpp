#include "ntfs/live_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs/volume_data.h"
#include "ntfs_builders.h"
#include "platform/random_access_reader.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using testing::ByteVector;
using testing::FileRecordBuilder;
using testing::TestVolume;

constexpr std::uint16_t in_use = 1;
constexpr std::uint16_t directory = 2;

// A volume of 9000 records, so that its live view is read in three slices:
//   5 root; 64 Docs (dir); 65 "Old" (deleted dir); in Docs: 70 "Notes.txt" and 71 "NOTES.TXT" (a later name that
//   folds to the same), 72 "Sub" (a file), 73 "sub" (a dir, named after the file), 74 "x.txt" in 73;
//   4500 "Far" (dir) in the root with 8990 "end.txt" in it; 80 "gone.txt" (deleted) in Docs; 90 "Ünï" (dir) in the
//   root with 91 "Café.txt".
class LiveVolume {
public:
    LiveVolume()
        : m_volume(9100, { { 16, 9000 } })
    {
        m_volume.bitmap_at(9040);
        set(5, FileRecordBuilder(in_use | directory).sequence(5).file_name(5, u".").finish(), true);
        directory_record(64, 5, u"Docs");
        set(65, FileRecordBuilder(directory).file_name(5, u"Old").finish(), false);
        file(70, 64, u"Notes.txt");
        file(71, 64, u"NOTES.TXT");
        file(72, 64, u"Sub");
        directory_record(73, 64, u"sub");
        file(74, 73, u"x.txt");
        directory_record(4500, 5, u"Far");
        file(8990, 4500, u"end.txt");
        set(80, FileRecordBuilder(0).file_name(64, u"gone.txt").finish(), false);
        directory_record(90, 5, u"\u00dcn\u00ef");
        file(91, 90, u"Caf\u00e9.txt");
        m_image = m_volume.image();
        m_reader.emplace(m_image);
        const auto data = ntfs_volume_data(*m_reader);
        auto opened = MftReader::open(RawMftSource { &*m_reader, geometry_of(*data), 0 });
        m_mft.emplace(std::move(*opened));
    }

    const MftReader& mft() const { return *m_mft; }

private:
    void set(std::uint64_t frn, const ByteVector& record, bool live) { m_volume.set_record(frn, record, live); }
    void directory_record(std::uint64_t frn, std::uint64_t parent, const std::u16string& name)
    {
        set(frn, FileRecordBuilder(in_use | directory).sequence(3).file_name(parent, name).finish(), true);
    }
    void file(std::uint64_t frn, std::uint64_t parent, const std::u16string& name)
    {
        set(frn, FileRecordBuilder(in_use).sequence(7).file_name(parent, name, 1, 10).finish(), true);
    }

    TestVolume m_volume;
    ByteVector m_image;
    std::optional<platform::MemoryReader> m_reader;
    std::optional<MftReader> m_mft;
};

std::optional<std::uint64_t> record_of(const LiveVolumeView& view, std::string_view path)
{
    const auto found = view.resolve(path);
    return found ? std::optional<std::uint64_t>(found->frn) : std::nullopt;
}

TEST(LiveVolumeView, ResolvesPathsAsAMountedVolumeWould)
{
    struct Row {
        const char* path;
        std::optional<std::uint64_t> record;
    };
    const Row rows[] = {
        { "E:\\", 5 },
        { "e:", 5 },
        { "  E:\\Docs\\ ", 64 },
        { "E:/docs//notes.TXT", 70 }, // the first of two names that fold alike
        { "E:\\Docs\\Sub", 72 }, // the file comes first, so a path through "sub" stops at it
        { "E:\\Docs\\sub\\x.txt", std::nullopt },
        { "E:\\Docs\\gone.txt", std::nullopt }, // deleted
        { "E:\\Old", std::nullopt },
        { "E:\\Far\\END.TXT", 8990 }, // across slices
        { "E:\\\u00fcN\u00cf\\caf\u00c9.txt", 91 }, // full Unicode case folding
        { "E:\\Docs\\Notes.txt\\more", std::nullopt }, // below a file
        { "F:\\Docs", std::nullopt },
        { "Docs", std::nullopt },
    };
    const LiveVolume volume;
    for (std::uint64_t workers : { 1, 4 }) {
        const auto view = LiveVolumeView::build(volume.mft(), 'e', workers);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.path) + " with workers " + std::to_string(workers));
            EXPECT_EQ(record_of(*view, row.path), row.record);
            EXPECT_EQ(view->exists(row.path), row.record.has_value());
        }
        const auto root = view->resolve("E:\\");
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(root->file_ref, 5 | (5ull << 48));
        EXPECT_THAT(view->resolve("E:\\Docs\\gone.txt"),
            quillmar::testing::IsErrorWith(core::ErrorCode::NotFound, "E:\\Docs\\gone.txt: path not found"));
        EXPECT_THAT(view->resolve("F:\\x"),
            quillmar::testing::IsErrorWith(core::ErrorCode::NotFound, "F:\\x: not on volume E:"));
        EXPECT_EQ(view->named_records(), 12u);
    }
}

TEST(LiveVolumeView, ListsALiveDirectoryInRecordOrder)
{
    const LiveVolume volume;
    for (std::uint64_t workers : { 1, 4 }) {
        SCOPED_TRACE(workers);
        const auto view = LiveVolumeView::build(volume.mft(), 'E', workers);
        const auto docs = view->list(64);
        ASSERT_TRUE(docs.has_value());
        std::vector<std::tuple<std::string, std::uint64_t, bool>> listed;
        for (const LiveChild& child : *docs)
            listed.emplace_back(child.name, child.frn, child.is_directory);
        EXPECT_THAT(listed,
            ::testing::ElementsAre(std::tuple<std::string, std::uint64_t, bool> { "Notes.txt", 70, false },
                std::tuple<std::string, std::uint64_t, bool> { "NOTES.TXT", 71, false },
                std::tuple<std::string, std::uint64_t, bool> { "Sub", 72, false },
                std::tuple<std::string, std::uint64_t, bool> { "sub", 73, true }));
        const auto root = view->list(5);
        ASSERT_TRUE(root.has_value());
        // $MFT, Docs, Ünï, Far; the root's own "." is left out.
        EXPECT_EQ(root->size(), 4u);
        EXPECT_FALSE(view->list(72).has_value()); // a file
        EXPECT_FALSE(view->list(65).has_value()); // deleted
        EXPECT_FALSE(view->list(123456).has_value());
    }
}

} // namespace
} // namespace quillmar::ntfs
