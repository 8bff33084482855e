/*
 * Starts fls through the runner functions, with the real tool on fixture images and with scripts
 * that record their arguments or fail in a chosen way. The tests cover three kinds of result:
 * complete listings compared with what the fixtures say is on the image, command lines and logs,
 * and listings that broke off. A folder or volume listing returns its entries with how it ended
 * and, for a cut, the reason; an error is returned only when nothing usable was printed. The last
 * tests check the text helpers that shape device names and addresses before they reach a command
 * line.
 */
#include "tools/fls_runners.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/text_files.h"
#include "tool_drives.h"
#include "tool_fakes.h"
#include "tools/child_registry.h"
#include "tools/tool_arguments.h"

namespace quillmar::tools {
namespace {

using namespace quillmar::testing;
using namespace testing_support;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::filesystem::path real_fls = "/usr/bin/fls";

// Returns the first match or null. The pointer leads into the vector, so it is valid only while
// the vector is neither changed nor destroyed.
const FlsEntry* find_inode(const std::vector<FlsEntry>& entries, const std::string& inode)
{
    for (const auto& entry : entries)
        if (entry.inode == inode)
            return &entry;
    return nullptr;
}

class FlsRunnersTest : public ::testing::Test {
protected:
    // Runs that were cancelled, killed or stopped at their deadline must take their child off the
    // registry as well.
    void TearDown() override { EXPECT_TRUE(tracked_child_ids().empty()); }

    /// A fake fls that writes each argument on a line of args.txt, then runs body.
    std::filesystem::path recording_fls(std::string_view body)
    {
        // The file is overwritten at each start, so after a listing with two runs it holds the
        // arguments of the second. printf is given a fixed format, so an argument such as "-n" is
        // written out and not taken as an option.
        return write_script(m_dir, "fake/fls",
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file() + "'\n" + std::string(body));
    }
    std::string args_file() const { return m_dir.path() + "/args.txt"; }

    ToolDrives m_drives;
    TempDir m_dir;
};

TEST_F(FlsRunnersTest, FatListingHoldsEveryDeletedFile)
{
    auto entries = fls_list_fat(real_fls, "\\\\.\\E:");
    ASSERT_THAT(entries, AppOk());
    int checked = 0;
    for (const auto& file : m_drives.fat32.files) {
        if (!file.deleted)
            continue;
        SCOPED_TRACE(file.path);
        // Matched by address, so that the path can then be checked as a result of its own.
        const FlsEntry* entry = find_inode(*entries, file.inode);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, fls_form(file));
        EXPECT_TRUE(entry->deleted);
        EXPECT_EQ(entry->is_dir, file.folder);
        EXPECT_TRUE(entry->modified.has_value());
        // Sizes are compared for files only; what a folder's size means depends on the file
        // system.
        if (!file.folder) {
            EXPECT_EQ(entry->size, file.size);
        }
        ++checked;
    }
    // Guards against a fixture without deleted files, with which the loop would check nothing and
    // still pass.
    EXPECT_GT(checked, 5);
}

TEST_F(FlsRunnersTest, PartitionOfDiskImageIsListedWithItsOffset)
{
    auto entries = fls_list_fat(real_fls, "\\\\.\\F:");
    ASSERT_THAT(entries, AppOk());
    for (const auto& file : m_drives.disk.files) {
        // F: is the first partition of the disk image, so files of the others must not be looked
        // for in this listing.
        if (file.partition != 1 || !file.deleted)
            continue;
        SCOPED_TRACE(file.path);
        const auto* entry = find_inode(*entries, file.inode);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, fls_form(file));
    }

    const auto fake = recording_fls("exit 0");
    ASSERT_THAT(fls_list_ntfs(fake, "\\\\.\\G:"), AppOk());
    // fls takes the offset in sectors of 512 bytes, while the fixture gives it in bytes. A start
    // at 1 MiB, for example, would be passed as 2048.
    const std::string start = std::to_string(m_drives.disk.partitions.at(1).offset / 512);
    EXPECT_THAT(
        read_lines(args_file()), ElementsAre("-f", "ntfs", "-r", "-p", "-d", "-o", start, m_drives.disk.image_path));
}

TEST_F(FlsRunnersTest, FullListingWritesItsLog)
{
    // The "work" folder does not exist yet, so the runner has to create it before it writes the
    // log.
    const std::string log = m_dir.path() + "/work/fls_index.txt";
    auto entries = run_fls_full_listing(real_fls.string(), m_drives.fat32.image_path, log);
    ASSERT_THAT(entries, AppOk());
    // The log holds the text as fls printed it, here without the leading slash that the parsed
    // path gets.
    EXPECT_THAT(read_text(log), HasSubstr("r/r * 454:\t_ELETED.BIN\n"));
    const auto* deleted = find_inode(*entries, "454");
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(deleted->path, "/_ELETED.BIN");
}

// On NTFS the body form lists each file-name attribute beside the file: the names are the listing's, one per file,
// each with the size of its data.
TEST_F(FlsRunnersTest, FullListingGivesEveryFileItsSize)
{
    for (const quillmar::testing::Fixture* fixture : { &m_drives.ntfs, &m_drives.fat32, &m_drives.exfat }) {
        SCOPED_TRACE(fixture->name);
        const std::string log = m_dir.path() + "/work/" + fixture->name + ".txt";
        auto entries = run_fls_full_listing(real_fls.string(), fixture->image_path, log);
        ASSERT_THAT(entries, AppOk());
        // The sizes come from output in body form, whose fields are separated by "|". That output
        // must not end up in the log, which is meant to hold the plain listing.
        EXPECT_THAT(read_text(log), ::testing::Not(HasSubstr("|")));
        for (const auto& file : fixture->files) {
            if (file.folder)
                continue;
            SCOPED_TRACE(file.path);
            const auto is_named = [&](const FlsEntry& entry) { return entry.path == fls_form(file); };
            // Exactly one, because the extra body lines that NTFS yields for a file must not turn
            // into additional entries.
            EXPECT_EQ(std::count_if(entries->begin(), entries->end(), is_named), 1);
            const auto entry = std::find_if(entries->begin(), entries->end(), is_named);
            // Stops the test before the iterator is used when the name was not found.
            ASSERT_NE(entry, entries->end());
            EXPECT_EQ(entry->size, file.size);
        }
    }
}

// Sizes come from a second run; when only that one fails, the names are still listed, without sizes.
TEST_F(FlsRunnersTest, FullListingWithoutBodyFormKeepsItsNames)
{
    // The argument list is padded with blanks so that " -m " matches only as a whole word. The run
    // with -m fails and the other one prints a single name.
    const auto fake = recording_fls("case \" $* \" in *' -m '*) exit 1;; esac\nprintf 'r/r * 7:\\tgone.txt\\n'");
    auto entries = run_fls_full_listing(fake.string(), m_drives.fat32.image_path, m_dir.path() + "/log.txt");
    ASSERT_THAT(entries, AppOk());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, "/gone.txt");
    EXPECT_EQ((*entries)[0].size, std::nullopt);
}

TEST_F(FlsRunnersTest, ExfatFolderListingWithTimesLogAndBase)
{
    const std::string log = m_dir.path() + "/logs/fls_E_exfat.log";
    // The device is passed with a small letter. The log line checked further down shows it with a
    // capital one, so the name is normalized before it is written.
    auto root = fls_list_exfat_dir(real_fls, "\\\\.\\x:", std::nullopt, true, 60s, log, std::nullopt);
    ASSERT_THAT(root, AppOk());
    EXPECT_EQ(root->end, FlsListingEnd::Whole);
    const auto* old = find_inode(root->entries, "413");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->path, "/Old");
    EXPECT_TRUE(old->is_dir && old->deleted);
    EXPECT_TRUE(old->modified.has_value());
    // The command line is logged with the device name, not with the image path that the tool is
    // really given.
    EXPECT_THAT(read_text(log), ::testing::StartsWith("# fls -f exfat -d -p \\\\.\\X:\nd/d * 413:\tOld\n"));

    // The base folder comes with blanks and slashes around it; the expected paths show that these
    // are trimmed before names are placed under it.
    auto inside = fls_list_exfat_dir(real_fls, "\\\\.\\X:", "413", true, 60s, log, " /Old/ ");
    ASSERT_THAT(inside, AppOk());
    for (const auto& file : m_drives.exfat.files) {
        // Keeps the direct children of the folder: the prefix is five characters long, so another
        // backslash from position 5 on means a deeper level, which this listing does not cover.
        if (!file.path.starts_with("\\Old\\") || file.path.find('\\', 5) != std::string::npos)
            continue;
        SCOPED_TRACE(file.path);
        const auto* entry = find_inode(inside->entries, file.inode);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, fls_form(file));
        EXPECT_TRUE(entry->modified.has_value());
        if (!file.folder) {
            EXPECT_EQ(entry->size, file.size);
        }
    }
    EXPECT_THAT(read_text(log), HasSubstr("# fls -f exfat -d -p \\\\.\\X: 413\n"));

    // Empty and "." segments are skipped and letter case is ignored when a folder is matched. The
    // returned path keeps the caller's spelling, hence "old/Sub" although the folder is called
    // Old.
    auto resolved = fls_resolve_dir_path(real_fls, "\\\\.\\X:", "old//./Sub/", 60s);
    ASSERT_THAT(resolved, AppOk());
    EXPECT_EQ(resolved->first, m_drives.exfat.find("\\Old\\Sub")->inode);
    EXPECT_EQ(resolved->second, "old/Sub");
    // The folders that hold deleted files are most often live ones.
    auto live = fls_resolve_dir_path(real_fls, "\\\\.\\X:", "Data", 60s);
    ASSERT_THAT(live, AppOk());
    EXPECT_EQ(live->first, m_drives.exfat.find("\\Data")->inode);
    // Nothing is left once "." and ".." are taken out, and an empty path is an error instead of
    // the root.
    EXPECT_THAT(fls_resolve_dir_path(real_fls, "\\\\.\\X:", "./..", 60s), AppErrorIs("fls: 空目录路径"));
    // The message counts the entries that were searched, so this check depends on the number of
    // items in the fixture's root.
    EXPECT_THAT(fls_resolve_dir_path(real_fls, "\\\\.\\X:", "Nowhere", 60s),
        AppErrorIs("fls: 未找到路径段 «Nowhere»（已列出 11 项）"));
    EXPECT_THAT(
        fls_resolve_dir_path(real_fls, "\\\\.\\X:", "Old/notes.txt", 60s), AppErrorIs("fls: «notes.txt» 不是目录"));
}

// A folder's listing ends as the volume's does: what fls printed before it exited with an error, was ended by a
// signal or ran out of time comes back as a cut listing with the reason; a run that printed nothing fails.
TEST_F(FlsRunnersTest, ExfatFolderListingThatFlsDidNotFinishIsCut)
{
    // The modified-time pass (-m) lists nothing.
    const std::string times = "case \"$*\" in *-m*) exit 0;; esac\n";
    const std::string two_names = "printf 'r/r * 5:\\ta.txt\\nr/r * 6:\\tb.txt\\n'\n";
    struct Row {
        const char* name;
        std::string body;
        std::chrono::milliseconds limit;
        std::string want_error; // empty: a listing
        FlsListingEnd want_end;
        std::string want_reason;
        std::size_t want_entries;
    };
    // Line breaks and runs of blanks in stderr are folded into single blanks for the reason, so
    // "bad", a line break and "cluster 9" become "bad cluster 9". Output of blanks alone counts as
    // nothing printed: the row fails with the stderr text instead of returning a cut listing. An
    // exit with code 0 and no output is a whole listing of an empty folder.
    const Row rows[] = {
        { "code 0 with a listing", two_names, 10000ms, "", FlsListingEnd::Whole, "", 2 },
        { "code 0 and nothing", "exit 0", 10000ms, "", FlsListingEnd::Whole, "", 0 },
        { "error exit after a listing", two_names + "printf 'tsk: bad\\n cluster 9\\n' >&2; exit 1", 10000ms, "",
            FlsListingEnd::Cut, "fls exited with code 1 (tsk: bad cluster 9)", 2 },
        { "signal after a listing", two_names + "kill -9 $$", 10000ms, "", FlsListingEnd::Cut,
            "fls was ended by signal 9", 2 },
        { "deadline after a listing", two_names + "sleep 100", 400ms, "", FlsListingEnd::Cut,
            "fls stopped at its time limit of 0.4 s", 2 },
        { "error exit and only blanks", "printf '  \\n'; printf ' broken image \\n' >&2; exit 1", 10000ms,
            "fls list dir failed: broken image", FlsListingEnd::Whole, "", 0 },
        { "deadline before anything", "sleep 100", 400ms, "fls timed out", FlsListingEnd::Whole, "", 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the arguments of the previous row, so that the check at the end of the loop
        // cannot read old ones.
        std::filesystem::remove(args_file());
        const auto fake = recording_fls(times + row.body);
        auto listing = fls_list_exfat_dir(fake, m_drives.exfat.image_path, "0", true, row.limit, std::nullopt, "Docs");
        if (!row.want_error.empty()) {
            EXPECT_THAT(listing, AppErrorIs(row.want_error));
            continue;
        }
        ASSERT_THAT(listing, AppOk());
        EXPECT_EQ(listing->end, row.want_end);
        EXPECT_EQ(listing->cut_reason, row.want_reason);
        ASSERT_EQ(listing->entries.size(), row.want_entries);
        if (row.want_entries > 0) {
            EXPECT_EQ(listing->entries[0].path, "/Docs/a.txt");
        }
        // The modified-time pass runs after every listing but one whose deadline took its time.
        const auto args = read_lines(args_file());
        // Finding -m here means that the time run was the last to start. The listing without
        // entries expects none, since there is nothing to look up times for.
        EXPECT_EQ(std::find(args.begin(), args.end(), "-m") != args.end(),
            row.want_entries > 0 && row.want_reason.find("time limit") == std::string::npos);
    }
    EXPECT_THAT(
        fls_list_exfat_dir(m_dir.path() + "/none", "\\\\.\\X:", std::nullopt, true, 10s, std::nullopt, std::nullopt),
        AppErrorIs("tool not found: fls not found at " + m_dir.path() + "/none"));

    // The folder a path walk looks for may lie in the part of a cut listing that fls never printed.
    const auto cut = recording_fls(times + "printf 'd/d 7:\\tOther\\n'; exit 1");
    EXPECT_THAT(fls_resolve_dir_path(cut, m_drives.exfat.image_path, "Wanted", 10s),
        AppErrorIs("fls: 未找到路径段 «Wanted»（已列出 1 项）: fls exited with code 1"));
}

TEST_F(FlsRunnersTest, OperandsAreNeverOptions)
{
    struct Row {
        const char* name;
        std::string device;
        std::optional<std::string> inode;
        bool runs;
        std::vector<std::string> want_tail; // the arguments after "-f exfat -d -p"
    };
    // A file whose name starts with a dash. The relative name must reach fls as a full path,
    // because fls would read "-x.img" as options.
    const std::string image_copy = m_dir.write_text("-x.img", "");
    // Address "0" stands for the root and is left off, but "00" is passed on as it is. Addresses
    // with a leading dash or a blank, unknown drive letters and blank devices are refused.
    const Row rows[] = {
        { "no inode", "\\\\.\\X:", std::nullopt, true, { m_drives.exfat.image_path } },
        { "inode 0 left out", "\\\\.\\X:", "0", true, { m_drives.exfat.image_path } },
        { "inode 00 kept", "\\\\.\\X:", "00", true, { m_drives.exfat.image_path, "00" } },
        { "NTFS address", "\\\\.\\X:", "0-128-1", true, { m_drives.exfat.image_path, "0-128-1" } },
        { "inode that is an option", "\\\\.\\X:", "-r", false, {} },
        { "inode with a word", "\\\\.\\X:", "5 -h", false, {} },
        { "relative image that looks like an option", "-x.img", "5", true, { image_copy, "5" } },
        { "unknown letter", "\\\\.\\Q:", "5", false, {} },
        { "empty device", "  ", "5", false, {} },
    };
    const auto previous = std::filesystem::current_path();
    // The relative name in the table resolves only from this folder, so the working directory is
    // switched for the loop and put back after it.
    std::filesystem::current_path(m_dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(args_file());
        // A script that prints nothing causes no second run, so the recorded arguments are those
        // of the listing itself.
        const auto fake = recording_fls("exit 0");
        auto entries = fls_list_exfat_dir(fake, row.device, row.inode, true, 10s, std::nullopt, std::nullopt);
        EXPECT_EQ(entries.has_value(), row.runs);
        // The file appears only if the script ran, which shows that a refusal happens before a
        // process is started.
        EXPECT_EQ(std::filesystem::exists(args_file()), row.runs);
        if (!row.runs)
            continue;
        auto args = read_lines(args_file());
        ASSERT_GE(args.size(), 4u);
        // Skips the fixed "-f exfat -d -p", so the row names only the operands that follow.
        EXPECT_EQ(std::vector<std::string>(args.begin() + 4, args.end()), row.want_tail);
    }
    std::filesystem::current_path(previous);
}

// One recursive run gives what listing every folder with its modified-time pass gave: the same deleted names at the
// same paths with the same addresses, times and sizes.
TEST_F(FlsRunnersTest, VolumeListingMatchesTheFolderListings)
{
    const std::string log = m_dir.path() + "/logs/fls_E_exfat.log";
    auto volume = fls_list_exfat_volume(real_fls, "\\\\.\\x:", 60s, log, {});
    ASSERT_THAT(volume, AppOk());
    EXPECT_EQ(volume->end, FlsListingEnd::Whole);

    // The root has no address and an empty path. The fixture's folders follow, deleted and live
    // ones alike, because deleted files can lie in both.
    std::vector<std::pair<std::optional<std::string>, std::string>> folders { { std::nullopt, "" } };
    for (const auto& file : m_drives.exfat.files) {
        if (file.folder)
            folders.emplace_back(file.inode, fls_form(file).substr(1));
    }
    std::vector<FlsEntry> by_folder;
    for (const auto& [inode, path] : folders) {
        // Listed without the deleted-only option, so live names come back too and are filtered out
        // below.
        auto listed = fls_list_exfat_dir(real_fls, "\\\\.\\X:", inode, false, 60s, std::nullopt,
            path.empty() ? std::nullopt : std::optional<std::string>(path));
        ASSERT_THAT(listed, AppOk());
        EXPECT_EQ(listed->end, FlsListingEnd::Whole);
        for (FlsEntry& entry : listed->entries) {
            if (entry.deleted)
                by_folder.push_back(std::move(entry));
        }
    }
    // The recursive run and the folder by folder runs deliver entries in different orders, so both
    // are sorted by path before they are compared.
    const auto by_path = [](const FlsEntry& a, const FlsEntry& b) { return a.path < b.path; };
    std::sort(by_folder.begin(), by_folder.end(), by_path);
    std::sort(volume->entries.begin(), volume->entries.end(), by_path);
    EXPECT_EQ(volume->entries, by_folder);
    // A fixed count, so that two listings that are both empty or both cut short cannot pass as
    // equal.
    EXPECT_EQ(volume->entries.size(), 12u);
    for (const FlsEntry& entry : volume->entries)
        EXPECT_TRUE(entry.modified.has_value()) << entry.path;

    EXPECT_THAT(read_text(log), HasSubstr("# fls -f exfat -r -d -m / \\\\.\\X:\n0|/Projects/"));
}

TEST_F(FlsRunnersTest, VolumeListingFailures)
{
    struct Row {
        const char* body;
        std::chrono::milliseconds limit;
        std::string want_error;
    };
    // Neither script prints an entry. The second prints a blank line before it hangs, and that
    // line must not turn the timeout into a cut listing.
    const Row rows[] = {
        { "printf ' broken image \\n' >&2; exit 1", 10000ms, "fls list dir failed: broken image" },
        { "printf '\\n'; sleep 100", 300ms, "fls timed out" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const auto fake = recording_fls(row.body);
        EXPECT_THAT(fls_list_exfat_volume(fake, "\\\\.\\X:", row.limit, std::nullopt, {}), AppErrorIs(row.want_error));
        // One recursive run in body form supplies names, times and sizes together, so no second
        // run follows that would overwrite these arguments.
        EXPECT_EQ(read_lines(args_file()),
            (std::vector<std::string> { "-f", "exfat", "-r", "-d", "-m", "/", m_drives.exfat.image_path }));
    }
    EXPECT_THAT(fls_list_exfat_volume(m_dir.path() + "/none", "\\\\.\\X:", 10s, std::nullopt, {}),
        AppErrorIs("tool not found: fls not found at " + m_dir.path() + "/none"));
}

// A listing that fls did not finish (still running at its deadline, or when its task is cancelled; exiting with an
// error or ended by a signal after some names) ends with what it parsed, says why, and leaves no process behind.
TEST_F(FlsRunnersTest, VolumeListingThatFlsDidNotFinishKeepsWhatItParsed)
{
    // Prints entries without end, so the runner has to keep reading and parsing while the tool
    // runs; waiting for the exit first would yield nothing. The first line is f1.bin, which the
    // checks below rely on.
    const std::string endless = "i=1\nwhile :; do printf '0|/f%d.bin (deleted)|%d|r/r|0|0|1|0|9|0|0\\n' $i $i; "
                                "i=$((i+1)); done";
    const std::string two_names = "printf '0|/f1.bin (deleted)|1|r/r|0|0|1|0|9|0|0\\n0|/f2.bin (deleted)|2|r/r|0|0|1|0|"
                                  "9|0|0\\n'\n";
    struct Row {
        const char* name;
        std::string body;
        std::chrono::milliseconds limit;
        bool cancels;
        FlsListingEnd want_end;
        std::string want_reason;
    };
    // A cut comes with its reason, while a cancel has none, as the caller asked for it. The "|" in
    // the error text must come through unchanged although it separates fields in the listing.
    const Row rows[] = {
        { "deadline", endless, 400ms, false, FlsListingEnd::Cut, "fls stopped at its time limit of 0.4 s" },
        { "cancel", endless, 20000ms, true, FlsListingEnd::Cancelled, "" },
        { "error exit", two_names + "printf 'tsk: \\n  cannot read | block 7\\n' >&2; exit 1", 20000ms, false,
            FlsListingEnd::Cut, "fls exited with code 1 (tsk: cannot read | block 7)" },
        { "signal", two_names + "kill -9 $$", 20000ms, false, FlsListingEnd::Cut, "fls was ended by signal 9" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string group_file = m_dir.path() + "/group-" + row.name;
        // The shell writes its own process id first, so that the test can later wait until that
        // process group is gone.
        const auto fake
            = write_script(m_dir, std::string("fls-") + row.name, "echo $$ > '" + group_file + "'\n" + row.body);
        int asked = 0;
        // The third call is the first to answer true. For rows that do not cancel, the counter is
        // not touched and the answer stays false.
        const CancelCheck cancel = [&] { return row.cancels && ++asked > 2; };
        auto listing = fls_list_exfat_volume(fake, "\\\\.\\X:", row.limit, std::nullopt, cancel);
        ASSERT_THAT(listing, AppOk());
        EXPECT_EQ(listing->end, row.want_end);
        EXPECT_EQ(listing->cut_reason, row.want_reason);
        ASSERT_FALSE(listing->entries.empty());
        EXPECT_EQ(listing->entries.front().path, "/f1.bin");
        EXPECT_EQ(listing->entries.front().modified, 9);
        EXPECT_EQ(listing->entries.front().size, 1u);
        EXPECT_TRUE(group_is_gone(wait_for_number_in(group_file)));
    }

    // A line that is not UTF-8 is read as the runners that read all output at once decode it.
    const auto fake = write_script(m_dir, "fls-bytes", "printf '0|/\\377.bin (deleted)|5|r/r|0|0|3|0|9|0|0\\n'");
    auto listing = fls_list_exfat_volume(fake, "\\\\.\\X:", 20s, std::nullopt, {});
    ASSERT_THAT(listing, AppOk());
    EXPECT_EQ(listing->end, FlsListingEnd::Whole);
    ASSERT_EQ(listing->entries.size(), 1u);
    EXPECT_EQ(listing->entries[0].name, "\uFFFD.bin");
}

TEST(FlsTexts, DevicePathsAndKeys)
{
    // Blanks, a repeated device prefix and extra colons are removed and the letter is capitalized.
    // Texts without the prefix, or with no single letter behind it, keep their form, as "e:" and
    // the physical drive show.
    const std::pair<const char*, const char*> devices[] = {
        { "  \\\\.\\e:  ", "\\\\.\\E:" },
        { "\\\\.\\\\\\.\\e::", "\\\\.\\E:" },
        { "\\\\.\\e", "\\\\.\\E:" },
        { "e:", "e:" },
        { "\\\\.\\PhysicalDrive1", "\\\\.\\PhysicalDrive1" },
        { " \\\\.\\ ", "\\\\.\\" },
        { "\\\\.\\::", "\\\\.\\::" },
    };
    for (const auto& [text, want] : devices)
        EXPECT_EQ(normalize_volume_device_path(text), want) << text;

    EXPECT_EQ(fls_exfat_command_text("\\\\.\\e:", "1234", true), "fls -f exfat -d -p \\\\.\\E: 1234");
    // Address "0" is left out of the text as it is left out of the real command, and false drops
    // the -d option.
    EXPECT_EQ(fls_exfat_command_text("img.bin", "0", false), "fls -f exfat -p img.bin");
    // Made for comparing paths: small letters, forward slashes and no leading slash, but a
    // trailing slash stays.
    EXPECT_EQ(normalize_rel_path("\\Photos\\2019/Trip\\"), "photos/2019/trip/");
}

TEST(FlsTexts, InodeAddressesAndFileNames)
{
    struct Row {
        const char* text;
        bool is_address;
        std::optional<std::string> file_name;
        bool is_argument;
    };
    // Three checks of differing strictness. An address consists of digits and dashes with at least
    // one digit, and blanks around it are tolerated; its trimmed form can serve as a file name, as
    // it holds no slash or dot. An argument must need no trimming and must not start with a dash,
    // so "-5" is an address but no argument.
    const Row rows[] = {
        { " 12 ", true, "12", false },
        { "12", true, "12", true },
        { "128-1-3", true, "128-1-3", true },
        { "*", false, std::nullopt, false },
        { "fat:1:2", false, std::nullopt, false },
        { "exfat:nc:5:100", false, std::nullopt, false },
        { "12a", false, std::nullopt, false },
        { "--", false, std::nullopt, false },
        { "-", false, std::nullopt, false },
        { "-5", true, "-5", false },
        { "../5", false, std::nullopt, false },
        { "5/..", false, std::nullopt, false },
        { "", false, std::nullopt, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(is_tsk_inode(row.text), row.is_address);
        EXPECT_EQ(tsk_inode_file_name(row.text), row.file_name);
        EXPECT_EQ(is_inode_argument(row.text), row.is_argument);
    }
}

} // namespace
} // namespace quillmar::tools
