/*
 * Checks which export routes DeletedFileExporter tries for a deleted file, in what order, from
 * which source and with what outcome. The harness supplies recording exporters: a test sets their
 * answers by route, runs try_export_deleted on an output slot, then compares the recorded calls
 * with the expected ones. The table-driven tests reset the recorder for each row, because calls
 * would otherwise add up. The later tests cover what is settled before a route runs: the image's
 * file system, the drive letter and a destination on the source volume.
 */
#include "tasks/deleted_export.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "scan/removable_fat_route.h"
#include "support/scratch_mount.h"
#include "support/test_drives.h"
#include "tasks_harness.h"

namespace quillmar::tasks {
namespace {

namespace fs = std::filesystem;
using testing::ExporterAnswer;
using testing::ExporterCall;
using Kind = ExportOutcome::Kind;

// The two errors lead to different paths: after a read failure a plain number goes on to other
// routes, while a denied access ends the attempt at once.
const core::Error io_failure { core::ErrorCode::Io, "read failed" };
const core::Error denied { core::ErrorCode::AccessDenied, "open \\\\.\\E:: Permission denied" };
constexpr std::string_view overwritten = "Failed to export this deleted file (content may have been overwritten)";

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers by route: the listed routes fail with error or write content; all others write "data".
std::function<ExporterAnswer(const ExporterCall&)> answers(std::map<std::string, ExporterAnswer> by_route)
{
    // The map is captured by value because the returned function is called after this function's
    // argument is gone.
    return [by_route](const ExporterCall& call) {
        const auto found = by_route.find(call.route);
        return found == by_route.end() ? ExporterAnswer {} : found->second;
    };
}

// The task the exporter is handed: its id, its source and the kind of that source.
foundation::ScanTask scanned(std::string source, std::string source_type = "volume")
{
    // The fixed id matters to the mirror tests: make_mirror places its image under the same
    // "task-1".
    foundation::ScanTask task;
    task.id = "task-1";
    task.source = std::move(source);
    task.source_type = std::move(source_type);
    return task;
}

class DeletedExportTest : public ::testing::Test {
protected:
    // The drive table needs the path of e.img, so m_volume is declared before m_drives and exists
    // when this initializer writes the file. Without a mount folder, E: has no folder that a
    // destination could lie in.
    DeletedExportTest()
        : m_drives({ { 'E', m_volume.write_text("e.img", "volume"), std::nullopt } })
    {
    }

    ExportOutcome export_inode(const std::string& inode, const std::string& source = "E:\\")
    {
        // Opening the folder anew for each call matters to the table test, which deletes and
        // recreates the destination between rows.
        const platform::FolderHandle destination = platform::FolderHandle::open(m_destination.path()).value();
        DeletedFileExporter exporter(m_harness.manager.exporters(), destination);
        const foundation::RecoveredFile file = testing::found_file("/E:/Deleted/x.bin", inode);
        OutputSlot slot(destination, "x.bin");
        const ExportOutcome outcome = exporter.try_export_deleted(scanned(source), file, inode, slot);
        // The slot ends with this function, so its path is kept for tests that read the exported
        // file afterwards.
        m_written = slot.path();
        return outcome;
    }

    void make_mirror()
    {
        // The parent folder has to exist first, as an ofstream creates the file but not its
        // folders.
        fs::create_directories(fs::path(scan::removable_volume_image_path("task-1").value()).parent_path());
        std::ofstream(scan::removable_volume_image_path("task-1").value()) << "mirror";
    }

    testing::TasksHarness m_harness;
    testing::TempDir m_volume;
    testing::TempDir m_destination;
    testing::TestDrives m_drives;
    fs::path m_written;
};

TEST_F(DeletedExportTest, TriesTheRoutesOfEachFormInOrder)
{
    // A route missing from answers succeeds with "data", so a row lists just the routes that fail
    // or find nothing. An answer of nullopt with empty content stands for a route that ran without
    // error but gave nothing.
    struct Row {
        const char* inode;
        std::map<std::string, ExporterAnswer> answers;
        // Each entry is a route followed by a name built from the reference, in which dashes
        // become underscores: 128-128-1 gives icat_fat_128_128_1.
        std::vector<std::string> routes;
        Kind kind;
        std::string error;
    };
    // The form of the reference picks the chain. "+42" stays with the NTFS exporter even when that
    // gives nothing. "42" goes on to icat as exFAT after an empty result, but after a failure to
    // the NTFS icat export and then to icat as FAT. "128-128-1" tries FAT, NTFS and exFAT in turn.
    // The fat32 and exfat keys have a single route, so its failure or empty result becomes the
    // final error.
    const Row rows[] = {
        { "+42", {}, { "ntfs frn_42" }, Kind::Recovered, "" },
        { "+42", { { "ntfs", { std::nullopt, "" } } }, { "ntfs frn_42" }, Kind::NotExported, "" },
        { "42", { { "ntfs", { std::nullopt, "" } } }, { "ntfs frn_42", "icat exfat icat_exfat_42" }, Kind::Recovered,
            "" },
        { "42", { { "ntfs", { io_failure, "" } }, { "icat_export_ntfs", { io_failure, "" } } },
            { "ntfs frn_42", "icat_export_ntfs frn_42", "icat fat frn_42" }, Kind::Recovered, "" },
        { "42",
            { { "ntfs", { io_failure, "" } }, { "icat_export_ntfs", { io_failure, "" } },
                { "icat fat", { std::nullopt, "" } } },
            { "ntfs frn_42", "icat_export_ntfs frn_42", "icat fat frn_42" }, Kind::Error,
            "NTFS export failed: read failed (icat attempted: /usr/bin/icat)" },
        { "42", { { "ntfs", { denied, "" } } }, { "ntfs frn_42" }, Kind::Error,
            "Access denied to volume data. Run Quillmaren with administrator rights." },
        { "128-128-1",
            { { "icat fat", { io_failure, "" } }, { "icat ntfs", { io_failure, "" } },
                { "icat exfat", { io_failure, "" } } },
            { "icat fat icat_fat_128_128_1", "icat ntfs icat_128_128_1", "icat exfat icat_exfat_128_128_1" },
            Kind::Error, std::string(overwritten) },
        { "128-128-1", { { "icat fat", { std::nullopt, "" } } },
            { "icat fat icat_fat_128_128_1", "icat ntfs icat_128_128_1" }, Kind::Recovered, "" },
        { "fat32:x:1", {}, {}, Kind::NotExported, "" },
        { "-", { { "icat fat", { io_failure, "" } }, { "icat ntfs", { io_failure, "" } } },
            { "icat fat icat_fat__", "icat ntfs icat__" }, Kind::NotExported, "" },
        { "-h", { { "icat fat", { io_failure, "" } }, { "icat ntfs", { io_failure, "" } } },
            { "icat fat icat_fat__h", "icat ntfs icat__h" }, Kind::NotExported, "" },
        { "fat32:905:1536", { { "fat32", { io_failure, "" } } }, { "fat32 fat_905_1536" }, Kind::Error,
            "FAT32 export failed: read failed" },
        { "fat32:905:1536", { { "fat32", { std::nullopt, "" } } }, { "fat32 fat_905_1536" }, Kind::Error,
            "FAT32 cluster chain is empty; file data may be overwritten" },
        { "fat32:905:1536", { { "fat32", { denied, "" } } }, { "fat32 fat_905_1536" }, Kind::Error,
            "Access denied to volume data. Run Quillmaren with administrator rights." },
        { "exfat:nc:12:2278", {}, { "exfat exfat_12_0_2278" }, Kind::Recovered, "" },
        { "exfat:fat:12:3:2278", { { "exfat", { std::nullopt, "" } } }, { "exfat exfat_12_3_2278" }, Kind::Error,
            "exFAT cluster chain is empty; file data may be overwritten" },
    };
    for (const Row& row : rows) {
        // References repeat in the table, so the row's index is added to tell them apart: the
        // second "+42" is traced as "+42 1".
        SCOPED_TRACE(std::string(row.inode) + " " + std::to_string(&row - rows));
        testing::TasksHarness& harness = m_harness;
        // A fresh recorder drops the earlier row's calls, which would otherwise appear at the
        // front of this row's route list.
        harness.recorder = {};
        harness.recorder.behaviour = answers(row.answers);
        // The folder is emptied so that no x.bin from an earlier row is there when this row
        // exports under the same name.
        fs::remove_all(m_destination.path());
        fs::create_directories(m_destination.path());
        const ExportOutcome outcome = export_inode(row.inode);
        EXPECT_EQ(harness.recorder.route_list(), row.routes);
        EXPECT_EQ(outcome.kind, row.kind);
        EXPECT_EQ(testing::without_isolation(outcome.error), row.error);
        // Elevation is expected exactly in the rows whose error begins with "Access denied"; an
        // ordinary read failure must not ask for it.
        EXPECT_EQ(outcome.needs_elevation, row.error.starts_with("Access denied"));
        // The content is read just for recovered rows, since the others are not expected to leave
        // a file at the slot's path.
        if (row.kind == Kind::Recovered) {
            EXPECT_EQ(read_text(m_written), "data");
        }
        // Every temporary file went to the job's own folder, which is gone once the job ends.
        for (const ExporterCall& call : harness.recorder.calls()) {
            // The temporary folder must sit directly inside the destination, be recognizable by
            // its prefix and have been removed by the time the call returns.
            EXPECT_EQ(fs::path(call.folder).parent_path(), fs::path(m_destination.path()));
            EXPECT_TRUE(fs::path(call.folder).filename().string().starts_with(".quillmar-export-"));
            EXPECT_FALSE(fs::exists(call.folder));
        }
    }
}

TEST_F(DeletedExportTest, AnExfatKeysValidLengthReachesItsExporter)
{
    // This longer key ends in a valid length of 100, which the shorter exfat:nc:12:2278 used above
    // does not carry. It has to reach the exporter separately from the size 2278.
    EXPECT_EQ(export_inode("exfat:nc:12:0:2278:100").kind, Kind::Recovered);
    // The assertion stops the test here if no call was recorded, because the next line indexes the
    // first one.
    ASSERT_EQ(m_harness.recorder.calls().size(), 1u);
    EXPECT_EQ(m_harness.recorder.calls()[0].inode, "x.bin valid 100");
}

TEST_F(DeletedExportTest, ReadsTheMirrorImageWhereARouteAllows)
{
    // The image must exist before the exports run, since its presence is what changes the routes
    // and sources expected below.
    make_mirror();
    const std::string mirror = scan::removable_volume_image_path("task-1").value();
    struct Row {
        const char* inode;
        std::map<std::string, ExporterAnswer> answers;
        // These pairs hold the route and the source it read, because here the same route can be
        // right while reading from the wrong place.
        std::vector<std::pair<std::string, std::string>> route_sources;
    };
    // With a mirror, "42" starts with icat as FAT on the image instead of the NTFS exporter. If
    // that fails, the NTFS routes follow and still read from drive E. For "128-128-1" the FAT and
    // exFAT attempts use the mirror, while the NTFS attempt between them keeps the device path.
    const Row rows[] = {
        { "fat32:905:1536", {}, { { "fat32", mirror } } },
        { "exfat:nc:12:2278", {}, { { "exfat", mirror } } },
        { "42", {}, { { "icat fat", mirror } } },
        { "42", { { "icat fat", { io_failure, "" } }, { "ntfs", { io_failure, "" } } },
            { { "icat fat", mirror }, { "ntfs", "E" }, { "icat_export_ntfs", "E" } } },
        { "128-128-1", { { "icat fat", { io_failure, "" } }, { "icat ntfs", { io_failure, "" } } },
            { { "icat fat", mirror }, { "icat ntfs", "\\\\.\\E:" }, { "icat exfat", mirror } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.inode) + " " + std::to_string(&row - rows));
        m_harness.recorder = {};
        m_harness.recorder.behaviour = answers(row.answers);
        (void)export_inode(row.inode);
        // The calls are reduced to route and source in call order, so one comparison covers both
        // the choice and the sequence.
        std::vector<std::pair<std::string, std::string>> seen;
        for (const ExporterCall& call : m_harness.recorder.calls())
            seen.emplace_back(call.route, call.source);
        EXPECT_EQ(seen, row.route_sources);
    }
}

TEST_F(DeletedExportTest, WithoutIcatTheNtfsFailureSaysHowToConfigureIt)
{
    // With icat present this same failure leads on to two icat routes; without it the NTFS attempt
    // is the last one and its error gains the settings hint.
    m_harness.recorder.icat_found = false;
    m_harness.recorder.behaviour = answers({ { "ntfs", { io_failure, "" } } });
    const ExportOutcome outcome = export_inode("42");
    EXPECT_EQ(m_harness.recorder.route_list(), std::vector<std::string> { "ntfs frn_42" });
    EXPECT_EQ(testing::without_isolation(outcome.error),
        "NTFS export failed: read failed (Set fls.exe path in Settings; icat.exe in the same folder is used "
        "automatically)");
}

// A task that scanned an image file, which no letter stands for: each address its listing named is read from the
// image with icat, as the file system the image's boot sector names; other references take the letter routes.
TEST_F(DeletedExportTest, AnImageFileTaskReadsTheAddressesItListedFromTheImage)
{
    const auto image_with = [&](const char* name, std::size_t at, std::string_view signature) {
        // A zeroed 512-byte boot sector with one 8-byte signature is all these images hold. The
        // signature replaces as many bytes as it has, so the size stays 512, and the empty
        // signature of the blank image changes nothing.
        std::string sector(512, '\0');
        sector.replace(at, signature.size(), signature);
        return m_volume.write_text(name, sector);
    };
    struct Row {
        const char* name;
        std::string image;
        const char* inode;
        std::map<std::string, ExporterAnswer> answers;
        std::vector<std::string> routes;
        Kind kind;
        std::string error;
    };
    // Several rows share this image, so that they differ just in the reference or in icat's
    // answer.
    const std::string ntfs = image_with("ntfs.img", 3, "NTFS    ");
    // The signature decides the route: offset 3 for NTFS and exFAT, 82 for FAT32 and 54 for FAT16.
    // A blank sector runs no route and reports no error, whereas a missing image is an error. The
    // key fat32:905:1536 is not an icat address, so it needs a drive letter, which an image path
    // does not give.
    const Row rows[] = {
        { "NTFS", ntfs, "65-128-2", {}, { "icat ntfs icat_65_128_2" }, Kind::Recovered, "" },
        { "FAT32", image_with("fat32.img", 82, "FAT32   "), "920", {}, { "icat fat icat_fat_920" }, Kind::Recovered,
            "" },
        { "FAT16", image_with("fat16.img", 54, "FAT16   "), "920", {}, { "icat fat icat_fat_920" }, Kind::Recovered,
            "" },
        { "exFAT", image_with("exfat.img", 3, "EXFAT   "), "5", {}, { "icat exfat icat_exfat_5" }, Kind::Recovered,
            "" },
        { "no file system", image_with("blank.img", 0, ""), "5", {}, {}, Kind::NotExported, "" },
        { "icat gives nothing", ntfs, "65-128-2", { { "icat ntfs", { std::nullopt, "" } } },
            { "icat ntfs icat_65_128_2" }, Kind::Error, std::string(overwritten) },
        { "no image", m_volume.path() + "/gone.img", "5", {}, {}, Kind::Error, "Cannot read the scanned image: " },
        { "no address", ntfs, "fat32:905:1536", {}, {}, Kind::Error,
            "Could not detect drive letter (scan source should include a letter, e.g. D:\\)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_harness.recorder = {};
        m_harness.recorder.behaviour = answers(row.answers);
        const platform::FolderHandle destination = platform::FolderHandle::open(m_destination.path()).value();
        DeletedFileExporter exporter(m_harness.manager.exporters(), destination);
        // Each row writes under its own name, so the destination does not have to be emptied
        // between rows.
        OutputSlot slot(destination, std::string(row.name) + ".bin");
        const ExportOutcome outcome = exporter.try_export_deleted(
            scanned(row.image, "image"), testing::found_file("/Data/x.bin", row.inode), row.inode, slot);
        EXPECT_EQ(m_harness.recorder.route_list(), row.routes);
        EXPECT_EQ(outcome.kind, row.kind);
        // A prefix is enough because the text after "Cannot read the scanned image: " is not fixed
        // by the table. An empty prefix matches any text, so the next check also requires an error
        // to be present exactly when one is expected.
        EXPECT_TRUE(testing::without_isolation(outcome.error).starts_with(row.error)) << outcome.error;
        EXPECT_EQ(outcome.error.empty(), row.error.empty());
        // Exporters that run must be given the image file itself, not a drive letter or a device
        // path.
        for (const ExporterCall& call : m_harness.recorder.calls())
            EXPECT_EQ(call.source, row.image);
        if (row.kind == Kind::Recovered) {
            EXPECT_EQ(read_text(slot.path()), "data");
        }
    }
}

TEST_F(DeletedExportTest, NeedsADriveLetter)
{
    const platform::FolderHandle destination = platform::FolderHandle::open(m_destination.path()).value();
    DeletedFileExporter exporter(m_harness.manager.exporters(), destination);
    // Neither this path nor the physical-drive source contains a letter; the fixture's usual
    // "/E:/Deleted/x.bin" would supply one.
    const foundation::RecoveredFile file = testing::found_file("/Scan Results/x.bin", "42");
    OutputSlot slot(destination, "x.bin");
    const ExportOutcome outcome
        = exporter.try_export_deleted(scanned("\\\\.\\PhysicalDrive1", "device"), file, "42", slot);
    EXPECT_EQ(outcome.error, "Could not detect drive letter (scan source should include a letter, e.g. D:\\)");
    // The refusal must come before an exporter is called, since there is no volume to read from.
    EXPECT_TRUE(m_harness.recorder.calls().empty());
}

TEST(DeletedExport, RefusesADestinationOnTheSourceVolume)
{
    // This test builds its own drive table because E: needs a mount folder here, which the fixture
    // leaves out.
    testing::TasksHarness harness;
    testing::TempDir mount;
    testing::TempDir volume;
    testing::TestDrives drives({ { 'E', volume.write_text("e.img", "volume"), mount.path() } });
    // A subfolder is used so that the refusal has to cover places below the mount folder, not just
    // the folder itself.
    const fs::path inside = fs::path(mount.path()) / "restored";
    fs::create_directories(inside);
    // Another path that shows the volume's folder: only the folder itself tells where it lies.
    auto shown = testing::ScratchMount::bind(mount.path());
    // The bind mount is added only when it could be made, so the plain subfolder is tested on
    // every system.
    std::vector<fs::path> destinations { inside };
    if (shown)
        destinations.emplace_back((*shown)->path());
    for (const fs::path& place : destinations) {
        SCOPED_TRACE(place.string());
        const platform::FolderHandle destination = platform::FolderHandle::open(place).value();
        DeletedFileExporter exporter(harness.manager.exporters(), destination);
        const foundation::RecoveredFile file = testing::found_file("/E:/Deleted/x.bin", "42");
        OutputSlot slot(destination, "x.bin");
        const ExportOutcome outcome = exporter.try_export_deleted(scanned("E:\\"), file, "42", slot);
        EXPECT_EQ(outcome.kind, Kind::Error);
        EXPECT_EQ(outcome.error,
            "The destination is on the drive the deleted data is read from; choose a folder on another drive so the "
            "data is not overwritten");
        // The refusal has to come before a route runs, as even a temporary file on this volume
        // could overwrite the deleted data.
        EXPECT_TRUE(harness.recorder.calls().empty());
        EXPECT_TRUE(fs::is_empty(inside));
        // The one entry allowed in the mount folder is "restored" itself; a second would be a
        // temporary folder or output left on the source volume.
        EXPECT_EQ(std::distance(fs::directory_iterator(mount.path()), fs::directory_iterator {}), 1);
    }
    // Skipping comes last so that the subfolder checks have already run when the bind mount is
    // unavailable.
    if (!shown)
        GTEST_SKIP() << "not run through a bind mount: " << shown.error();
}

} // namespace
} // namespace quillmar::tasks
