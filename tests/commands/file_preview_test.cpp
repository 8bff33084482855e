// The preview of found files through the harness: what each kind of file shows, where exports go, the failures,
// and the real exports of deleted files of the fat32 and ntfs test images against icat.
#include "commands/file_preview.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "command_world.h"
#include "ipc/export_route.h"
#include "recording_exporters.h"
#include "support/fat_fixture_keys.h"
#include "support/fixture_drives.h"
#include "support/scoped_env.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"
#include "test_pictures.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// Indexes files in a task, asks preview_file for them and checks the kind of payload and its text.
// Live files are written into the folder the task scanned and indexed with add_live; deleted ones
// are index rows made with add, and the form of their inode decides which exporters are tried. The
// FilePreview fixture records the exporter calls and can supply canned content, while
// FixturePreview runs the real engines on disk images and compares the result with icat. The note
// below is the exact text that marks a preview as partial.
const std::string note = "(Showing the first 2 KB only; use Recover for the full file.)";

/// The text without the isolation marks (U+2068, U+2069) the message catalogue puts around each argument.
std::string unisolated(std::string text)
{
    // Erasing mark.size() bytes removes the whole UTF-8 sequence, three bytes for each mark; the
    // search starts again until none is left.
    for (const std::string mark : { "\u2068", "\u2069" })
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.erase(at, mark.size());
    return text;
}

std::string message_of(const core::Json& payload)
{
    EXPECT_EQ(payload.value("kind", ""), "message") << payload.dump();
    return unisolated(payload.value("message", ""));
}

// A literal passed here ends at its first zero byte, because the view takes its length from the
// terminator.
std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

/// What the index says of one file.
struct FileSpec {
    // Tests fill these fields with designated initializers, which C++ accepts only in declaration
    // order, so moving a field breaks them.
    std::string tree_path { "/E/file" };
    std::string category { "other" };
    std::optional<std::string> mime {};
    // Zero means not recorded: a live file is then judged by its length on disk, and the message
    // about a deleted one says that the size is unknown.
    std::uint64_t size { 0 };
    bool deleted { false };
    std::optional<std::string> recoverable_path {};
    // A bare record number such as 42, a dashed form such as 5-128-1, or fat32:cluster:size; the
    // form selects the export route.
    std::optional<std::string> inode {};
};

// Members are built in the order they are declared, not in the order of the initializer list:
// image must precede drives, which names a file in it, and recording must precede world, which may
// be given it.
class FilePreview : public ::testing::Test {
protected:
    // Without an argument the recorder takes the place of the export engines. Drive E is backed by
    // a file of 4096 zero bytes and has no mount folder, so data_home does not count as lying on
    // the source; the MemoryBackedPreview test changes just that.
    explicit FilePreview(const commands::PreviewExporters* exporters = nullptr)
        : drives({ { 'E', image.write_text("volume.img", std::string(4096, '\0')), std::nullopt } })
        , world(exporters ? *exporters : recording)
    {
        env.set("XDG_DATA_HOME", data_home.path());
        env.set("XDG_RUNTIME_DIR", runtime.path());
        // A folder scan of the folder that holds the live files: the preview reads only what the task scanned.
        auto guard = world.tasks.store().write();
        task_id = (*guard)->create_task("t", "quick", "folder", files.path())->id;
    }

    // An empty task means the fixture's own. The name is the last part of the tree path, so
    // /E/Deleted/a.txt is stored as a.txt. A refused row fails the test and gives id 0. The write
    // guard ends with the call, so a preview may follow at once.
    std::int64_t add(const FileSpec& spec, const std::string& task = {})
    {
        auto guard = world.tasks.store().write();
        index::IndexItem item;
        const std::string name = fs::path(spec.tree_path).filename().string();
        item.name = name;
        item.path = spec.tree_path;
        item.size = spec.size;
        item.category = spec.category;
        item.mime_type = spec.mime;
        item.deleted = spec.deleted;
        item.recoverable_path = spec.recoverable_path;
        item.inode = spec.inode;
        const auto id = (*guard)->upsert_in_task_index(task.empty() ? task_id : task, item);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    /// A live file written with the content, indexed at /E/{name}.
    std::int64_t add_live(const std::string& name, const std::vector<std::uint8_t>& content, FileSpec spec = {})
    {
        // Overwrites both paths the caller may have put in the spec. The size is left alone: it
        // stays 0 unless the caller set it, even though the content length is known.
        spec.tree_path = "/E/" + name;
        spec.recoverable_path = files.write_file(name, content);
        return add(spec);
    }

    CallOutcome preview(std::int64_t file_id, const std::string& task = {})
    {
        return world.harness.call(
            "preview_file", core::Json { { "taskId", task.empty() ? task_id : task }, { "fileId", file_id } }.dump());
    }

    core::Json payload(std::int64_t file_id) { return preview(file_id).json(); }

    TempDir image;
    TempDir data_home;
    TempDir runtime;
    TempDir files;
    ScopedEnv env;
    TestDrives drives;
    RecordingExporters recording;
    CommandWorld world;
    std::string task_id;
};

TEST_F(FilePreview, LiveFilesByNameAndContent)
{
    // One hundred bytes make the count a percentage: the first ones are letters and the rest the
    // control byte 0x01. With 85 letters the content passes as text, with 84 it is shown as hex.
    const auto with_printable = [](std::size_t printable) {
        std::vector<std::uint8_t> data(100, 0x01);
        std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(printable), 'a');
        return data;
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> content;
        FileSpec spec;
        const char* kind;
    };
    // Name and type outrank content: a hundred zero bytes are text when the file is called .log or
    // marked text/plain. The photo-header row has 5 printable bytes in 8, about 62 percent, and
    // stays hex. The last row holds no ASCII at all, yet its UTF-8 counts as text.
    const Row rows[] = {
        { "data85", with_printable(85), {}, "text" },
        { "data84", with_printable(84), {}, "hex" },
        { "zeros.log", std::vector<std::uint8_t>(100, 0), {}, "text" },
        { "blob", std::vector<std::uint8_t>(100, 0), { .mime = "text/plain" }, "text" },
        { "photo-header", { 0xFF, 0xD8, 0xFF, 'a', 'b', 'c', 'd', 'e' }, {}, "hex" },
        { "empty", {}, {}, "text" },
        { "chinese", bytes_of("\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC"), {}, "text" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const core::Json shown = payload(add_live(row.name, row.content, row.spec));
        EXPECT_EQ(shown["kind"], row.kind);
        EXPECT_EQ(shown.size(), 2u) << shown.dump();
    }
    const core::Json hex = payload(add_live("h", with_printable(84)));
    EXPECT_EQ(hex["hex"].get<std::string>().substr(0, 14), "00000000  61 6");
    // The literal is split because \xff followed by c would be read as a single longer escape. The
    // stray byte gives one replacement character, and so does the cut-off pair E4 B8 at the end,
    // not one for each byte.
    const core::Json invalid = payload(add_live("bad.txt",
        bytes_of("ab\xff"
                 "c\xE4\xB8")));
    EXPECT_EQ(invalid["text"],
        "ab\xEF\xBF\xBD"
        "c\xEF\xBF\xBD");
}

TEST_F(FilePreview, TruncationNotesFollowTheKnownSize)
{
    const std::vector<std::uint8_t> long_text(3000, 'x');
    // The recorded size wins over the real one when it is not zero. At 0 the 3000 bytes on disk
    // exceed 2048 and the note appears; at 1000 the text is still cut at 2048 but carries no note;
    // at 9000 even the three bytes of c.txt get one.
    const core::Json unrecorded = payload(add_live("a.txt", long_text, { .size = 0 }));
    EXPECT_EQ(unrecorded["text"], std::string(2048, 'x') + "\n\n" + note);
    const core::Json recorded_smaller = payload(add_live("b.txt", long_text, { .size = 1000 }));
    EXPECT_EQ(recorded_smaller["text"], std::string(2048, 'x'));
    const core::Json recorded_larger = payload(add_live("c.txt", bytes_of("abc"), { .size = 9000 }));
    EXPECT_EQ(recorded_larger["text"], "abc\n\n" + note);
}

TEST_F(FilePreview, PicturesUpTo2048BytesAreShownScaled)
{
    // Zeros after the picture's own end change its length without hurting the decoding. The
    // picture must be shorter than total, or resize would cut it.
    auto padded = [](std::vector<std::uint8_t> png, std::size_t total) {
        png.resize(total, 0);
        return png;
    };
    const FileSpec picture { .category = "image", .mime = "image/jpeg" };
    const core::Json small = payload(add_live("p2048.png", padded(png_picture(16, 16), 2048), picture));
    ASSERT_EQ(small.value("kind", ""), "image") << small.dump();
    EXPECT_EQ(small["mime"], "image/png") << "the data is PNG whatever the index calls the file";
    EXPECT_EQ(size_of_base64_png(small["dataBase64"]), (commands::PixelSize { 480, 480 }));
    EXPECT_FALSE(small.contains("message"));

    // The longer side is brought to 480 and the ratio kept: 960 by 240 is halved to 480 by 120,
    // just as 16 by 16 above was enlarged to 480 by 480.
    const core::Json wide = payload(add_live("wide.webp", webp_picture(960, 240), { .category = "image" }));
    EXPECT_EQ(size_of_base64_png(wide["dataBase64"]), (commands::PixelSize { 480, 120 }));

    const core::Json large = payload(add_live("p2049.png", padded(png_picture(16, 16), 2049), picture));
    EXPECT_EQ(large["kind"], "hex");
    const std::string dump = large["hex"];
    EXPECT_EQ(dump.substr(0, 33), "00000000  89 50 4E 47 0D 0A 1A 0A");
    EXPECT_TRUE(dump.ends_with("\n\n" + note));

    const core::Json empty = payload(add_live("empty.png", {}, picture));
    EXPECT_EQ(empty["kind"], "text");
    EXPECT_EQ(empty["text"], "\n\n" + note);

    // The file is complete and decodes, but the index claims 4000 bytes, so the picture is shown
    // with the note in a separate message field.
    const core::Json recorded_larger
        = payload(add_live("r.png", png_picture(8, 8), { .category = "image", .size = 4000 }));
    EXPECT_EQ(recorded_larger["kind"], "image");
    EXPECT_EQ(recorded_larger["message"], note);

    // A hundred thousand squared is 10,000,000,000 pixels, far beyond the limit of 64 megapixels.
    // The call is rejected instead of returning a payload.
    const CallOutcome bomb = preview(add_live("bomb.png", png_header_declaring(100000, 100000, 2048), picture));
    EXPECT_FALSE(bomb.resolved);
    EXPECT_EQ(bomb.text, "image error: image of 100000x100000 pixels is larger than 64 megapixels");
    const CallOutcome broken = preview(add_live("broken.png", bytes_of("not a picture"), picture));
    EXPECT_EQ(broken.text.rfind("image error: ", 0), 0u) << broken.text;
}

TEST_F(FilePreview, ArchivesShowTheirHeader)
{
    std::vector<std::uint8_t> zip(100, 0x41);
    std::copy_n(std::begin({ 0x50, 0x4B, 0x03, 0x04 }), 4, zip.begin());
    const std::string zip_message = message_of(payload(add_live("x.zip", zip)));
    EXPECT_TRUE(zip_message.starts_with("Archive \"x.zip\" (ZIP, about 100 bytes).\n")) << zip_message;
    EXPECT_NE(zip_message.find("\n\n00000000  50 4B 03 04 41"), std::string::npos) << zip_message;

    std::vector<std::uint8_t> rar5 { 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00 };
    const std::string rar_message = message_of(payload(add_live("y.rar", rar5, { .size = 0 })));
    EXPECT_TRUE(rar_message.starts_with("Archive \"y.rar\" (compressed/archive, about 8 bytes).")) << rar_message;

    const std::string long_message
        = message_of(payload(add_live("z.bin", std::vector<std::uint8_t>(3000, 0x1F), { .category = "archive" })));
    const std::size_t dump_start = long_message.find("00000000  ");
    ASSERT_NE(dump_start, std::string::npos);
    const std::string dump = long_message.substr(dump_start);
    // 512 bytes at 16 to a line make 32 lines, each with its line end. The note stands before the
    // dump, so it adds nothing to the count.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 32) << "512 bytes at most";
    EXPECT_NE(long_message.find("full file.\n\n" + note), std::string::npos) << long_message;
}

TEST_F(FilePreview, UnknownIdsTasksAndPaths)
{
    // The lambda drops the write guard before the previews start. A folder has an id in the index
    // but is answered like an unknown file. Among the other ids, 4294967296 would turn into 0 if
    // it were narrowed to 32 bits.
    const std::int64_t folder = [&] {
        auto guard = world.tasks.store().write();
        return static_cast<std::int64_t>(*(*guard)->ensure_dir_in_task_index(task_id, false, 0, "D", "/E/D"));
    }();
    for (const std::int64_t id :
        { std::int64_t { 0 }, std::int64_t { -1 }, std::int64_t { 4294967296 }, folder, std::int64_t { 999 } }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(preview(id).text, "file not found: " + std::to_string(id));
    }
    EXPECT_EQ(preview(1, "nope").text, "task not found: nope");
    // A row whose file cannot be found is an answer of kind message, not a rejection as for an
    // unknown id.
    const std::int64_t missing = add({ .tree_path = "/E/nowhere/x.txt", .recoverable_path = "/nonexistent/x.txt" });
    EXPECT_EQ(message_of(payload(missing)), "File does not exist or is index-only");
}

TEST_F(FilePreview, APathTheTaskNeverScannedIsNotRead)
{
    // As a loaded scan file may name any path: the preview reads what recovery would copy, and nothing else.
    TempDir elsewhere;
    // The file exists with known content, so a missing message in its place would show that the
    // limit to the scanned folder no longer holds.
    const std::string outside = elsewhere.write_text("shadow", "root:secret");
    struct Row {
        const char* name;
        FileSpec spec;
        std::string message;
    };
    const Row rows[] = {
        { "a copy outside", { .tree_path = "/E/shadow", .recoverable_path = outside },
            "File does not exist or is index-only" },
        { "a path outside", { .tree_path = outside }, "File does not exist or is index-only" },
        { "a deleted file's copy outside",
            { .tree_path = "/E/Deleted/shadow", .deleted = true, .recoverable_path = outside },
            "Deleted file \"shadow\" cannot be previewed right now.\nSize was not recorded in the index.\n"
            "If it still fails, data may be overwritten — use Recover to export the full file." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const core::Json shown = payload(add(row.spec));
        EXPECT_EQ(message_of(shown), row.message);
        EXPECT_EQ(shown.dump().find("secret"), std::string::npos) << shown.dump();
    }
}

TEST_F(FilePreview, DeletedFilesWithoutAnyRouteSayWhy)
{
    const std::string sized = message_of(payload(add({ .tree_path = "/E/report.pdf", .size = 5000, .deleted = true })));
    EXPECT_EQ(sized,
        "Deleted file \"report.pdf\" cannot be previewed right now.\n"
        "Indexed size about 5000 bytes.\n"
        "If it still fails, data may be overwritten — use Recover to export the full file.");
    const std::string archive = message_of(payload(add({ .tree_path = "/E/old.ZIP", .deleted = true })));
    EXPECT_NE(archive.find("\nSize was not recorded in the index.\nArchive preview only reads"), std::string::npos)
        << archive;
    // No drive letter from the task's source nor from the path.
    std::string folder_task;
    {
        auto guard = world.tasks.store().write();
        folder_task = (*guard)->create_task("f", "folder", "folder", "/srv/data")->id;
    }
    // The inode alone is not enough: without a drive letter no exporter is called, as the empty
    // record shows.
    const std::int64_t lost = add({ .tree_path = "/Scan Results/a.txt", .deleted = true, .inode = "42" }, folder_task);
    EXPECT_EQ(preview(lost, folder_task).json()["kind"], "message");
    EXPECT_TRUE(recording.lines().empty());
}

TEST_F(FilePreview, DeletedFilesAreExportedIntoAFolderOfTheirOwn)
{
    const std::int64_t dashed = add({ .tree_path = "/E/Deleted/a.txt", .deleted = true, .inode = "5-128-1" });
    EXPECT_NE(message_of(payload(dashed)).find("cannot be previewed right now"), std::string::npos);
    // With no content set each exporter fails, so the record shows the full chain in order: ntfs,
    // then exfat under the same file name, then exfat under a name of its own. Dashes become
    // underscores in the file name, and 2048 is the byte limit.
    EXPECT_EQ(recording.lines(),
        (std::vector<std::string> { R"(icat_ntfs \\.\E: 5-128-1 2048 icat_5_128_1)",
            R"(icat_exfat \\.\E: 5-128-1 2048 icat_5_128_1)",
            R"(icat_exfat \\.\E: 5-128-1 2048 icat_exfat_5_128_1)" }));

    recording.content["icat_ntfs"] = "exported text";
    const core::Json exported = payload(dashed);
    EXPECT_EQ(exported["kind"], "text");
    EXPECT_EQ(exported["text"], "exported text");
    // The first entry belongs to the failed preview and the last to the successful one, so one
    // list gives both folders.
    const auto destinations = recording.destinations();
    const fs::path first_folder = destinations[0].parent_path();
    const fs::path second_folder = destinations.back().parent_path();
    EXPECT_NE(first_folder, second_folder) << "each preview exports into a folder of its own";
    EXPECT_EQ(
        second_folder.parent_path(), fs::path(data_home.path()) / "Quillmaren/work/tasks" / task_id / "preview_export");
    EXPECT_FALSE(fs::exists(first_folder));
    EXPECT_FALSE(fs::exists(second_folder)) << "the folder goes once the preview has read it";

    // A live copy that is empty does not count while there is an inode to export by; without one it is read.
    const std::string empty = files.write_file("empty.txt", {});
    const std::int64_t with_inode
        = add({ .tree_path = "/E/Deleted/b.txt", .deleted = true, .recoverable_path = empty, .inode = "7-128-1" });
    EXPECT_EQ(payload(with_inode)["text"], "exported text");
    const std::int64_t without_inode
        = add({ .tree_path = "/E/Deleted/c.txt", .deleted = true, .recoverable_path = empty });
    EXPECT_EQ(payload(without_inode)["text"], "");
    const std::int64_t to_folder = add(
        { .tree_path = "/E/Deleted/d.txt", .deleted = true, .recoverable_path = files.path(), .inode = "8-128-1" });
    EXPECT_EQ(payload(to_folder)["text"], "exported text") << "a folder is never a live copy";

    // A deleted picture larger than the cap is exported only as far as its first 2048 bytes, which do not decode:
    // they are shown as hex, as the head of a larger picture on disk is.
    std::vector<std::uint8_t> head = png_picture(16, 16);
    head.resize(2048, 0x5a);
    // Byte 40 lies behind the 8-byte signature and the 25-byte IHDR chunk, so the data still
    // begins like a PNG but does not decode.
    head[40] ^= 0xff;
    recording.content["icat_ntfs"] = std::string(head.begin(), head.end());
    const std::int64_t picture = add(
        { .tree_path = "/E/Deleted/lost.png", .category = "image", .size = 3172, .deleted = true, .inode = "9-128-1" });
    const core::Json shown = payload(picture);
    ASSERT_EQ(shown.value("kind", ""), "hex") << shown.dump();
    EXPECT_TRUE(shown["hex"].get<std::string>().starts_with("00000000  89 50 4E 47 0D 0A 1A 0A"));
    EXPECT_TRUE(shown["hex"].get<std::string>().ends_with("\n\n" + note));

    // An archive with a record number takes the capped icat route; its message names the export file.
    recording.content["icat_ntfs_disk"] = "PK\x03\x04rest";
    const std::int64_t archive
        = add({ .tree_path = "/E/Deleted/e.zip", .category = "archive", .size = 9000, .deleted = true, .inode = "42" });
    const std::string message = message_of(payload(archive));
    EXPECT_TRUE(message.starts_with("Archive \"frn_42\" (ZIP, about 9000 bytes).")) << message;
    EXPECT_EQ(recording.lines().back(), "icat_ntfs_disk E 42 2048 frn_42");
}

// Writing an export onto the scanned volume could overwrite the very data still to be recovered,
// so in this case exports go to the runtime folder instead.
class MemoryBackedPreview : public FilePreview { };

TEST_F(MemoryBackedPreview, ExportsGoToTheRuntimeFolderWhenTheTaskFolderIsOnTheSource)
{
    // The application data lies on the scanned volume: E's mount folder holds it.
    TestDrives on_source({ { 'E', image.path() + "/volume.img", data_home.path() } });
    recording.content["icat_ntfs_disk"] = "from icat";
    const std::int64_t record = add({ .tree_path = "/E/Deleted/a.txt", .size = 100, .deleted = true, .inode = "42" });
    EXPECT_EQ(payload(record)["text"], "from icat");
    EXPECT_EQ(recording.lines(), (std::vector<std::string> { "icat_ntfs_disk E 42 2048 frn_42" }))
        << "no whole-record export into memory";
    const fs::path folder = recording.destinations()[0].parent_path();
    EXPECT_EQ(folder.parent_path(), fs::path(runtime.path()) / "Quillmaren");
    EXPECT_FALSE(fs::exists(fs::path(data_home.path()) / "Quillmaren/work"));

    // Without the runtime folder there is no fallback to the task folder; the preview gives up
    // with a message.
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(payload(record)["kind"], "message") << "nowhere safe to export to";
}

class FixturePreview : public FilePreview {
protected:
    FixturePreview()
        : FilePreview(&engines)
    {
    }

    commands::EnginePreviewExporters engines { ipc::ExportRoute([] { return true; }, {}) };
};

TEST_F(FixturePreview, DeletedTextFilesShowTheirFirstBytesAsIcatGivesThem)
{
    auto drives_in_force = FixtureDrives::install();
    if (!drives_in_force)
        GTEST_SKIP() << drives_in_force.error().message;
    const Fixture& fat32 = (*drives_in_force)->fat32;
    const Fixture& ntfs = (*drives_in_force)->ntfs;
    struct Row {
        const Fixture& fixture;
        const char* letter;
        const char* manifest_path;
        const char* icat_fs;
    };
    const Row rows[] = {
        { fat32, "I", "\\A deleted file with a rather long name.txt", "fat" },
        { ntfs, "E", "\\Data\\Old\\letter.txt", "ntfs" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.manifest_path);
        const FixtureFile* file = row.fixture.find(row.manifest_path);
        ASSERT_NE(file, nullptr);
        std::string task;
        {
            auto guard = world.tasks.store().write();
            task = (*guard)->create_task("t", "quick", "volume", std::string(row.letter) + ":")->id;
        }
        // For fat the indexed form is built from the first cluster and the size; for ntfs the
        // manifest's inode is used as it is. The icat command below takes the manifest's inode in
        // both cases.
        const std::string inode = std::string(row.icat_fs) == "fat"
            ? "fat32:" + std::to_string(fat32_first_cluster(row.fixture.image_path, row.manifest_path)) + ":"
                + std::to_string(file->size)
            : file->inode;
        const std::string name = fs::path(file->path.substr(1)).filename().string();
        const std::int64_t id = add({ .tree_path = std::string("/") + row.letter + "/Deleted/" + name,
                                        .category = "document",
                                        .size = file->size,
                                        .deleted = true,
                                        .inode = inode },
            task);
        // head cuts at the same 2048 bytes as the preview. By default the exit status of a
        // pipeline is that of its last command, so the check for an empty text is what catches an
        // icat that gave nothing.
        const ShellOutput icat = shell_output(fmt::format(
            "icat -f {} {} {} | head -c 2048", row.icat_fs, shell_quote(row.fixture.image_path), file->inode));
        ASSERT_EQ(icat.exit_status, 0);
        ASSERT_FALSE(icat.text.empty());
        const core::Json shown = preview(id, task).json();
        EXPECT_EQ(shown["kind"], "text");
        const std::string expected = icat.text + (file->size > 2048 ? "\n\n" + note : "");
        EXPECT_EQ(shown["text"], expected);
    }
}

} // namespace
} // namespace quillmar::testing
