// The engine against The Sleuth Kit on a real NTFS image: made with mkntfs, written through an ntfs-3g mount,
// files deleted, then every deleted file that `fls -r -d` lists must be found by the $MFT scans under the same
// record number and path, and must export to exactly the bytes `icat` gives.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/windows_path.h"
#include "ntfs/export_local.h"
#include "ntfs/file_record.h"
#include "ntfs/mft_scan.h"
#include "ntfs/noise_filter.h"
#include "ntfs/record_names.h"
#include "ntfs/volume_device.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace quillmar::ntfs {
namespace {

// Wraps text in single quotes so the shell takes it as one word with nothing expanded. The text
// itself must hold no single quote, which would end the quoting early.
std::string shell_quoted(const std::string& text)
{
    return "'" + text + "'";
}

// True only when the shell reports exit status 0. Both output streams are dropped, so a caller
// learns that a step failed but not why.
bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects by the byte count of each read, not by line or terminator, so zero bytes in icat output
// survive. A pipe that can't be opened gives an empty string, and the exit status of the command
// is not reported.
std::string output_of(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, count);
    ::pclose(pipe);
    return out;
}

// The same seed gives the same bytes on every run, since the output sequence of mt19937 is fixed
// by the standard. Each byte is the low eight bits of one generator step.
std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

// Replaces the file by default; passing std::ios::app adds to its end instead, which the
// interleaved writes rely on.
void write_file(
    const std::string& path, const std::vector<std::uint8_t>& bytes, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream out(path, std::ios::binary | mode);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FlsEntry {
    std::uint64_t record;
    std::string path; // drive-letter form
};

// The image is built once for the whole suite and then only read, so the tests share it through
// the static members. Any setup step that fails stores a reason and returns early, and SetUp turns
// that reason into a skip of each test.
class NtfsImage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created before the first early return, so TearDownTestSuite has the same folder to
        // delete whether or not setup got through.
        s_dir = new quillmar::testing::TempDir();
        s_image = s_dir->path() + "/volume.img";
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || !run("command -v mkntfs ntfs-3g fls icat")) {
            s_skip_reason = "needs root, FUSE, mkntfs, ntfs-3g and The Sleuth Kit";
            return;
        }
        std::string const mount = s_dir->path() + "/mnt";
        ::mkdir(mount.c_str(), 0700);
        // Each command needs the one before it, and the short-circuit stops at the first failure.
        // The image is a plain file rather than a block device, which mkntfs accepts only with -F.
        if (!run("truncate -s 32M " + shell_quoted(s_image)) || !run("mkntfs -F -f -Q " + shell_quoted(s_image))
            || !run("ntfs-3g " + shell_quoted(s_image) + " " + shell_quoted(mount))) {
            s_skip_reason = "mkntfs or the ntfs-3g mount failed";
            return;
        }
        std::string const m = mount + "/";
        ::mkdir((m + "docs").c_str(), 0755);
        ::mkdir((m + "docs/deep").c_str(), 0755);
        ::mkdir((m + "olddir").c_str(), 0755);
        // Nine bytes, small enough for NTFS to keep inside the FILE record; the larger files below
        // need clusters of their own.
        write_file(m + "docs/small.txt", { 'r', 'e', 's', 'i', 'd', 'e', 'n', 't', '\n' });
        write_file(m + "docs/plain.dat", random_bytes(300000, 1));
        write_file(m + "docs/deep/huge.dat", random_bytes(5000000, 2));
        write_file(m + "olddir/inner.txt", random_bytes(3000, 3));
        write_file(m + "docs/keep.txt", random_bytes(100, 4));
        {
            // Data at two places with a hole between them: the file system keeps the hole sparse.
            std::fstream sparse(m + "sparse.dat", std::ios::binary | std::ios::out | std::ios::trunc);
            const auto head = random_bytes(4096, 5);
            const auto tail = random_bytes(8192, 6);
            // The head covers bytes 20480 to 24575 and the tail starts at 1228800, so 294 blocks
            // of 4096 bytes between them are never written. The file ends at 1236992.
            sparse.seekp(5 * 4096);
            sparse.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
            sparse.seekp(300 * 4096);
            sparse.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        }
        // Appends alternating between two files interleave their clusters.
        for (std::uint32_t i = 0; i < 12; ++i) {
            // Twelve rounds of 65536 bytes make each file 786432 bytes long. The seeds 100 to 111
            // and 200 to 211 don't overlap, so a cluster taken from the wrong file or round shows
            // up as different content.
            write_file(m + "frag.dat", random_bytes(65536, 100 + i), std::ios::app);
            write_file(m + "docs/other.dat", random_bytes(65536, 200 + i), std::ios::app);
        }
        for (const char* gone :
            { "docs/small.txt", "docs/plain.dat", "docs/deep/huge.dat", "olddir/inner.txt", "sparse.dat", "frag.dat" })
            std::remove((m + gone).c_str());
        ::rmdir((m + "olddir").c_str());
        // The image must be unmounted before fls or the scans read it, because the mounted file
        // system may still hold changes that are not in the image file.
        if (!run("umount " + shell_quoted(mount))) {
            s_skip_reason = "unmounting the image failed";
            return;
        }
        parse_fls(output_of("fls -r -d " + shell_quoted(s_image)));
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_skip_reason.empty())
            GTEST_SKIP() << s_skip_reason;
    }

    // Lines look like "-/r * 68-128-2:<TAB>docs/deep/huge.dat"; realloc'd records and nameless orphans are left out.
    static void parse_fls(const std::string& text)
    {
        // Only regular files match, so the deleted olddir is not listed itself. For the line shown
        // above, group 2 is 68 and group 4 is the path, stored as record 68 with
        // "E:\docs\deep\huge.dat".
        std::regex const line(R"(^(\S)/r \* (\d+)(-\d+-\d+)?:\t(.*)$)");
        std::istringstream lines(text);
        std::string current;
        while (std::getline(lines, current)) {
            std::smatch match;
            if (!std::regex_match(current, match, line) || match[4].str().starts_with("$OrphanFiles/"))
                continue;
            std::string path = "E:\\" + match[4].str();
            std::replace(path.begin(), path.end(), '/', '\\');
            s_fls.push_back({ std::stoull(match[2].str()), path });
        }
    }

    // The mft member reads through a raw pointer to the object that reader owns. Declaring reader
    // first means it is destroyed after mft; moving the struct leaves the pointed-to object where
    // it is.
    struct OpenVolume {
        VolumeReader reader;
        std::optional<MftReader> mft;
        FrnSet scope;
        DirectoryMap directories;
    };

    // The directory map the phased scan builds: every directory record (live or deleted) with its name and parent.
    static OpenVolume open_volume()
    {
        OpenVolume v;
        v.reader = std::move(*open_volume_device(s_image));
        const auto data = ntfs_volume_data(*v.reader);
        EXPECT_TRUE(data.has_value());
        auto mft = MftReader::open(RawMftSource { v.reader.get(), geometry_of(*data), 0 });
        EXPECT_TRUE(mft.has_value());
        v.mft.emplace(std::move(*mft));
        // Record 5 is the NTFS root directory. It belongs to the scope but is kept out of the
        // directory map, because its own name entry gives itself as parent.
        v.scope.insert(5);
        for (std::uint64_t n = 0; n < v.mft->record_count(); ++n) {
            const auto record = v.mft->read_record(n);
            if (!record || (record_flags(*record) & record_flag_directory) == 0)
                continue;
            const auto names = read_file_name_attrs(*record);
            if (names.empty() || n == 5)
                continue;
            // Deleted directories are entered too, so that the path of olddir/inner.txt can still
            // be built after olddir is gone.
            v.directories[n] = { names.front().parent, names.front().name };
            v.scope.insert(n);
        }
        return v;
    }

    // The context points at the scope and directories inside v, so v must outlive the returned
    // arguments and whatever scan uses them.
    static MftScanArgs scan_args(const OpenVolume& v)
    {
        MftScanArgs args;
        args.context.scope_path = "E:\\";
        args.context.scope_frn = 5;
        args.context.scope_set = &v.scope;
        args.context.directories = &v.directories;
        args.piece_records = 16;
        args.deadline = { std::chrono::steady_clock::now(), std::chrono::hours(1), {} };
        return args;
    }

    static inline quillmar::testing::TempDir* s_dir = nullptr;
    static inline std::string s_image;
    static inline std::string s_skip_reason;
    static inline std::vector<FlsEntry> s_fls;
};

TEST_F(NtfsImage, ScansFindEveryDeletedFileThatFlsLists)
{
    // Setup deletes six regular files. The minimum keeps the comparison below from passing on an
    // empty or badly parsed list.
    ASSERT_GE(s_fls.size(), 6u);
    const OpenVolume v = open_volume();
    MftScanStats page_stats;
    const auto paged = mft_page_scan(*v.mft, scan_args(v), page_stats, {});
    MftScanStats chunk_stats;
    const auto chunked = parallel_mft_chunk_scan(s_image, *v.mft, scan_args(v), 4, chunk_stats);
    ASSERT_TRUE(chunked.has_value());
    // Both scans go through the same checks. Entries are held as pairs, so a match needs the right
    // record number and the right path in one entry.
    for (const auto* found : { &paged, &*chunked }) {
        std::set<std::pair<std::uint64_t, std::string>> entries;
        for (const DeletedEntry& entry : *found)
            entries.emplace(entry.frn, entry.path);
        for (const FlsEntry& expected : s_fls) {
            SCOPED_TRACE(expected.path);
            // Build output is filtered out on purpose.
            if (!is_build_artifact_path(std::string(core::path_file_name(expected.path)), false))
                continue;
            EXPECT_TRUE(entries.contains({ expected.record, expected.path }));
        }
    }
    EXPECT_EQ(page_stats.failed, 0u);
    // The two scans divide the records differently but must cover the same number of them.
    EXPECT_EQ(chunk_stats.scanned, page_stats.scanned);
}

TEST_F(NtfsImage, ExportsTheBytesIcatGives)
{
    for (const FlsEntry& entry : s_fls) {
        SCOPED_TRACE(entry.path);
        // Naming the output by record number keeps files apart without recreating their folders.
        std::string const destination = s_dir->path() + "/export/" + std::to_string(entry.record);
        ASSERT_THAT(export_ntfs_local(s_image, entry.record, destination), quillmar::testing::IsOk());
        std::ifstream in(destination, std::ios::binary);
        std::string const exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string const reference = output_of("icat " + shell_quoted(s_image) + " " + std::to_string(entry.record));
        EXPECT_EQ(exported.size(), reference.size());
        // Compared as a plain condition so that a mismatch doesn't print megabytes of binary data;
        // the size check above gives a readable first hint.
        EXPECT_TRUE(exported == reference);
    }
}

} // namespace
} // namespace quillmar::ntfs
