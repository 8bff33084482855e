// The corner-case volume. Folders (record: name, parent):
//   live:    5 root, 64 Docs (5), 65 Archive (5)
//   deleted: 66 Gone (64), 67 Sub (66), 68 Ünïcode Dir (5), 69 OLDDIR~1 and Old Directory (5), 70 Orphaned (9999,
//            unknown), 200..269 a chain L00 (5) .. L69 (268), 12600 Far (5)
// Files are listed where they are made.
#include "corner_case_volume.h"

#include <fmt/format.h>

#include "ntfs_builders.h"
#include "scan_test_volume.h"

namespace quillmar::ntfs::testing {

namespace {

constexpr std::uint16_t in_use = 1;
constexpr std::uint16_t directory = 2;
constexpr std::uint64_t mft_records = 13400;
constexpr std::uint64_t mft_lcn = 16;
constexpr std::uint64_t bitmap_lcn = mft_lcn + mft_records + 8;
constexpr std::uint8_t win32 = 1;
constexpr std::uint8_t dos = 2;
constexpr std::uint64_t base_time = 0x01D5000000000000;

ByteVector data_value(std::size_t size, std::uint8_t fill)
{
    return ByteVector(size, fill);
}

std::u16string utf16(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

class Builder {
public:
    Builder()
        : m_volume(bitmap_lcn + 8, { { static_cast<std::int64_t>(mft_lcn), mft_records } })
    {
        m_volume.bitmap_at(static_cast<std::int64_t>(bitmap_lcn));
    }

    void folder(std::uint64_t frn, std::uint64_t parent, std::u16string name, bool live,
        const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::u16string>>& index = {})
    {
        FileRecordBuilder record(live ? in_use | directory : directory);
        record.sequence(2).file_name(parent, name, win32, 0, base_time + frn);
        if (!index.empty())
            record.index_root(index);
        m_volume.set_record(frn, record.finish(), live);
    }

    // A file of one name; size is the allocated size of its name, its data resident with that many bytes.
    void file(std::uint64_t frn, std::uint64_t parent, std::u16string name, bool live, std::uint64_t size = 4096)
    {
        m_volume.set_record(frn,
            FileRecordBuilder(live ? in_use : 0)
                .file_name(parent, name, win32, size, base_time + frn)
                .resident(0x80, data_value(static_cast<std::size_t>(size % 200), static_cast<std::uint8_t>(frn)))
                .finish(),
            live);
    }

    void record(std::uint64_t frn, const ByteVector& bytes, bool live) { m_volume.set_record(frn, bytes, live); }

    ByteVector image() const { return m_volume.image(); }

private:
    TestVolume m_volume;
};

} // namespace

CornerCaseVolume::CornerCaseVolume()
{
    Builder b;
    b.record(5,
        FileRecordBuilder(in_use | directory)
            .sequence(5)
            .file_name(5, u".")
            .index_root({ { 64 | (2ull << 48), 5, u"Docs" }, { 65 | (2ull << 48), 5, u"Archive" } })
            .finish(),
        true);
    b.folder(64, 5, u"Docs", true, { { 100, 64, u"report.docx" }, { 113, 64, u"alive.txt" } });
    b.folder(65, 5, u"Archive", true);
    b.folder(66, 64, u"Gone", false, { { 110, 66, u"inner.txt" }, { 67, 66, u"Sub" } });
    b.folder(67, 66, u"Sub", false);
    b.folder(68, 5, u"\u00dcn\u00efcode Dir", false);
    b.record(69,
        FileRecordBuilder(directory).file_name(5, u"OLDDIR~1", win32).file_name(5, u"Old Directory", win32).finish(),
        false);
    b.folder(70, 9999, u"Orphaned", false);
    for (std::uint64_t level = 0; level < 70; ++level)
        b.folder(200 + level, level == 0 ? 5 : 199 + level, utf16(fmt::format("L{:02}", level)), false);
    b.folder(12600, 5, u"Far", false);

    // The same name twice in Docs, and a file whose two names lie in two folders.
    b.file(100, 64, u"report.docx", false, 20000);
    b.file(101, 64, u"report.docx", false, 12000);
    b.record(102,
        FileRecordBuilder(0)
            .file_name(64, u"both.txt", win32, 300, base_time)
            .file_name(65, u"both.txt", win32, 300, base_time)
            .finish(),
        false);
    b.file(103, 64, u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03cc.txt", false);
    // Build noise in every mode, then only in the strict mode.
    b.file(104, 64, u"lib.rlib", false);
    b.file(105, 64, u"notes.d", false);
    // Names that are no safe path component as they stand.
    b.file(106, 64, u"a:b.txt", false);
    b.file(107, 64, u"pipe|name.txt", false);
    // An 8.3 name beside its long name: only the long one is read.
    b.record(108,
        FileRecordBuilder(0)
            .file_name(64, u"SHORTN~1.TXT", dos, 100, base_time)
            .file_name(64, u"short name file.txt", win32, 100, base_time)
            .finish(),
        false);
    b.file(110, 66, u"inner.txt", false);
    b.file(111, 67, u"deeper.bin", false, 65536);
    // Live files: below a deleted folder, in a live folder, and one of no size with empty data.
    b.file(112, 66, u"kept.txt", true);
    b.file(113, 64, u"alive.txt", true);
    b.record(114,
        FileRecordBuilder(in_use).file_name(64, u"empty.txt", win32, 0, base_time).resident(0x80, {}).finish(), true);
    b.file(115, 68, u"\u00fcn\u00efcode.TXT", false);
    b.file(116, 69, u"in old.txt", false);
    b.file(117, 70, u"stray.txt", false);
    b.file(118, 9998, u"nowhere.txt", false);
    b.file(119, 64, u"", false);
    b.file(270, 269, u"deep.txt", false);
    b.file(271, 262, u"shallower.txt", false);
    // A record whose attribute runs past its end, and one marked bad.
    ByteVector broken = FileRecordBuilder(0).file_name(64, u"broken.txt", win32, 10, base_time).finish();
    put_u32(broken, 56 + 4, 0x2000);
    b.record(9001, broken, false);
    ByteVector bad = FileRecordBuilder(0).file_name(64, u"bad.txt", win32, 10, base_time).finish();
    std::copy_n("BAAD", 4, bad.begin());
    b.record(9002, bad, false);
    // The later pieces.
    b.file(4500, 64, u"chunk1.txt", false);
    b.file(8300, 66, u"chunk2.txt", false);
    b.file(12290, 67, u"late.txt", true);
    b.file(12610, 12600, u"far.txt", false);
    b.file(13399, 65, u"last.txt", false);

    m_image = m_dir.write_file("corner.img", b.image());
}

NtfsScanEnvironment CornerCaseVolume::environment() const
{
    return environment_on_e(m_image);
}

} // namespace quillmar::ntfs::testing
