/*
 * Checks the folder and volume scans from start to finish, and the MFT phases beneath them,
 * against a small prepared NTFS volume. An NtfsScanEnvironment supplies the device path and the
 * clock, so that a test can point a drive letter at an image, count openings, throw or make time
 * pass. A scan sends progress texts through a channel; the thread functions also send the result
 * there, while the direct calls return it. The tests compare texts, order and entries, including
 * those of scans that stop early, run out of time or lose their receiver.
 */
#include "ntfs/deleted_scans.h"

#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/windows_path.h"
#include "ntfs/directory_scope.h"
#include "ntfs/noise_filter.h"
#include "ntfs/phase_driver.h"
#include "platform/drive_table.h"
#include "scan_test_volume.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"

namespace quillmar::ntfs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScanTestVolume;
using ::testing::StartsWith;

// Long enough that no scan here reaches its time limit.
constexpr auto long_budget = std::chrono::hours(1);

// Keeps the order of the items, so a comparison with the result also checks how the scan sorted
// them.
std::vector<std::pair<std::uint64_t, std::string>> records_and_paths(const std::vector<DeletedEntry>& items)
{
    std::vector<std::pair<std::uint64_t, std::string>> result;
    for (const DeletedEntry& item : items)
        result.emplace_back(item.frn, item.path);
    return result;
}

// Runs a scan on a worker thread and gathers its messages. The sender moves into the worker, so
// the channel can end when the scan does; the drain comes before the join because it reads while
// the scan is still sending.
testing::ReceivedMessages run_on_thread(
    bool volume, std::string path, std::chrono::nanoseconds budget, bool thorough, NtfsScanEnvironment environment)
{
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    std::thread worker(volume ? run_volume_scan_thread : run_folder_scan_thread, std::move(sender), std::move(path),
        budget, thorough, std::move(environment));
    testing::ReceivedMessages received = testing::drain(receiver);
    worker.join();
    return received;
}

// std::get throws if the message is a progress text and not a result, which fails the calling
// test.
FolderScanOutput output_of(const NtfsScanMessage& message)
{
    return std::get<FolderScanOutput>(message);
}

TEST(FolderScan, FindsTheDeletedFilesBelowTheFolderAndEndsWithOneResult)
{
    const ScanTestVolume volume;
    for (bool thorough : { false, true }) {
        SCOPED_TRACE(thorough ? "thorough" : "quick");
        const auto received = run_on_thread(false, "E:\\Data", long_budget, thorough, volume.environment());
        ASSERT_EQ(received.finals.size(), 1u);
        EXPECT_EQ(received.final_after, received.progress.size());
        ASSERT_GE(received.progress.size(), 5u);
        // Only the first five messages are compared, since they are the same for quick and
        // thorough scans; what follows is left open.
        EXPECT_THAT(std::vector<std::string>(received.progress.begin(), received.progress.begin() + 5),
            ElementsAre("Locating directory...", "Building directory tree FRN scope...",
                "Directory FRN=64, scope 2 folders, querying USN...", "USN enumeration failed",
                "MFT phased scan (index \u2192 FRN proximity \u2192 USN \u2192 pagination)..."));
        const FolderScanOutput& output = received.finals.front();
        // The volume has no change journal: the query fails, which the outcome text reports as a failure.
        EXPECT_EQ(output.text, "USN enumeration failed");
        ASSERT_TRUE(output.note.has_value());
        // The folder itself is record 64, as the progress text shows. The 2 in the note is in line
        // with the two folders of the scope, Data and Old.
        EXPECT_THAT(*output.note, StartsWith("MFT Audit: folder=E:\\Data FRN=2 "));
        EXPECT_THAT(*output.note, HasSubstr("Complete"));
        // The order is by byte value of the path, so the capital O of "Old" comes before the small
        // g of "gone". Both modes find inner.txt, because the scope of the folder scan includes
        // the deleted folder Old.
        EXPECT_THAT(records_and_paths(output.items),
            ElementsAre(std::pair<std::uint64_t, std::string> { ScanTestVolume::inner_frn, "E:\\Data\\Old\\inner.txt" },
                std::pair<std::uint64_t, std::string> { ScanTestVolume::gone_frn, "E:\\Data\\gone.txt" }));
        const DeletedEntry& gone = output.items[1];
        EXPECT_EQ(gone.time, std::optional<std::uint64_t>(0x01D0000000000000));
        EXPECT_EQ(gone.size, 4096u);
        EXPECT_EQ(gone.parent_frn, ScanTestVolume::data_frn);
    }
}

TEST(VolumeScan, QuickFindsFilesOfLiveFoldersAndThoroughAlsoThoseOfDeletedFolders)
{
    const ScanTestVolume volume;
    using Found = std::pair<std::uint64_t, std::string>;
    const Found inner { ScanTestVolume::inner_frn, "E:\\Data\\Old\\inner.txt" };
    const Found gone { ScanTestVolume::gone_frn, "E:\\Data\\gone.txt" };
    const Found outside { ScanTestVolume::outside_frn, "E:\\Other\\outside.txt" };
    struct Row {
        const char* name;
        std::string path;
        bool thorough;
        std::vector<Found> expected;
    };
    const Row rows[] = {
        { "quick", "E:", false, { gone, outside } },
        { "thorough", "e:\\Data\\anything", true, { inner, gone, outside } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto received = run_on_thread(true, row.path, long_budget, row.thorough, volume.environment());
        ASSERT_EQ(received.finals.size(), 1u);
        const FolderScanOutput& output = received.finals.front();
        EXPECT_EQ(records_and_paths(output.items), row.expected);
        ASSERT_TRUE(output.note.has_value());
        EXPECT_THAT(*output.note, StartsWith("MFT Audit: folder=E:\\ "));
        EXPECT_THAT(received.progress, ::testing::Contains("Opening volume (read-only)..."));
        EXPECT_THAT(received.progress, ::testing::Contains("Volume MFT phased scan (read-only)..."));
    }
}

// Calls the scan functions directly, without a thread, and reads the returned message. An early
// stop is still a normal result: a text, no items and no note.
TEST(DeletedScans, EarlyStopsCarryTheirTextAndNoNote)
{
    const ScanTestVolume volume;
    const NtfsScanEnvironment environment = volume.environment();
    struct Row {
        const char* name;
        bool volume_scan;
        std::string path;
        std::string text_prefix;
        bool progress_sent;
    };
    // The first two rows fail while the drive letter is taken from the path, before any progress
    // text is sent. The other two get as far as looking for the folder or opening the volume and
    // have announced that step.
    const Row rows[] = {
        { "folder without a letter", false, "Data\\x", "Cannot identify drive letter", false },
        { "volume without a letter", true, "relative\\path", "Cannot identify drive letter", false },
        { "missing folder", false, "E:\\Nope", "Cannot locate directory: ", true },
        { "volume that cannot be opened", true, "F:\\", "Cannot open volume: ", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
        const NtfsScanMessage message = row.volume_scan
            ? scan_volume_deleted(row.path, long_budget, false, sender, environment)
            : scan_folder_deleted(row.path, long_budget, false, sender, environment);
        const FolderScanOutput output = output_of(message);
        EXPECT_THAT(output.text, StartsWith(row.text_prefix));
        EXPECT_TRUE(output.items.empty());
        EXPECT_FALSE(output.note.has_value());
        core::ReceiveStatus status {};
        // try_receive does not wait, so an empty channel shows at once that no progress text was
        // sent.
        EXPECT_EQ(receiver.try_receive(status).has_value(), row.progress_sent);
    }
}

TEST(DeletedScans, EachScanOpensItsVolumeOnce)
{
    const ScanTestVolume volume;
    for (const bool volume_scan : { false, true }) {
        for (const bool thorough : { false, true }) {
            SCOPED_TRACE(fmt::format("{} {}", volume_scan ? "volume" : "folder", thorough ? "thorough" : "quick"));
            NtfsScanEnvironment environment = volume.environment();
            // The counter is shared because the closure is copied along with the environment; a
            // plain int captured by value would be counted up in a copy that the test never sees.
            auto opens = std::make_shared<int>(0);
            // The capture inner is initialised before the assignment takes place, so it holds the
            // previous function. Calling environment.device_path_of from inside the closure would
            // lead back to the closure itself.
            environment.device_path_of = [opens, inner = environment.device_path_of](char letter) {
                ++*opens;
                return inner(letter);
            };
            auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
            const FolderScanOutput output
                = output_of(volume_scan ? scan_volume_deleted("E:\\", long_budget, thorough, sender, environment)
                                        : scan_folder_deleted("E:\\Data", long_budget, thorough, sender, environment));
            // The note shows that the scan reached its MFT stage, so the single opening counted
            // below is not due to an early stop.
            EXPECT_TRUE(output.note.has_value());
            EXPECT_EQ(*opens, 1);
        }
    }
}

// Uses a FAT32 image, which opens without trouble but has no NTFS volume data. The text therefore
// differs from the "Cannot open volume" of a missing device. Without the fixture the test is
// skipped.
TEST(VolumeScan, NonNtfsVolumeStopsAtTheVolumeData)
{
    const auto fixture = quillmar::testing::load_fixture("fat32");
    if (!fixture)
        GTEST_SKIP() << fixture.error().message;
    NtfsScanEnvironment environment;
    std::string const image = fixture->image_path;
    environment.device_path_of = [image](char) { return image; };
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    const FolderScanOutput output = output_of(scan_volume_deleted("E:\\", long_budget, false, sender, environment));
    EXPECT_THAT(output.text, StartsWith("Volume info failed: "));
    EXPECT_FALSE(output.note.has_value());
}

// With no time left the scans still query the journal, and the failure of that query stays as the
// text. The note belongs to the MFT stage, so its absence shows that the stage was skipped.
TEST(DeletedScans, SpentBudgetSkipsTheMftStage)
{
    const ScanTestVolume volume;
    for (bool volume_scan : { false, true }) {
        SCOPED_TRACE(volume_scan ? "volume" : "folder");
        auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
        const NtfsScanMessage message = volume_scan
            ? scan_volume_deleted("E:\\", std::chrono::nanoseconds::zero(), false, sender, volume.environment())
            : scan_folder_deleted("E:\\Data", std::chrono::nanoseconds::zero(), false, sender, volume.environment());
        const FolderScanOutput output = output_of(message);
        EXPECT_EQ(output.text, "USN enumeration failed");
        EXPECT_FALSE(output.note.has_value());
        EXPECT_TRUE(output.items.empty());
    }
}

// Calls run_mft_phases directly, below the scans that would skip it for a spent budget. It then
// returns a valid result with the time limit text, no items and no scanned records.
TEST(PhaseDriver, ZeroBudgetRunsNoPhaseAndLeavesTheIndexText)
{
    const ScanTestVolume volume;
    const NtfsScanEnvironment environment = volume.environment();
    auto opened = environment.open_volume('E');
    ASSERT_TRUE(opened.has_value());
    const auto scope = build_dir_frn_map("E:\\Data", *opened, environment);
    ASSERT_TRUE(scope.has_value());
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    // The lower-case drive letter is accepted as well.
    const auto result = run_mft_phases(
        *scope, 'e', std::chrono::nanoseconds::zero(), nullptr, mft_options_folder(true), sender, environment);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stats.text, "Time limit reached (index phase)");
    EXPECT_TRUE(result->items.empty());
    EXPECT_EQ(result->stats.scan.total, 0u);
    // The sender lives in this scope, so it has to be closed before drain can see the end of the
    // messages.
    sender.close();
    const auto received = testing::drain(receiver);
    ASSERT_FALSE(received.progress.empty());
    EXPECT_EQ(received.progress.front(), "Strict directory FRN: 2 folders, parent FRN matches parent_match_frns");
}

TEST(PhaseDriver, VicinityOfALowFolderStartsAtRecordZero)
{
    const ScanTestVolume volume;
    const NtfsScanEnvironment environment = volume.environment();
    auto opened = environment.open_volume('E');
    ASSERT_TRUE(opened.has_value());
    const auto scope = build_dir_frn_map("E:\\Data", *opened, environment);
    ASSERT_TRUE(scope.has_value());
    MftScanOptions options = mft_options_folder(false);
    // Switches off the paged phase, which the audit line confirms with block0/0 and thread0. The
    // text is still "Complete".
    options.paged = 0;
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    const auto result = run_mft_phases(*scope, 'E', long_budget, nullptr, options, sender, environment);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stats.text, "Complete");
    EXPECT_THAT(audit_line(result->stats), HasSubstr(" block0/0 thread0 "));
    sender.close();
    // The folder is record 64 and the upper end 8256 lies 8192 records above it. The same distance
    // downwards would go below zero, which would wrap around in an unsigned number, so the range
    // starts at 0.
    EXPECT_THAT(testing::drain(receiver).progress,
        ::testing::Contains(
            "Phase 1a Directory vicinity FRN 0..8256 (includes recently deleted IN_USE, MFT confirmed)"));
}

TEST(DeletedScans, DroppedReceiverDoesNotStopTheScan)
{
    const ScanTestVolume volume;
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    // Closed before the scan starts, so no progress text finds a reader. The returned result must
    // still hold both deleted files.
    receiver.close();
    const NtfsScanMessage message = scan_folder_deleted("E:\\Data", long_budget, true, sender, volume.environment());
    EXPECT_EQ(output_of(message).items.size(), 2u);
    // The thread function also sends its result into the closed channel. It runs on the test's own
    // thread here, and the test passes if it simply returns.
    run_folder_scan_thread(std::move(sender), "E:\\Data", long_budget, false, volume.environment());
}

TEST(DeletedScans, ScanThatThrowsEndsWithoutAFinalMessage)
{
    NtfsScanEnvironment environment;
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which does not fit a function returning a string.
    environment.device_path_of = [](char) -> std::string { throw std::runtime_error("device table unreadable"); };
    for (bool volume_scan : { false, true }) {
        SCOPED_TRACE(volume_scan ? "volume" : "folder");
        // An exception that left the thread function would end the whole test program through
        // std::terminate. It has to be caught inside, so the receiver sees the channel end without
        // a final message, after the progress texts sent before the volume was opened.
        const auto received = run_on_thread(volume_scan, "E:\\Data", long_budget, false, environment);
        EXPECT_TRUE(received.finals.empty());
        EXPECT_FALSE(received.progress.empty());
    }
}

// Quick budgets are held between 8 and 20 seconds: 3 becomes 8, 12 stays and 60 becomes 20. The
// thorough scan gets 420 seconds even when it is given 3.
TEST(VolumeIndexBudget, ClampsQuickBudgetsAndGivesThoroughScans420Seconds)
{
    using std::chrono::seconds;
    EXPECT_EQ(volume_index_budget(seconds(3), false), seconds(8));
    EXPECT_EQ(volume_index_budget(seconds(12), false), seconds(12));
    EXPECT_EQ(volume_index_budget(seconds(60), false), seconds(20));
    EXPECT_EQ(volume_index_budget(seconds(3), true), seconds(420));
}

} // namespace
} // namespace quillmar::ntfs

namespace quillmar::ntfs {
namespace {

// Checks that the time limit follows the environment's clock and not real time, so the test
// reaches a limit of two seconds without waiting for it.
TEST(PhaseDriver, BudgetRunsOutOnTheInjectedClock)
{
    testing::ScanTestVolume const volume;
    NtfsScanEnvironment environment = volume.environment();
    auto opened = environment.open_volume('E');
    ASSERT_TRUE(opened.has_value());
    const auto scope = build_dir_frn_map("E:\\Data", *opened, environment);
    ASSERT_TRUE(scope.has_value());
    // Every reading of the clock is one second later than the one before.
    auto ticks = std::make_shared<int>(0);
    const auto base = std::chrono::steady_clock::now();
    // The readings are base, base + 1 s, base + 2 s and so on, so a budget of two seconds is used
    // up after a few of them. The clock is replaced only after the volume is opened and the scope
    // is built, which keeps those steps from using up ticks.
    environment.clock = [ticks, base] { return base + std::chrono::seconds((*ticks)++); };
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    const auto result
        = run_mft_phases(*scope, 'E', std::chrono::seconds(2), nullptr, mft_options_folder(false), sender, environment);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->stats.text, "Time limit reached (index phase)");
    // The elapsed time comes from the same clock, so it has to show the full two seconds although
    // hardly any real time has passed.
    EXPECT_GE(result->stats.elapsed_ms, 2000u);
    EXPECT_EQ(result->stats.scan.total, 0u);
}

} // namespace
} // namespace quillmar::ntfs

namespace quillmar::ntfs {
namespace {

// Leaves out the environment argument, so the scan falls back on the default one and has to find
// drive E through the drive table, which a JSON file points at the test image.
TEST(FolderScan, FindsTheVolumeThroughTheDriveTable)
{
    testing::ScanTestVolume const volume;
    quillmar::testing::TempDir dir;
    std::string const drives = dir.write_text(
        "drives.json", R"({"auto": false, "drives": [{"letter": "E", "device": ")" + volume.image_path() + R"("}]})");
    quillmar::testing::ScopedEnv env;
    // The variable must be set before the reload below, which is what makes the table pick up the
    // file.
    env.set("QUILLMAR_DRIVES", drives);
    platform::reload_drive_table();
    auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
    const auto message = scan_folder_deleted("E:\\Data", std::chrono::hours(1), false, sender);
    const auto& output = std::get<FolderScanOutput>(message);
    ASSERT_EQ(output.items.size(), 2u) << output.text;
    EXPECT_EQ(output.items[1].path, "E:\\Data\\gone.txt");
    platform::reload_drive_table();
}

} // namespace
} // namespace quillmar::ntfs

namespace quillmar::ntfs {
namespace {

// Compares a volume scan with the list of deleted files that comes with the fixture, and is
// skipped if the fixture cannot be loaded.
TEST(VolumeScan, FindsTheDeletedFilesOfTheNtfsFixture)
{
    const auto fixture = quillmar::testing::load_fixture("ntfs");
    if (!fixture)
        GTEST_SKIP() << fixture.error().message;
    // Paths of the deleted folders, needed below to tell which files the quick scan may miss.
    std::set<std::string> deleted_folders;
    for (const auto& file : fixture->files) {
        if (file.deleted && file.folder)
            deleted_folders.insert(file.path);
    }
    NtfsScanEnvironment environment;
    std::string const image = fixture->image_path;
    environment.device_path_of = [image](char) { return image; };
    for (bool thorough : { false, true }) {
        SCOPED_TRACE(thorough ? "thorough" : "quick");
        auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
        const auto output = std::get<FolderScanOutput>(
            scan_volume_deleted("E:", std::chrono::hours(1), thorough, sender, environment));
        std::set<std::pair<std::uint64_t, std::string>> found;
        for (const DeletedEntry& item : output.items)
            found.emplace(item.frn, item.path);
        for (const auto& file : fixture->files) {
            // Folders are no entries of a scan, and files of other partitions are not on the
            // volume that is read as E:.
            if (!file.deleted || file.folder || file.partition != 0)
                continue;
            SCOPED_TRACE(file.path);
            // A deleted parent folder excuses only the quick scan; the thorough scan has to find
            // the file anyway.
            const bool in_live_folder
                = !deleted_folders.contains(std::string(core::path_parent(file.path).value_or("")));
            // The quick scan's strict noise filter drops build output on purpose (".bin" among it).
            const bool quick_keeps = is_build_artifact_path(core::path_file_name(file.path), false);
            if (thorough || (in_live_folder && quick_keeps)) {
                // The fixture stores the record number as text. std::stoull reads its leading
                // digits, and the drive letter is put in front of the path to match the form the
                // scan reports.
                EXPECT_TRUE(found.contains({ std::stoull(file.inode), "E:" + file.path }));
            }
        }
    }
}

} // namespace
} // namespace quillmar::ntfs
