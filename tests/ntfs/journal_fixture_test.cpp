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
#include "ntfs/usn_journal_volume.h"
#include "ntfs/usn_pass.h"
#include "scan_test_volume.h"
#include "support/fake_usn_journal.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

constexpr auto long_budget = std::chrono::seconds(600);

std::vector<std::uint8_t> from_hex(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return bytes;
}

class JournalImage : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        environment.device_path_of = [image](char) { return image; };
        return environment;
    }

    FolderScanOutput folder_scan(const std::string& image) const
    {
        auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
        receiver.close();
        return std::get<FolderScanOutput>(
            scan_folder_deleted("E:\\Data", long_budget, false, sender, environment_of(image)));
    }

    quillmar::testing::Fixture m_fixture;
    nlohmann::json m_journal;
};

TEST_F(JournalImage, TheJournalReadsBackByteForByte)
{
    const NtfsScanEnvironment environment = environment_of(m_fixture.image_path);
    const auto volume = environment.open_volume('E');
    ASSERT_TRUE(volume.has_value()) << volume.error().message;
    VolumeUsnJournal journal = VolumeUsnJournal::open(*volume->mft, [&] { return environment.live_view(*volume); });
    const auto data = journal.query_journal();
    ASSERT_TRUE(data.has_value()) << journal.missing_reason()->message;
    EXPECT_EQ(data->usn_journal_id, m_journal.at("journal_id").get<std::uint64_t>());
    EXPECT_EQ(data->first_usn, m_journal.at("first_usn").get<std::int64_t>());
    EXPECT_EQ(data->next_usn, m_journal.at("next_usn").get<std::int64_t>());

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
    const FrnSet scope_frns = scope->dir_frns.lookup();
    const UsnOutcome outcome = query_usn_deletions(*volume,
        UsnPassContext { "E:\\Data", id->file_ref, id->frn, &scope_frns, &scope->dir_map, false }, environment);
    EXPECT_EQ(usn_outcome_text(outcome), "USN found 2 deletion records");
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const DeletedEntry& entry : outcome.entries)
        found.emplace_back(entry.frn, entry.path);
    std::vector<std::pair<std::uint64_t, std::string>> expected;
    for (const nlohmann::json& deleted : m_journal.at("deleted"))
        expected.emplace_back(deleted.at("record").get<std::uint64_t>(), "E:" + deleted.at("path").get<std::string>());
    EXPECT_THAT(found, ::testing::UnorderedElementsAreArray(expected));

    const FolderScanOutput output = folder_scan(m_fixture.image_path);
    EXPECT_EQ(output.text, "USN found 2 deletion records");
}

TEST_F(JournalImage, AFileWhoseRecordIsGoneIsFoundThroughTheLogFile)
{
    const nlohmann::json& target = m_journal.at("logfile_target");
    std::string const path = "E:" + target.at("path").get<std::string>();
    const quillmar::testing::TempDir copy_dir;
    std::string const copy = copy_dir.path() + "/zeroed.img";
    std::filesystem::copy_file(m_fixture.image_path, copy);
    {
        std::fstream image(copy, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(target.at("record_offset").get<std::streamoff>());
        const std::vector<char> zeros(1024, 0);
        image.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    const FolderScanOutput output = folder_scan(copy);
    std::vector<std::pair<std::uint64_t, std::string>> found;
    for (const DeletedEntry& entry : output.items)
        found.emplace_back(entry.frn, entry.path);
    EXPECT_THAT(found, Contains(std::pair { target.at("record").get<std::uint64_t>(), path }));
    ASSERT_TRUE(output.note.has_value());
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

} // namespace
} // namespace quillmar::ntfs
