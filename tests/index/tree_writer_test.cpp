// The tree writer: folder chains under "Scan Results", the virtual roots, files on disk, the folder-chain repair,
// and errors reaching the writer's caller.
#include "index/tree_writer.h"

#include <map>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/task_id.h"
#include "index/batch_writers.h"
#include "index/folder_pages.h"
#include "support/temp_dir.h"

namespace quillmar::index {
namespace {

using foundation::AppError;

// Tests how scan results are written into a task's index as a folder tree. A writer is bound to a
// store and a task id; each add call maps the given path, creates the folders missing above it,
// and upserts the item, returning its node id or an error. This fixture owns the store and one
// task, and its helpers read nodes and their pooled texts back for comparison. Later tests use
// real files in a temporary directory, import a saved scan, repair missing folder chains, and fill
// a string pool until writing fails.
struct Fixture {
    TaskStore store;
    // Calls into the store while the fixture is being built, so it must stay declared after the
    // store: members are initialized in the order of their declaration.
    std::string task_id = store.create_task("scan", "deep", "volume", "C:")->id;

    // Looks the index up anew on each call, so what a writer added in between is seen. The task
    // must exist, because the result is dereferenced unchecked.
    const TaskIndex& index() const { return **store.find_task_index(task_id); }
    // The fallback text makes a missing string show up as a readable mismatch rather than as an
    // access to an empty optional.
    std::string text(std::uint32_t offset) const { return index().pool().string_at(offset).value_or("<none>"); }
    const IndexNode& node(std::uint32_t id) const { return *index().node(id); }
    std::string path(std::uint32_t id) const { return text(node(id).tree_path); }
    // Goes from text to pool offset to node id. A miss at either step gives 0, which is not the id
    // of a node, so tests can also use it to show that a folder was not created.
    std::uint32_t id_at(std::string_view tree_path) const
    {
        const auto offset = index().pool().find(tree_path);
        return offset ? index().node_at_path(*offset).value_or(0) : 0;
    }
};

// Just long enough for content detection to answer image/png. Its length also serves as the
// expected size on disk.
const std::vector<std::uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };

TEST(TreePaths, VirtualRootsSplitsAndRootTest)
{
    // The volume letter moves to the front and gains a colon, with the virtual root placed below
    // it. Paths under Lost Files get a Deleted folder exactly once, whether or not they already
    // name it. The letter must be one whole character: two bytes that encode one UTF-8 character
    // count, Cx does not, and a path that fits no rule comes back unchanged.
    const std::pair<const char*, const char*> mapped[] = {
        { "/Recycle Bin/C/a.txt", "/C:/Recycle Bin/a.txt" },
        { "/Lost Files/D/Deleted/x/y.jpg", "/D:/Deleted/x/y.jpg" },
        { "/Lost Files/D/x/y.jpg", "/D:/Deleted/x/y.jpg" },
        { "/Lost Files/Nameless Files/E", "/E:/Deleted/Nameless Files" },
        { "/Lost Files/Nameless Files/E/RECOVER_9.bin", "/E:/Deleted/Nameless Files/RECOVER_9.bin" },
        { "/Lost Path/C/$VeskoLost/1.dat", "/C:/Lost Path/$VeskoLost/1.dat" },
        { "/Deleted/C/x/a.txt", "/C:/Deleted/x/a.txt" },
        { "/Deleted/Cx", "/Deleted/Cx" },
        { "/Deleted/", "/Deleted/" },
        { "/Deleted/\xC3\x84/a", "/\xC3\x84:/Deleted/a" },
        { "/C/Users/a.txt", "/C/Users/a.txt" },
    };
    for (const auto& [input, expected] : mapped) {
        SCOPED_TRACE(input);
        EXPECT_EQ(map_virtual_root(input), expected);
    }
    using Split = std::pair<std::string, std::string>;
    EXPECT_EQ(split_tree_path("/a/b"), Split("/a", "b"));
    EXPECT_EQ(split_tree_path("/a"), Split("/", "a"));
    // A trailing slash leaves the name empty and the whole path as the parent.
    EXPECT_EQ(split_tree_path("/a/b/"), Split("/a/b", ""));
    // Backslashes count as separators and a missing leading slash is added, so the parent is
    // always given in rooted form.
    EXPECT_EQ(split_tree_path("x\\y.txt"), Split("/x", "y.txt"));
    for (const char* root : { "/", "//", "", "\\" })
        EXPECT_TRUE(is_root_tree_path(root)) << root;
    EXPECT_FALSE(is_root_tree_path("/a"));
}

TEST(TreeWriter, DeletedFileGetsItsFolderChainUnderTheRoot)
{
    Fixture f;
    TreeWriter writer(f.store, f.task_id);
    // The path is first mapped to /C:/Deleted/a/b.txt, so the chain to build is the root, C:,
    // Deleted and a, each the parent of the next.
    const auto id = writer.add_deleted_file(
        "/Lost Files/C/Deleted/a/b.txt", std::nullopt, std::nullopt, 10, std::string_view("fat32:5:10"), std::nullopt);
    ASSERT_TRUE(id);
    const std::uint32_t root = f.id_at("/");
    EXPECT_EQ(f.text(f.node(root).name), "Scan Results");
    EXPECT_EQ(f.node(f.id_at("/C:")).parent, root);
    EXPECT_EQ(f.node(f.id_at("/C:/Deleted")).parent, f.id_at("/C:"));
    EXPECT_EQ(f.node(f.id_at("/C:/Deleted/a")).parent, f.id_at("/C:/Deleted"));
    EXPECT_TRUE(f.node(f.id_at("/C:/Deleted/a")).is_folder());
    EXPECT_EQ(f.path(*id), "/C:/Deleted/a/b.txt");
    EXPECT_EQ(f.text(f.node(*id).name), "b.txt");
    EXPECT_EQ(f.text(f.node(*id).category), "document");
    EXPECT_EQ(f.node(*id).parent, f.id_at("/C:/Deleted/a"));
    EXPECT_TRUE(f.node(*id).is_deleted());
    EXPECT_EQ(f.node(*id).size, 10u);
    // Offset 0 stands for no text. Without a file on disk there is neither content to detect a
    // type from nor a place to recover from.
    EXPECT_EQ(f.node(*id).mime_type, 0u);
    EXPECT_EQ(f.node(*id).recoverable_path, 0u);
    // Deleted counts reach the top folder below the root.
    EXPECT_EQ(f.index().deleted_counts().at(f.id_at("/C:")), 1u);
}

// Without data at hand, the name a deleted file is shown by tells its kind, whatever the case of its extension.
TEST(TreeWriter, DeletedFileWithoutDataTakesTheKindOfItsName)
{
    struct Row {
        const char* path;
        std::optional<std::string_view> name;
        const char* category;
    };
    // The extension is read from the shown name: a given name wins over the path, the inode suffix
    // is cut off first so that x.mp4#inode=7 is a video, and a leading dot alone, as in .profile,
    // starts no extension.
    const Row rows[] = {
        { "/Deleted/C/pics/LOST PICTURE.PNG", std::nullopt, "image" },
        { "/Deleted/C/pics/_ACATION.JPG", std::nullopt, "image" },
        { "/Deleted/C/x.mp4#inode=7", std::nullopt, "video" },
        { "/Deleted/C/y.bin", std::string_view("given.mp3"), "audio" },
        { "/Deleted/C/report.PDF", std::nullopt, "document" },
        { "/Deleted/C/data.bin", std::nullopt, "other" },
        { "/Deleted/C/noext", std::nullopt, "other" },
        { "/Deleted/C/.profile", std::nullopt, "other" },
    };
    Fixture f;
    TreeWriter writer(f.store, f.task_id);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto id = writer.add_deleted_file(row.path, row.name, std::nullopt, 1, std::nullopt, std::nullopt);
        ASSERT_TRUE(id);
        EXPECT_EQ(f.text(f.node(*id).category), row.category);
    }
}

TEST(TreeWriter, NamesFoldersAndTheFolderCache)
{
    Fixture f;
    TreeWriter writer(f.store, f.task_id);
    // The suffix only keeps equal paths apart, so it does not appear in the name.
    const auto keyed = writer.add_deleted_file(
        "/Deleted/C/x.txt#inode=7", std::nullopt, std::nullopt, 1, std::string_view("7"), std::nullopt);
    EXPECT_EQ(f.text(f.node(*keyed).name), "x.txt");
    const auto named = writer.add_deleted_file(
        "/Deleted/C/y.bin", std::string_view("given.bin"), std::nullopt, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(f.text(f.node(*named).name), "given.bin");

    // Folders go through the same mapping as files, so the recycle bin of D ends up below /D:.
    const auto folder = writer.add_deleted_folder("/Recycle Bin/D/old", 4096, std::string_view("fat32:3:0"));
    EXPECT_EQ(f.path(*folder), "/D:/Recycle Bin/old");
    EXPECT_TRUE(f.node(*folder).is_folder() && f.node(*folder).is_deleted());
    EXPECT_EQ(f.text(f.node(*folder).category), "folder");
    // A file below the deleted folder goes under it through the cache.
    const auto inside = writer.add_deleted_file(
        "/Recycle Bin/D/old/z.txt", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(f.node(*inside).parent, *folder);

    const std::size_t nodes_before = f.index().nodes().size();
    // The two files written first already made /C: and /C:/Deleted, which leaves only the folder x
    // to create.
    ASSERT_TRUE(writer.add_deleted_file("/Deleted/C/x/a.txt", std::nullopt, std::nullopt, 1, std::nullopt, 0));
    EXPECT_EQ(f.index().nodes().size(), nodes_before + 2); // /C:/Deleted/x and the file
    // The folder x is now known to the writer, so only the file itself is new.
    ASSERT_TRUE(writer.add_deleted_file("/Deleted/C/x/b.txt", std::nullopt, std::nullopt, 1, std::nullopt, 0));
    EXPECT_EQ(f.index().nodes().size(), nodes_before + 3);
    EXPECT_EQ(f.index().children_of(f.id_at("/C:/Deleted/x"))->size(), 2u);
}

TEST(TreeWriter, FilesOnDiskGiveMimeCategorySizeAndRecoverablePath)
{
    Fixture f;
    testing::TempDir dir;
    // Content and name disagree on purpose, which lets the checks tell which of the two each field
    // is taken from.
    const std::string picture = dir.write_file("shot.txt", png);
    TreeWriter writer(f.store, f.task_id);

    // The content tells the MIME type; the name alone tells the kind.
    const auto deleted
        = writer.add_deleted_file("/Deleted/C/pics/shot.txt", std::nullopt, picture, 999, std::nullopt, std::nullopt);
    EXPECT_EQ(f.text(f.node(*deleted).mime_type), "image/png");
    EXPECT_EQ(f.text(f.node(*deleted).category), "document");
    // The size on disk replaces the 999 passed in.
    EXPECT_EQ(f.node(*deleted).size, png.size());
    EXPECT_EQ(f.text(f.node(*deleted).recoverable_path), picture);

    // When the data is not there, the passed size is kept and the path is not recorded, since
    // nothing could be read from it.
    const auto gone = writer.add_deleted_file(
        "/Deleted/C/pics/gone.jpg", std::nullopt, dir.path() + "/gone.jpg", 999, std::nullopt, std::nullopt);
    EXPECT_EQ(f.node(*gone).size, 999u);
    EXPECT_EQ(f.text(f.node(*gone).category), "image");
    EXPECT_EQ(f.node(*gone).recoverable_path, 0u);

    const auto live = writer.add_disk_file("/C/pics/shot.txt", picture, false, std::string_view("12"), false);
    EXPECT_EQ(f.text(f.node(*live).mime_type), "image/png");
    EXPECT_EQ(f.text(f.node(*live).category), "document");
    EXPECT_FALSE(f.node(*live).is_deleted());
    // With the last argument set, the content is not used for a type, so the MIME type stays empty
    // although the same file gave image/png just before.
    const auto by_name = writer.add_disk_file("/C/pics/shot2.txt", picture, false, std::nullopt, true);
    EXPECT_EQ(f.node(*by_name).mime_type, 0u);
    EXPECT_EQ(f.text(f.node(*by_name).category), "document");
    // Unlike a deleted file, a disk file that is missing keeps its path, and with no size passed
    // in, its size is 0.
    const auto missing
        = writer.add_disk_file("/C/old/report.PDF", dir.path() + "/report.PDF", true, std::nullopt, false);
    EXPECT_EQ(f.node(*missing).size, 0u);
    EXPECT_EQ(f.node(*missing).mime_type, 0u);
    EXPECT_EQ(f.text(f.node(*missing).category), "document");
    EXPECT_EQ(f.text(f.node(*missing).recoverable_path), dir.path() + "/report.PDF");
}

// Linux names take any bytes: reads and copies open the recoverable path, so it keeps them all, as the name does.
TEST(TreeWriter, PathsOnDiskThatAreNotUtf8AreKeptByteForByte)
{
    Fixture f;
    testing::TempDir dir;
    // A hex escape in a literal takes in every hex digit that follows, so the byte has to be
    // followed by another kind of character, here the dot.
    const std::string live_file = dir.write_text("bad\xff.txt", "twelve bytes");
    const std::string exported = dir.write_text("caf\xe9.bin", "seven b");
    const std::string placeholder = dir.write_text("tsk/dir\xfe", "");
    TreeWriter writer(f.store, f.task_id);

    const auto live = writer.add_disk_file("/C/in/bad\xff.txt", live_file, false, std::nullopt, true);
    EXPECT_EQ(f.text(f.node(*live).recoverable_path), live_file);
    EXPECT_EQ(f.text(f.node(*live).name), "bad\xff.txt");
    // The size proves that the file was reached by its raw name: the text written has 12 bytes.
    // The same holds for the deleted file below, where 7 replaces the 1 passed in.
    EXPECT_EQ(f.node(*live).size, 12u);
    const auto deleted
        = writer.add_deleted_file("/Deleted/C/caf\xe9.bin", std::nullopt, exported, 1, std::nullopt, std::nullopt);
    EXPECT_EQ(f.text(f.node(*deleted).recoverable_path), exported);
    EXPECT_EQ(f.node(*deleted).size, 7u);
    const auto listed = writer.add_listed_file("/C/dir\xfe", placeholder, true, "70-128-2", 3);
    EXPECT_EQ(f.text(f.node(*listed).recoverable_path), placeholder);
}

// A listed file stands on an empty placeholder named after its address: the listing tells its size, its name its kind.
TEST(TreeWriter, ListedFilesTakeTheirSizeAndTheirNamesKind)
{
    Fixture f;
    testing::TempDir dir;
    // The file is empty, so any size other than 0 must come from the call and not from the disk.
    const std::string placeholder = dir.write_text("tsk/75-128-2", "");
    TreeWriter writer(f.store, f.task_id);

    const auto deleted = writer.add_listed_file("/Data/Old/Scan.PNG", placeholder, true, "75-128-2", 4708);
    ASSERT_TRUE(deleted);
    // Data is not one of the virtual roots, so the path stays as given, and its folders are still
    // created.
    EXPECT_EQ(f.path(*deleted), "/Data/Old/Scan.PNG");
    EXPECT_EQ(f.text(f.node(*deleted).name), "Scan.PNG");
    EXPECT_EQ(f.node(*deleted).size, 4708u);
    EXPECT_EQ(f.text(f.node(*deleted).category), "image");
    // No type is detected, because an empty placeholder says nothing about the content it stands
    // for.
    EXPECT_EQ(f.node(*deleted).mime_type, 0u);
    EXPECT_TRUE(f.node(*deleted).is_deleted());
    EXPECT_EQ(f.text(f.node(*deleted).inode), "75-128-2");
    EXPECT_EQ(f.text(f.node(*deleted).recoverable_path), placeholder);
    EXPECT_EQ(f.node(f.id_at("/Data/Old")).parent, f.id_at("/Data"));

    // The same placeholder can stand for several entries; the deleted state comes from the
    // argument alone.
    const auto live = writer.add_listed_file("/Data/readme.txt", placeholder, false, "66-128-2", 1313);
    EXPECT_FALSE(f.node(*live).is_deleted());
    EXPECT_EQ(f.text(f.node(*live).category), "document");
    EXPECT_EQ(f.node(*live).size, 1313u);
    const auto unknown = writer.add_listed_file("/Data/b.bin", placeholder, true, "68-128-2", 20000);
    EXPECT_EQ(f.text(f.node(*unknown).category), "other");
}

// One kind per name on every road: whether the data is at hand, what it holds, and which writer adds the file never
// change it; a scan file's rows are read back through the same writers.
TEST(TreeWriter, EveryRoadGivesAFileTheKindOfItsName)
{
    // The length is given explicitly because the text holds a zero byte, at which a plain C string
    // would end. The zeros appended only lengthen the content.
    const std::string ogg = std::string("OggS\0\x02", 6) + std::string(40, '\0');
    const std::string zip = std::string("PK\x03\x04", 4) + std::string(40, '\0');
    const std::string png_text(png.begin(), png.end());
    // Each content is set against its name: one Ogg content is audio or video by extension, one
    // ZIP content serves two document formats, and the picture bytes under shot.txt and noext must
    // not turn either into an image.
    const struct {
        const char* name;
        std::string content;
        const char* kind;
    } rows[] = {
        { "song.ogg", ogg, "audio" },
        { "clip.OGV", ogg, "video" },
        { "movie.mpeg", "no signature", "video" },
        { "letter.odt", zip, "document" },
        { "report.docx", zip, "document" },
        { "scan.ppm", "P6\n2 2\n255\n", "image" },
        { "layers.xcf", "gimp xcf file", "image" },
        { "photo.TIFF", "II*", "image" },
        { "shot.txt", png_text, "document" },
        { "main.py", "print(1)", "other" },
        { "mail.sqlite", "SQLite format 3", "other" },
        { "noext", png_text, "other" },
    };
    Fixture f;
    testing::TempDir dir;
    TreeWriter writer(f.store, f.task_id);
    std::vector<foundation::RecoveredFile> saved;
    std::map<std::string, std::string> saved_kinds;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        // Stored under an address, the data carries no extension of its own.
        const std::string data = dir.write_text("data/" + name + "/1234", row.content);
        const std::string placeholder = dir.write_text("tsk/" + name, "");
        // The five ways in are a deleted file without data, one with data, a disk file with its
        // content read, one judged by name only, and a listed file with a placeholder. Each has
        // its own folder, so equal names do not collide.
        const std::uint32_t written[] = {
            *writer.add_deleted_file("/Deleted/C/bare/" + name, std::nullopt, std::nullopt, 1, std::nullopt, 0),
            *writer.add_deleted_file("/Deleted/C/exported/" + name, std::nullopt, data, 1, std::nullopt, 0),
            *writer.add_disk_file("/C/sniffed/" + name, data, false, std::nullopt, false),
            *writer.add_disk_file("/C/walked/" + name, data, false, std::nullopt, true),
            *writer.add_listed_file("/C/listed/" + name, placeholder, true, "5-128-1", 1),
        };
        for (const std::uint32_t id : written)
            EXPECT_EQ(f.text(f.node(id).category), row.kind) << f.path(id);
        // Every name is saved once as deleted and once as live, in separate folders, so that both
        // cases of the import are covered.
        for (const bool deleted : { true, false }) {
            foundation::RecoveredFile file;
            file.path = fmt::format("/C/{}/{}", deleted ? "gone" : "live", name);
            file.name = name;
            file.deleted = deleted;
            file.recoverable_path = data;
            // Saved with a kind that is wrong for most rows, so a right answer after the import
            // must have been worked out from the name.
            file.category = "other";
            // The expected kind is kept by path because the imported list need not come back in
            // the order saved. The path has to be read before the file is moved away on the next
            // line.
            saved_kinds.emplace(file.path, row.kind);
            saved.push_back(std::move(file));
        }
    }
    foundation::ScanTask task;
    task.id = "saved";
    const core::TaskId id = core::TaskId::parse(task.id).value();
    // The import goes into the store that already holds the fixture's task, under an id of its
    // own, so the two sets of files stay separate.
    ASSERT_TRUE(import_scan_tasks(f.store, id, task, saved));
    const auto imported = list_task_files(f.store, "saved");
    ASSERT_TRUE(imported);
    ASSERT_EQ(imported->size(), saved.size());
    for (const foundation::RecoveredFile& file : *imported)
        EXPECT_EQ(file.category, saved_kinds[file.path]) << file.path;
}

TEST(TreeWriter, DirChainCreatesMissingFoldersAboveDeletedFilesOnce)
{
    Fixture f;
    IndexItem lost;
    lost.name = "c.txt";
    lost.path = "/a/b/c.txt";
    lost.category = "other";
    lost.deleted = true;
    // Goes straight to the index and not through the writer, so the file stands there without the
    // folders its path names.
    ASSERT_TRUE(f.store.upsert_in_task_index(f.task_id, lost));
    IndexItem live = lost;
    live.path = "/q/r/live.txt";
    live.deleted = false;
    ASSERT_TRUE(f.store.upsert_in_task_index(f.task_id, live));
    for (const char* path : { "/a/b/d.txt", "/a/e/f.txt", "/top.txt" }) {
        IndexItem more = lost;
        more.path = path;
        ASSERT_TRUE(f.store.upsert_in_task_index(f.task_id, more));
    }

    // The three are /a, /a/b and /a/e: two files share /a/b, and /top.txt needs none. The root is
    // not part of the number, and /q and /q/r stay missing because only a live file lies below
    // them.
    EXPECT_EQ(ensure_dir_chain(f.store, f.task_id), 3u);
    EXPECT_EQ(f.node(f.id_at("/a/e")).parent, f.id_at("/a"));
    EXPECT_EQ(f.node(f.id_at("/a")).parent, f.id_at("/"));
    EXPECT_EQ(f.node(f.id_at("/a/b")).parent, f.id_at("/a"));
    EXPECT_EQ(f.id_at("/q"), 0u);
    // A second run finds the chains complete, so repeating the repair changes nothing.
    EXPECT_EQ(ensure_dir_chain(f.store, f.task_id), 0u);
    EXPECT_EQ(ensure_dir_chain(f.store, "missing").error().kind(), AppError::Kind::TaskNotFound);
}

TEST(TreeWriter, ErrorsReachTheCaller)
{
    TaskStore store;
    // A writer can be made for a task that does not exist; the error appears with the first write.
    TreeWriter lost_task(store, "no-such-task");
    const auto missing = lost_task.add_deleted_file("/Deleted/C/a", std::nullopt, std::nullopt, 0, std::nullopt, 0);
    EXPECT_EQ(missing.error().kind(), AppError::Kind::TaskNotFound);

    // A string pool that fills up: the writer's caller gets the error, and what was written stays.
    TaskStore small([] { return core::Result<std::string>("t"); }, 200);
    ASSERT_TRUE(small.create_task("scan", "deep", "volume", "C:"));
    TreeWriter writer(small, "t");
    // Starts as a success so that the loop is entered.
    foundation::AppResult<std::uint32_t> result = 0u;
    int written = 0;
    // Each name is new, so each file needs room in the pool. The limit of 100 ends the loop even
    // if the pool never fills, and the assertion after it then fails.
    for (; written < 100 && result; ++written)
        result = writer.add_deleted_file("/Deleted/C/dir/file" + std::to_string(written) + ".bin", std::nullopt,
            std::nullopt, 0, std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), AppError::Kind::Other);
    EXPECT_THAT(result.error().text(), ::testing::HasSubstr("string pool full"));
    // The counter also goes up after the call that failed. If the third call fails, it stands at 3
    // with 2 files stored, hence the 1 taken off.
    EXPECT_EQ((*small.find_task_index("t"))->files().size(), static_cast<std::size_t>(written - 1));
}

} // namespace
} // namespace quillmar::index
