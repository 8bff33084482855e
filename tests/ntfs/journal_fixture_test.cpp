// The journal test image (ntfs-journal): an ntfs-3g volume whose $Extend\$UsnJrnl holds records built by the
// tests' record builder and whose $LogFile holds one built log page; its manifest's "journal" object says what they
// hold (scripts/make-fixtures).
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ntfs/deleted_scans.h"
#include "ntfs/directory_scope.h"
#include "ntfs/export_local.h"
#include "ntfs/file_record.h"
#include "ntfs/logfile_records.h"
#include "ntfs/usn_journal_volume.h"
#include "ntfs/usn_pass.h"
#include "scan_test_volume.h"
#include "support/fake_usn_journal.h"
#include "support/fixtures.h"
#include "support/logfile_page_builder.h"
#include "support/temp_dir.h"
#include "support/text_files.h"

namespace quillmar::ntfs {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Ten minutes, so that the budget does not end a scan before it is done.
constexpr auto long_budget = std::chrono::seconds(600);

// Reads two hex digits per byte: "0aff" gives 0x0A and 0xFF. A last single digit is dropped, empty
// text gives no bytes, and a pair such as "zz" makes std::stoi throw.
std::vector<std::uint8_t> from_hex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Holds the loaded image and the manifest's expected values for the tests. A scan reads the image
// through an environment that maps a drive letter to its path. A test that changes bytes does so
// in a copy, and the order is then copy, write, scan.
class JournalImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and the test body does not run, so the members are used only
        // when the fixture loaded.
        auto fixture = quillmar::testing::load_fixture("ntfs-journal");
        if (!fixture)
            GTEST_SKIP() << fixture.error().message;
        m_fixture = std::move(*fixture);
        std::ifstream manifest(quillmar::testing::fixtures_dir() + "/ntfs-journal.json");
        m_journal = nlohmann::json::parse(manifest).at("journal");
    }

    NtfsScanEnvironment environment_of(const std::string& image) const
    {
        NtfsScanEnvironment environment;
        // Whatever the letter, the same image is opened. The path is captured by value, so the
        // environment does not depend on the caller's string.
        environment.device_path_of = [image](char) { return image; };
        return environment;
    }

    FolderScanOutput folder_scan(const std::string& image) const
    {
        // No one reads the scan's messages, so the receiver is closed at once and the result comes
        // from the return value. std::get throws if the scan ends with another kind of result,
        // which fails the test.
        auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
        receiver.close();
        return std::get<FolderScanOutput>(
            scan_folder_deleted("E:\\Data", long_budget, false, sender, environment_of(image)));
    }

    // A copy of the image in the folder, with the record's 1024 bytes at record_offset zeroed when it is given.
    std::string copy_image(const quillmar::testing::TempDir& folder, std::optional<std::streamoff> record_offset) const
    {
        // The name is fixed and copy_file does not overwrite, so a folder can take one copy.
        std::string const copy = folder.path() + "/copy.img";
        std::filesystem::copy_file(m_fixture.image_path, copy);
        if (record_offset) {
            // Opened for reading and writing because writing alone would truncate the image.
            std::fstream image(copy, std::ios::in | std::ios::out | std::ios::binary);
            image.seekp(*record_offset);
            const std::vector<char> zeros(1024, 0);
            image.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        return copy;
    }

    // Writes bytes over the image's $LogFile from the stream offset on, through the $LogFile's runs.
    void write_logfile(const std::string& image, std::uint64_t stream_offset, const std::vector<std::uint8_t>& bytes)
    {
        // A failed ASSERT returns only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        const auto volume = environment_of(image).open_volume('E');
        ASSERT_TRUE(volume.has_value()) << volume.error().message;
        // Record 2 of the $MFT is the $LogFile.
        const auto record = volume->mft->read_record_checked(2);
        ASSERT_TRUE(record.has_value());
        const auto runs = decode_data_runs(*record);
        ASSERT_TRUE(runs.has_value());
        std::uint64_t const cluster = volume->mft->source().geometry.bytes_per_cluster;
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        // Goes byte by byte, so bytes that cross from one cluster or run into the next still land
        // in the right place.
        for (std::size_t done = 0; done < bytes.size(); ++done) {
            std::uint64_t const vcn = (stream_offset + done) / cluster;
            // A sparse run has no place on disk, so it never matches and the assert below stops
            // the write.
            const auto run = std::find_if(runs->runs.begin(), runs->runs.end(),
                [&](const DataRun& r) { return vcn >= r.vcn && vcn < r.vcn + r.length_clusters && !r.is_sparse(); });
            ASSERT_NE(run, runs->runs.end());
            // With 4096-byte clusters and a run that starts at VCN 0 and LCN 100, stream offset
            // 5000 is VCN 1, and the byte goes to (100 + 1) * 4096 + 904 = 414600.
            file.seekp(static_cast<std::streamoff>(
                (static_cast<std::uint64_t>(run->lcn) + vcn - run->vcn) * cluster + (stream_offset + done) % cluster));
            file.put(static_cast<char>(bytes[done]));
        }
    }

    quillmar::testing::Fixture m_fixture;
    nlohmann::json m_journal;
};

TEST_F(JournalImage, TheJournalReadsBackByteForByte)
{
    const NtfsScanEnvironment environment = environment_of(m_fixture.image_path);
    const auto volume = environment.open_volume('E');
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    // The callback holds references to environment and volume, so both must outlive the journal.
    VolumeUsnJournal journal = VolumeUsnJournal::open(*volume->mft, [&] { return environment.live_view(*volume); });
    const auto data = journal.query_journal();
    ASSERT_TRUE(data.has_value()) << journal.missing_reason()->message;
    EXPECT_EQ(data->usn_journal_id, m_journal.at("journal_id").get<std::uint64_t>());
    EXPECT_EQ(data->first_usn, m_journal.at("first_usn").get<std::int64_t>());
    EXPECT_EQ(data->next_usn, m_journal.at("next_usn").get<std::int64_t>());

    // Compared as whole lists, so the order and number of records count as well as their bytes.
    std::vector<std::vector<std::uint8_t>> expected;
    for (const nlohmann::json& record : m_journal.at("records"))
        expected.push_back(from_hex(record.at("hex").get<std::string>()));
    EXPECT_EQ(quillmar::testing::read_journal_records(journal, 0), expected);
}

TEST_F(JournalImage, TheJournalNamesBothDeletedFilesBelowData)
{
    const NtfsScanEnvironment environment = environment_of(m_fixture.image_path);
    const auto volume = environment.open_volume('E');
    ASSERT_TRUE(volume.has_value());
    const auto id = query_folder_file_id(environment, *volume, "E:\\Data");
    ASSERT_TRUE(id.has_value());
    const auto scope = build_dir_frn_map("E:\\Data", *volume, environment);
    ASSERT_TRUE(scope.has_value());
    // The context below takes the addresses of this set and of the folder map, so both have to
    // live until the pass returns.
    const FrnSet scope_frns = scope->dir_frns.lookup();
    const UsnOutcome outcome = query_usn_deletions(*volume,
        UsnPassContext { "E:\\Data", id->file_ref, id->frn, &scope_frns, &scope->dir_map, false }, environment);
    EXPECT_EQ(usn_outcome_text(outcome), "USN found 2 deletion records");
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const DeletedEntry& entry : outcome.entries)
        found.emplace_back(entry.frn, entry.path);
    std::vector<std::pair<std::uint64_t, std::string>> expected;
    // The manifest's paths have no drive letter, so E: is put in front.
    for (const nlohmann::json& deleted : m_journal.at("deleted"))
        expected.emplace_back(deleted.at("record").get<std::uint64_t>(), "E:" + deleted.at("path").get<std::string>());
    EXPECT_THAT(found, ::testing::UnorderedElementsAreArray(expected));

    // The full folder scan does its own setup and must still report the same text as the direct
    // pass.
    const FolderScanOutput output = folder_scan(m_fixture.image_path);
    EXPECT_EQ(output.text, "USN found 2 deletion records");
}

TEST_F(JournalImage, AFileWhoseRecordIsGoneIsFoundThroughTheLogFile)
{
    const nlohmann::json& target = m_journal.at("logfile_target");
    std::string const path = "E:" + target.at("path").get<std::string>();
    const quillmar::testing::TempDir copy_dir;
    // Zeroing the record keeps the $MFT phases from finding the file and leaves it to the log.
    const FolderScanOutput output = folder_scan(copy_image(copy_dir, target.at("record_offset").get<std::streamoff>()));
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const DeletedEntry& entry : output.items)
        found.emplace_back(entry.frn, entry.path);
    // Contains, not an exact list, because the scan may return other deleted files.
    EXPECT_THAT(found, Contains(std::pair { target.at("record").get<std::uint64_t>(), path }));
    ASSERT_TRUE(output.note.has_value());
    // The spaces around the count keep LogFile=10 from passing for 1.
    EXPECT_THAT(*output.note, HasSubstr(" LogFile=1 "));

    // On the image itself the $MFT phases find the file first, so the log adds nothing.
    const FolderScanOutput whole = folder_scan(m_fixture.image_path);
    ASSERT_TRUE(whole.note.has_value());
    EXPECT_THAT(*whole.note, HasSubstr(" LogFile=0 "));
    found.clear();
    for (const DeletedEntry& entry : whole.items)
        found.emplace_back(entry.frn, entry.path);
    EXPECT_THAT(found, Contains(std::pair { target.at("record").get<std::uint64_t>(), path }));
}

TEST_F(JournalImage, DeletionsAsWindowsLogsThemFindAFileOnce)
{
    const nlohmann::json& target = m_journal.at("logfile_target");
    std::string const path = "E:" + target.at("path").get<std::string>();
    std::uint64_t const record = target.at("record").get<std::uint64_t>();
    const quillmar::testing::FixtureFile* data = m_fixture.find("\\Data");
    ASSERT_NE(data, nullptr);
    std::uint64_t const data_record = std::stoull(data->inode);
    // A file reference holds the sequence number in its top 16 bits, so this is sequence number 3.
    constexpr std::uint64_t sequence = 3ull << 48;
    const auto volume = environment_of(m_fixture.image_path).open_volume('E');
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    // Turning a record number into a log record's target takes the volume's cluster and record
    // sizes.
    std::uint64_t const cluster = volume->mft->source().geometry.bytes_per_cluster;
    std::uint32_t const record_size = volume->mft->record_size();

    // a.txt's deletion as Windows logs it: its entry leaves \Data's index root, its name attribute leaves its record.
    // The entry's name runs on into the next log page.
    quillmar::testing::LogRecordSpec entry = quillmar::testing::logged_deletion(
        13, 12, quillmar::testing::index_entry_redo(record | sequence, data_record | sequence, u"a.txt"));
    // The index entry targets the folder's record; the name attribute below targets the file's
    // own.
    quillmar::testing::target_file_record(entry, data_record, cluster, record_size);
    quillmar::testing::LogRecordSpec attribute
        = quillmar::testing::logged_deletion(6, 5, quillmar::testing::file_name_attribute(data_record, u"a.txt"));
    quillmar::testing::target_file_record(attribute, record, cluster, record_size);
    quillmar::testing::LogPagesBuilder pages;
    // The skip counts from the builder's current position, which is why that offset is subtracted.
    // It leaves 6 + (40 + 16 + 66) = 128 bytes of the first page for the entry, too few to hold it
    // all.
    pages.skip(logfile_page_bytes - 6 - (40 + 16 + 66) - pages.next_offset_in_page());
    pages.append(quillmar::testing::log_record_bytes(entry));
    pages.append(quillmar::testing::log_record_bytes(attribute));
    // Two pages prove that the entry crossed the boundary; had both records fitted on the first
    // page, the split name would go untested.
    ASSERT_EQ(pages.bytes().size(), 2 * logfile_page_bytes);

    struct Row {
        const char* name;
        bool record_zeroed;
        const char* logfile_count;
    };
    const Row rows[] = {
        { "the record is gone: the log finds the file", true, " LogFile=1 " },
        { "the $MFT phases find the file first", false, " LogFile=0 " },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const quillmar::testing::TempDir folder;
        const std::optional<std::streamoff> zeroed
            = row.record_zeroed ? std::optional(target.at("record_offset").get<std::streamoff>()) : std::nullopt;
        std::string const image = copy_image(folder, zeroed);
        ASSERT_NO_FATAL_FAILURE(
            write_logfile(image, m_journal.at("logfile_page_offset").get<std::uint64_t>(), pages.bytes()));
        const FolderScanOutput output = folder_scan(image);
        ASSERT_TRUE(output.note.has_value());
        EXPECT_THAT(*output.note, HasSubstr(row.logfile_count));
        std::vector<std::uint64_t> records_of_path;
        for (const DeletedEntry& found : output.items) {
            if (found.path == path)
                records_of_path.push_back(found.frn);
        }
        // Two log records name the file and, in the second row, the $MFT phases find it too, yet
        // its record must be listed once.
        EXPECT_THAT(records_of_path, ::testing::ElementsAre(record));
    }
}

TEST_F(JournalImage, ALoggedNameNeverTakesTheBytesOfAnotherFile)
{
    const quillmar::testing::FixtureFile* data = m_fixture.find("\\Data");
    const quillmar::testing::FixtureFile* readme = m_fixture.find("\\Data\\readme.txt");
    const quillmar::testing::FixtureFile* many_file = m_fixture.find("\\Many\\file0001.txt");
    const quillmar::testing::FixtureFile* old = m_fixture.find("\\Data\\Old");
    ASSERT_TRUE(data != nullptr && readme != nullptr && many_file != nullptr && old != nullptr);
    // The rows depend on these states: readme.txt is live with a known hash to compare against,
    // file0001.txt is deleted so its record has been used and freed, and Old is a deleted folder.
    ASSERT_TRUE(!readme->deleted && readme->sha256 && many_file->deleted && old->deleted && old->folder);
    std::uint64_t const data_record = std::stoull(data->inode);
    const auto volume = environment_of(m_fixture.image_path).open_volume('E');
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    std::uint64_t const cluster = volume->mft->source().geometry.bytes_per_cluster;
    std::uint32_t const record_size = volume->mft->record_size();
    // A file reference to record as it was when the record's sequence number stood delta below today's.
    const auto reference = [&](const quillmar::testing::FixtureFile& file, int delta) {
        std::uint64_t const record = std::stoull(file.inode);
        const auto bytes = volume->mft->read_record(record);
        EXPECT_TRUE(bytes.has_value());
        // The cast wraps within 16 bits, as the field in the reference does: number 1 with delta 2
        // gives 65535. EXPECT_TRUE above does not return, so value_or supplies an empty record to
        // go on with.
        std::uint64_t const sequence
            = static_cast<std::uint16_t>(record_sequence_number(bytes.value_or(RecordBytes {})) - delta);
        return record | sequence << 48;
    };

    struct Row {
        const char* name;
        std::uint64_t file_reference;
        std::u16string logged_name;
        std::uint32_t flags;
        const char* path;
        std::vector<bool> listed_as_folder; ///< one per item that carries the record
    };
    // NTFS raises the sequence number when a record is freed. Delta 0 is therefore the live file's
    // current reference, delta 1 is Old before its own deletion, and delta 2 goes back over two
    // deletions.
    const Row rows[] = {
        // Windows would write this when notes.txt was deleted, or renamed to readme.txt.
        { "the record of a live file", reference(*readme, 0), u"notes.txt", 0, "E:\\Data\\notes.txt", {} },
        // \Many\file0001.txt took the record after the logged file was deleted, and was deleted in turn.
        { "a record another file has used since", reference(*many_file, 2), u"earlier.txt", 0, "E:\\Data\\earlier.txt",
            {} },
        { "a folder's name", reference(*old, 1), u"Old", quillmar::testing::directory_name_flags, "E:\\Data\\Old",
            { true } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        quillmar::testing::LogRecordSpec entry = quillmar::testing::logged_deletion(13, 12,
            quillmar::testing::index_entry_redo(
                row.file_reference, data_record | (1ull << 48), row.logged_name, 1, row.flags));
        quillmar::testing::target_file_record(entry, data_record, cluster, record_size);
        quillmar::testing::LogPagesBuilder pages;
        pages.append(quillmar::testing::log_record_bytes(entry));
        const quillmar::testing::TempDir folder;
        std::string const image = copy_image(folder, std::nullopt);
        ASSERT_NO_FATAL_FAILURE(
            write_logfile(image, m_journal.at("logfile_page_offset").get<std::uint64_t>(), pages.bytes()));
        const FolderScanOutput output = folder_scan(image);

        // Comparing this list checks count and kind together: {} means no item carries the record,
        // { true } means exactly one does and it is a folder.
        std::vector<bool> listed_as_folder;
        for (const DeletedEntry& found : output.items) {
            if (found.frn == frn_of(row.file_reference)) {
                EXPECT_EQ(found.path, row.path);
                listed_as_folder.push_back(found.is_folder);
            }
            // No item, whatever its name, exports the live file's bytes.
            if (found.is_folder)
                continue;
            // A failed export is accepted here; if one succeeds, its bytes must not have the hash
            // of readme.txt. The record number in the name keeps the exports of different records
            // apart.
            std::string const exported = folder.path() + "/export-" + std::to_string(found.frn);
            if (export_ntfs_from_device(image, found.frn, exported)) {
                EXPECT_NE(quillmar::testing::file_sha256(exported), *readme->sha256) << found.path;
            }
        }
        EXPECT_EQ(listed_as_folder, row.listed_as_folder);
    }
}

} // namespace
} // namespace quillmar::ntfs
