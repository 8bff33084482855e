// The engine against The Sleuth Kit on the ntfs test image, registered as E: and read unmounted through the drive
// table: every deleted file `fls -r -d` lists is found by the $MFT scans with the same record number, name and
// parent, and exports to exactly the bytes `icat` gives; a folder scan finds what the volume scan finds below its
// live folders and never a record in use. The NTFS partition of the whole-disk image (G:) is also exported through
// the physical drive when its volume cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/sha256.h"
#include "core/windows_path.h"
#include "ipc/messages.h"
#include "ipc/volume_opener.h"
#include "ntfs/deleted_scans.h"
#include "ntfs/export_entry.h"
#include "ntfs/export_local.h"
#include "ntfs/file_record.h"
#include "ntfs/mft_scan.h"
#include "ntfs/record_names.h"
#include "platform/raw_device.h"
#include "support/fixture_drives.h"
#include "support/recording_progress.h"
#include "support/result_matchers.h"
#include "support/service_link_scope.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::shell_output;

using quillmar::testing::IsOk;

struct FlsEntry {
    char type { 'r' };
    std::uint64_t record { 0 };
    std::string path; // "Data/Old/letter.txt"
};

// Lines look like "-/r * 68-128-2:<TAB>Data/Sub/b.bin" (deleted) or "r/r 66-128-2:<TAB>Data/readme.txt".
std::vector<FlsEntry> parse_fls(const std::string& text)
{
    std::regex const line(R"(^\S/(\S) (?:\* )?(\d+)(?:-\d+-\d+)?(?:\(realloc\))?:\t(.*)$)");
    std::vector<FlsEntry> entries;
    std::istringstream lines(text);
    std::string current;
    while (std::getline(lines, current)) {
        std::smatch match;
        if (std::regex_match(current, match, line) && !match[3].str().starts_with("$OrphanFiles"))
            entries.push_back({ match[1].str()[0], std::stoull(match[2].str()), match[3].str() });
    }
    return entries;
}

std::string sha256_of(const std::vector<std::uint8_t>& bytes)
{
    return core::sha256_hex(core::Bytes(bytes));
}

class NtfsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto drives = quillmar::testing::FixtureDrives::install();
        if (!drives) {
            s_skip = drives.error().message;
            return;
        }
        s_drives = drives->release();
        const std::string image = s_drives->ntfs.image_path;
        s_deleted = parse_fls(shell_output("fls -r -d -p '" + image + "'").text);
        for (const FlsEntry& entry : parse_fls(shell_output("fls -r -p '" + image + "'").text)) {
            if (entry.type == 'd')
                s_directories[entry.path] = entry.record;
        }
    }

    static void TearDownTestSuite()
    {
        delete s_drives;
        s_drives = nullptr;
    }

    void SetUp() override
    {
        if (s_drives == nullptr)
            GTEST_SKIP() << s_skip;
    }

    static std::uint64_t parent_record(const std::string& path)
    {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos)
            return 5;
        const auto found = s_directories.find(path.substr(0, slash));
        return found == s_directories.end() ? 0 : found->second;
    }

    static inline quillmar::testing::FixtureDrives* s_drives = nullptr;
    static inline std::string s_skip;
    static inline std::vector<FlsEntry> s_deleted;
    static inline std::map<std::string, std::uint64_t> s_directories;
};

TEST_F(NtfsFixture, ScansFindEveryDeletedFileFlsListsWithItsRecordNameAndParent)
{
    ASSERT_GE(s_deleted.size(), 10u);
    const auto volume = ipc::open_volume("\\\\.\\E:");
    ASSERT_THAT(volume, IsOk());
    const auto data = ntfs_volume_data(volume->reader());
    ASSERT_THAT(data, IsOk());
    const auto mft = MftReader::open(RawMftSource { &volume->reader(), geometry_of(*data), 0 });
    ASSERT_THAT(mft, IsOk());
    // The directory map the phased scan builds: every directory record, live or deleted, with its name and parent.
    FrnSet scope { 5 };
    DirectoryMap directories;
    for (std::uint64_t n = 0; n < mft->record_count(); ++n) {
        const auto record = mft->read_record(n);
        if (!record || (record_flags(*record) & record_flag_directory) == 0 || n == 5)
            continue;
        const auto names = read_file_name_attrs(*record);
        if (names.empty())
            continue;
        directories[n] = { names.front().parent, names.front().name };
        scope.insert(n);
    }
    MftScanArgs args;
    args.context.volume_letter = 'E';
    args.context.scope_path = "E:\\";
    args.context.scope_frn = 5;
    args.context.scope_set = &scope;
    args.context.directories = &directories;
    args.piece_records = 16;
    // The relaxed noise mode: the strict one drops ".bin" names as build output, and the image holds several.
    args.noise_mode = true;
    args.deadline = { std::chrono::steady_clock::now(), std::chrono::hours(1), {} };

    MftScanStats page_stats;
    quillmar::testing::NullProgress quiet;
    const auto paged = mft_page_scan(*mft, args, page_stats, quiet);
    MftScanStats chunk_stats;
    const auto chunked = parallel_mft_chunk_scan(*volume, *mft, args, 4, chunk_stats);
    ASSERT_THAT(chunked, IsOk());
    EXPECT_EQ(page_stats.failed, 0u);
    EXPECT_EQ(chunk_stats.scanned, page_stats.scanned);
    for (const auto* found : { &paged, &*chunked }) {
        std::map<std::uint64_t, const DeletedEntry*> by_record;
        for (const DeletedEntry& entry : *found)
            by_record.emplace(entry.frn, &entry);
        for (const FlsEntry& expected : s_deleted) {
            if (expected.type != 'r')
                continue;
            SCOPED_TRACE(expected.path);
            const auto hit = by_record.find(expected.record);
            ASSERT_NE(hit, by_record.end());
            std::string windows_path = "E:\\" + expected.path;
            std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
            EXPECT_EQ(hit->second->path, windows_path);
            EXPECT_EQ(core::path_file_name(hit->second->path), core::path_file_name(windows_path));
            EXPECT_EQ(frn_of(hit->second->parent_frn), parent_record(expected.path));
        }
    }
}

FolderScanOutput quick_scan(bool volume, const std::string& path)
{
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    const NtfsScanEnvironment environment;
    NtfsScanMessage message = volume ? scan_volume_deleted(path, std::chrono::hours(1), false, sender, environment)
                                     : scan_folder_deleted(path, std::chrono::hours(1), false, sender, environment);
    return std::get<FolderScanOutput>(std::move(message));
}

// The live \Many folder holds empty files, every second one deleted: a record in use with an empty name is a live
// file however the scan reaches it, the volume root included.
TEST_F(NtfsFixture, FolderScansFindWhatTheVolumeScanFindsInLiveFoldersAndNoRecordInUse)
{
    const auto volume = ipc::open_volume("\\\\.\\E:");
    ASSERT_THAT(volume, IsOk());
    const auto data = ntfs_volume_data(volume->reader());
    ASSERT_THAT(data, IsOk());
    const auto mft = MftReader::open(RawMftSource { &volume->reader(), geometry_of(*data), 0 });
    ASSERT_THAT(mft, IsOk());
    const auto in_use = [&](std::uint64_t record) {
        const auto bytes = mft->read_record(frn_of(record));
        return bytes && (record_flags(*bytes) & record_flag_in_use) != 0;
    };
    const FolderScanOutput whole = quick_scan(true, "E:\\");

    struct Row {
        const char* folder;
        std::size_t expected_items;
    };
    // The manifest's deleted files in live folders, less the ".bin" names the quick noise filter drops.
    const Row rows[] = { { "E:\\", 1001 }, { "E:\\Many", 1000 }, { "E:\\Data", 1 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        const FolderScanOutput folder = quick_scan(false, row.folder);
        std::set<std::pair<std::uint64_t, std::string>> found;
        for (const DeletedEntry& item : folder.items) {
            EXPECT_FALSE(in_use(item.frn)) << item.path;
            found.emplace(item.frn, item.path);
        }
        for (const DeletedEntry& item : whole.items) {
            if (in_use(item.parent_frn) && core::path_starts_with(item.path, row.folder)) {
                EXPECT_TRUE(found.contains({ item.frn, item.path })) << item.path;
            }
        }
        EXPECT_EQ(folder.items.size(), row.expected_items);
    }
}

TEST_F(NtfsFixture, ExportsTheBytesIcatGivesForEachKindOfFile)
{
    quillmar::testing::TempDir out;
    const std::string image = s_drives->ntfs.image_path;
    // Resident, non-resident, over 4 MiB, fragmented and sparse, as the manifest says.
    for (const char* path : { "\\Data\\a.txt", "\\Data\\Sub\\b.bin", "\\Data\\large.bin", "\\Data\\fragmented.bin",
             "\\Sparse\\sparse.bin", "\\Data\\Old\\scan.png" }) {
        SCOPED_TRACE(path);
        const quillmar::testing::FixtureFile* file = s_drives->ntfs.find(path);
        ASSERT_NE(file, nullptr);
        std::string const destination = out.path() + "/export/" + file->inode;
        ASSERT_THAT(export_ntfs_local('e', std::stoull(file->inode), destination), IsOk());
        const std::vector<std::uint8_t> exported = out.read_file("export/" + file->inode);
        std::string const reference = shell_output("icat '" + image + "' " + file->inode).text;
        EXPECT_TRUE(std::string(exported.begin(), exported.end()) == reference);
        ASSERT_TRUE(file->sha256.has_value());
        EXPECT_EQ(sha256_of(exported), *file->sha256);
    }
    // The descriptor form writes where the caller opened.
    const int descriptor = ::open((out.path() + "/into").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_THAT(export_ntfs_local_into('E', 68, descriptor), IsOk());
    ::close(descriptor);
    EXPECT_EQ(sha256_of(out.read_file("into")), *s_drives->ntfs.find("\\Data\\Sub\\b.bin")->sha256);
}

TEST_F(NtfsFixture, ExportsThroughThePhysicalDriveWhenTheVolumeCannotBeRead)
{
    quillmar::testing::TempDir out;
    std::vector<std::string> opened;
    // The volume opens but every read is refused, as a volume whose raw reads are denied.
    class RefusingReader final : public platform::RandomAccessReader {
    public:
        core::Result<std::size_t> read_at(std::uint64_t, std::span<std::uint8_t>) override
        {
            return core::fail(core::ErrorCode::AccessDenied, "read refused");
        }
        std::uint64_t size_bytes() const override { return 18874368; }
    };
    const ipc::VolumeOpener opener([&](const platform::DeviceAddress& address) -> core::Result<ipc::VolumeReader> {
        opened.push_back(address.device_text);
        if (address.device_text == "\\\\.\\G:")
            return ipc::VolumeReader(std::make_unique<RefusingReader>());
        auto handle = TRY(platform::open_device_read_only(address.target));
        return std::make_unique<platform::FileHandle>(std::move(handle));
    });
    const auto source = open_ntfs_export_source('g', opener);
    ASSERT_THAT(source, IsOk());
    EXPECT_EQ(source->base_offset, s_drives->disk.partitions.at(1).offset);
    EXPECT_EQ(opened, (std::vector<std::string> { "\\\\.\\G:", "\\\\.\\PhysicalDrive1" }));
    for (const char* path : { "\\Work\\gone.txt", "\\Work\\gone.bin", "\\picture.png" }) {
        SCOPED_TRACE(path);
        const quillmar::testing::FixtureFile* file = s_drives->disk.find(path, 2);
        ASSERT_NE(file, nullptr);
        std::string const destination = out.path() + "/" + file->inode;
        ASSERT_THAT(export_ntfs_local('G', std::stoull(file->inode), destination, opener), IsOk());
        EXPECT_EQ(sha256_of(out.read_file(file->inode)), *file->sha256);
    }
}

TEST_F(NtfsFixture, PhysicalRouteErrorsAreReturned)
{
    // A letter the table lacks: the volume route fails and so does the disk extent.
    EXPECT_THAT(open_ntfs_export_source('Q'), quillmar::testing::IsError(core::ErrorCode::Io));
}

TEST_F(NtfsFixture, DefaultExportAsksTheServiceWhenNotElevatedAndFallsBackToTheVolume)
{
    quillmar::testing::ServiceLinkScope link;
    const ipc::ExportRoute route; // the program's route
    const std::string served = link.folder() + "/out/served.txt";
    ASSERT_THAT(export_ntfs_deleted_file('e', 65, served, route), IsOk());
    ASSERT_FALSE(link.server().requests().empty());
    EXPECT_EQ(link.server().requests().back(), ipc::IpcRequest(ipc::ExportNtfsFrnRequest { "E", 65, served }));

    link.server().set_handler([&](const ipc::IpcRequest& request) {
        if (std::holds_alternative<ipc::ExportNtfsFrnRequest>(request))
            return quillmar::testing::TestServiceReply::err("EXPORT", "refused");
        return link.server().service_reply(request);
    });
    quillmar::testing::TempDir out;
    ASSERT_THAT(export_ntfs_deleted_file('e', 65, out.path() + "/local.txt", route), IsOk());
    EXPECT_EQ(sha256_of(out.read_file("local.txt")), *s_drives->ntfs.find("\\Data\\a.txt")->sha256);
}

} // namespace
} // namespace quillmar::ntfs
