// The folder and volume scans against The Sleuth Kit on a real NTFS image made with mkntfs and written through an
// ntfs-3g mount, then unmounted: the scans read it as drive E: without any mount.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/windows_path.h"
#include "ntfs/deleted_scans.h"
#include "ntfs/noise_filter.h"
#include "scan_test_volume.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::shell_output;
using quillmar::testing::shell_quote;

// Discards the command's output and returns true only for exit status 0, so a missing tool counts
// as a failure.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Writes size copies of fill, replacing an existing file.
void write_file(const std::string& path, std::size_t size, char fill)
{
    std::ofstream out(path, std::ios::binary);
    std::string const bytes(size, fill);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A deleted file as fls lists it. The orphan flag marks entries below $OrphanFiles, whose original
// folder fls could not tell, so their path cannot be compared with that of a scan.
struct FlsFile {
    std::uint64_t record { 0 };
    std::string path; ///< drive-letter form
    bool orphan { false };
};

using Found = std::set<std::pair<std::uint64_t, std::string>>;

// Builds one image for the whole suite and keeps what fls says about it in static members, which
// the tests only read. When the image cannot be made, s_skip holds the reason and SetUp skips each
// test.
class DeletedScansImage : public ::testing::Test {
protected:
    // The order matters: format, mount, write, delete, unmount, and only then let fls read the
    // image. A step that fails sets s_skip and returns early.
    static void SetUpTestSuite()
    {
        s_dir = new quillmar::testing::TempDir();
        s_image = s_dir->path() + "/ntfs.img";
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || !run("command -v mkntfs ntfs-3g fls")) {
            s_skip = "needs root, FUSE, mkntfs, ntfs-3g and The Sleuth Kit";
            return;
        }
        std::string const mount = s_dir->path() + "/mnt";
        ::mkdir(mount.c_str(), 0700);
        // The -F option is needed because mkntfs otherwise refuses a plain file that is not a
        // block device.
        if (!run("truncate -s 24M " + shell_quote(s_image)) || !run("mkntfs -F -f -Q " + shell_quote(s_image))
            || !run("ntfs-3g " + shell_quote(s_image) + " " + shell_quote(mount))) {
            s_skip = "mkntfs or the ntfs-3g mount failed";
            return;
        }
        std::string const m = mount + "/";
        // Parents come before their children, since mkdir creates one level at a time.
        for (const char* folder : { "Data", "Data/Sub", "Data/OldSub", "Data/OldSub/Deeper", "Other" })
            ::mkdir((m + folder).c_str(), 0755);
        struct File {
            const char* path;
            std::size_t size;
            bool remove;
        };
        const File files[] = {
            { "Data/report.txt", 120, true },
            { "Data/photo.jpg", 70000, true },
            { "Data/keep.txt", 50, false },
            { "Data/Sub/notes.md", 900, true },
            { "Data/Sub/stay.md", 40, false },
            { "Data/OldSub/a.txt", 300, true },
            { "Data/OldSub/Deeper/b.bin", 5000, true },
            { "Other/outside.doc", 2000, true },
            { "top.txt", 10, true },
        };
        char fill = 'a';
        // All files are written before the first is deleted. Otherwise a new file could take over
        // the record of a deleted one, and that deleted file could no longer be found.
        for (const File& file : files)
            write_file(m + file.path, file.size, fill++);
        for (const File& file : files) {
            if (file.remove)
                std::remove((m + file.path).c_str());
        }
        ::rmdir((m + "Data/OldSub/Deeper").c_str());
        ::rmdir((m + "Data/OldSub").c_str());
        // Unmounting makes ntfs-3g finish its writes, so that fls and the scans see the same final
        // state of the image.
        if (!run("umount " + shell_quote(mount))) {
            s_skip = "unmounting the image failed";
            return;
        }
        // With -r fls descends into folders and with -p it prints full paths, which parse_fls
        // relies on to find the parent folder.
        parse_fls(shell_output("fls -r -p " + shell_quote(s_image)).text);
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    // "r/r * 68-128-2:<TAB>Data/report.txt" is a deleted file; "d/d 64-144-1:<TAB>Data" a live folder.
    // Reallocated records ("68(realloc)") do not match and are left out.
    static void parse_fls(const std::string& text)
    {
        // Group 2 is the type, group 3 the asterisk of a deleted entry, group 4 the record number
        // and group 6 the path. The first example above gives "r", a match, 68 and
        // "Data/report.txt", which becomes E:\Data\report.txt.
        std::regex const line(R"(^(\S)/(\S) (\* )?(\d+)(-\d+-\d+)?:\t(.*)$)");
        std::istringstream lines(text);
        std::string current;
        while (std::getline(lines, current)) {
            std::smatch match;
            if (!std::regex_match(current, match, line))
                continue;
            std::string path = "E:\\" + match[6].str();
            std::replace(path.begin(), path.end(), '/', '\\');
            const bool deleted = match[3].matched;
            // Live folders are kept because a quick volume scan is only expected to find files
            // whose parent folder still exists.
            if (match[2].str() == "d" && !deleted)
                s_live_folders.insert(path);
            if (match[2].str() != "r" || !deleted)
                continue;
            // The orphan test looks at the text from fls, which still has forward slashes; path
            // has been converted by now.
            s_deleted.push_back({ std::stoull(match[4].str()), path, match[6].str().starts_with("$OrphanFiles/") });
        }
    }

    static std::string parent_of(const std::string& path) { return std::string(core::path_parent(path).value_or("")); }

    // is_build_artifact_path returns true for a name that the filter keeps, in spite of what it is
    // called, hence the negation. The argument false selects the strict filter, which also drops
    // names ending in .bin, so Deeper/b.bin is not checked.
    static bool is_noise(const FlsFile& file)
    {
        return !is_build_artifact_path(std::string(core::path_file_name(file.path)), false);
    }

    // Maps any drive letter to the image file. The path is copied into the closure, so the
    // environment does not depend on the local variable.
    static NtfsScanEnvironment environment()
    {
        NtfsScanEnvironment environment;
        std::string const image = s_image;
        environment.device_path_of = [image](char) { return image; };
        return environment;
    }

    // Runs the scan on its own thread, as the program would, and collects its messages until the
    // channel ends. The sender is moved into the thread so that no copy here keeps the channel
    // open. The budget of one hour keeps time limits out of the result.
    static testing::ReceivedMessages scan(bool volume, const std::string& path, bool thorough)
    {
        auto [sender, receiver] = core::make_channel<NtfsScanMessage>();
        std::thread worker(volume ? run_volume_scan_thread : run_folder_scan_thread, std::move(sender), path,
            std::chrono::hours(1), thorough, environment());
        testing::ReceivedMessages received = testing::drain(receiver);
        worker.join();
        return received;
    }

    // Reduces the items to a set of record and path, which makes the lookups independent of order.
    static Found found_of(const FolderScanOutput& output)
    {
        Found found;
        for (const DeletedEntry& item : output.items)
            found.emplace(item.frn, item.path);
        return found;
    }

    static inline quillmar::testing::TempDir* s_dir = nullptr;
    static inline std::string s_image;
    static inline std::string s_skip;
    static inline std::vector<FlsFile> s_deleted;
    static inline std::set<std::string> s_live_folders;
};

TEST_F(DeletedScansImage, VolumeScanFindsWhatFlsListsWithTheSameRecordAndPath)
{
    // Seven of the files above are marked for removal. A lower count means that the listing was
    // not parsed as expected, and the loops below would then prove little.
    ASSERT_GE(s_deleted.size(), 7u);
    for (bool thorough : { false, true }) {
        SCOPED_TRACE(thorough ? "thorough" : "quick");
        const auto received = scan(true, "E:", thorough);
        ASSERT_EQ(received.finals.size(), 1u);
        const FolderScanOutput& output = received.finals.front();
        const Found found = found_of(output);
        std::set<std::uint64_t> records;
        for (const auto& [record, path] : found)
            records.insert(record);
        for (const FlsFile& file : s_deleted) {
            SCOPED_TRACE(file.path);
            if (is_noise(file))
                continue;
            // Nameless reserved records are listed as "OrphanFile-N"; they are no files.
            if (file.orphan) {
                // An orphan is checked by record number alone, because its path below $OrphanFiles
                // comes from fls. Only the thorough scan has to find it.
                if (thorough && file.path.find("\\OrphanFile-") == std::string::npos) {
                    EXPECT_TRUE(records.contains(file.record));
                }
                continue;
            }
            // The root has no folder line in the listing, so it is compared by name: top.txt has
            // the parent "E:". The quick scan owes only files in live folders, the thorough scan
            // also those of deleted ones.
            const bool in_live_folder = s_live_folders.contains(parent_of(file.path)) || parent_of(file.path) == "E:";
            if (thorough || in_live_folder) {
                EXPECT_TRUE(found.contains({ file.record, file.path }));
            }
        }
        ASSERT_TRUE(output.note.has_value());
        EXPECT_THAT(*output.note, ::testing::StartsWith("MFT Audit: folder=E:\\ "));
        EXPECT_TRUE(std::is_sorted(output.items.begin(), output.items.end(),
            [](const DeletedEntry& a, const DeletedEntry& b) { return a.path < b.path; }));
    }
}

TEST_F(DeletedScansImage, FolderScanFindsEveryDeletedFileBelowTheFolderAndNothingOutside)
{
    for (bool thorough : { false, true }) {
        SCOPED_TRACE(thorough ? "thorough" : "quick");
        const auto received = scan(false, "E:\\Data", thorough);
        ASSERT_EQ(received.finals.size(), 1u);
        // Equal counts mean that no progress message came after the final result.
        EXPECT_EQ(received.final_after, received.progress.size());
        ASSERT_GE(received.progress.size(), 5u);
        EXPECT_EQ(received.progress[0], "Locating directory...");
        EXPECT_EQ(received.progress[1], "Building directory tree FRN scope...");
        // The numbers depend on which records ntfs-3g handed out, so only the form of the message
        // is checked.
        EXPECT_THAT(received.progress[2],
            ::testing::MatchesRegex("Directory FRN=[0-9]+, scope [0-9]+ folders, querying USN\\.\\.\\."));
        // mkntfs makes no change journal: its query fails.
        EXPECT_EQ(received.progress[3], "USN enumeration failed");
        const FolderScanOutput& output = received.finals.front();
        const Found found = found_of(output);
        // Each item must lie below E:\Data, so Other/outside.doc and top.txt would fail here
        // although both are deleted files on the same volume.
        for (const DeletedEntry& item : output.items)
            EXPECT_TRUE(core::path_starts_with(item.path, "E:\\Data")) << item.path;
        for (const FlsFile& file : s_deleted) {
            SCOPED_TRACE(file.path);
            if (file.orphan || is_noise(file) || !core::path_starts_with(file.path, "E:\\Data"))
                continue;
            // A folder scope knows deleted subfolders only while a directory index still names them; ntfs-3g
            // removes the name of a folder it deletes, so its files are the volume scan's to find.
            if (s_live_folders.contains(parent_of(file.path))) {
                EXPECT_TRUE(found.contains({ file.record, file.path }));
            }
        }
    }
}

} // namespace
} // namespace quillmar::ntfs
