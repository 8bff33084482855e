// Priming of exFAT folders with Debian's fls on the exfat test image (drive H:). The layer import is issue-side
// work of the exFAT pipeline; here a stand-in lists the folder with the real fls and writes what it lists.
#include "tasks/folder_priming.h"

#include <gtest/gtest.h>

#include "index/folder_pages.h"
#include "index/path_forms.h"
#include "index/tree_writer.h"
#include "scan/scan_events.h"
#include "support/fixture_drives.h"
#include "tasks_harness.h"
#include "tools/fls_runners.h"

namespace quillmar::tasks {
namespace {

using foundation::AppResult;

// Lists the folder with fls (deleted entries only) and writes each below the drive's "Deleted" tree.
struct ListingLayerImport {
    // Filled before fls runs, so a request shows up here even when the listing then fails. An
    // empty list proves that the body answered without reaching the import.
    std::vector<scan::FlsLayerRequest> requests;

    // The returned closure holds this object's address, not a copy of it. The object therefore has
    // to stay in place and outlive whatever keeps the route.
    scan::FlsLayerImport route()
    {
        return [this](scan::ScanContext& context, const std::string& task_id, const scan::FlsLayerRequest& request,
                   scan::FlsFolderCache&) -> AppResult<scan::FlsLayerResult> {
            requests.push_back(request);
            auto listing = tools::fls_list_exfat_dir(request.fls_path, request.device, request.folder_inode, true,
                request.time_limit, request.log_path, request.folder_path);
            if (!listing)
                return core::failure(listing.error());
            scan::FlsLayerResult result;
            std::optional<std::int64_t> folder_node;
            {
                // Taken after fls has finished and held for this block alone: the listing does not
                // keep the store locked, and the event below goes out with the guard released.
                auto guard = context.store.write();
                index::TreeWriter writer(**guard, task_id);
                for (const tools::FlsEntry& entry : listing->entries) {
                    const std::string path = index::lost_deleted_folder_path(request.drive_letter, entry.path);
                    const auto added = entry.is_dir
                        ? writer.add_deleted_folder(path, 0, entry.inode)
                        : writer.add_deleted_file(path, entry.name, std::nullopt, 0, entry.inode, std::nullopt);
                    // The first entry that cannot be written ends the import. The count so far is
                    // dropped and the caller gets just the error.
                    if (!added)
                        return core::failure(added.error());
                    // Folders count as well as files. That is why priming "Old" answers 3 although
                    // two files are found below it.
                    ++result.imported;
                }
                // The folder's own node goes into the event, so that the receiver can tell which
                // part of the tree grew. If it cannot be had, that is no error: folder_node stays
                // empty and the event is still sent.
                const auto folder = writer.ensure_parent_dirs(index::map_virtual_root(
                    index::lost_deleted_folder_path(request.drive_letter, request.folder_path)));
                if (folder)
                    folder_node = *folder;
            }
            // No event for the top of the "Deleted" tree, whose folder path is empty, nor for a
            // listing that wrote nothing.
            if (!request.folder_path.empty() && result.imported != 0)
                scan::emit_tree_layer_updated(context, task_id, request.folder_path, result.imported, folder_node);
            return result;
        };
    }
};

// Gives each test a fresh store with one imported task for H:, wired so that layer imports land in
// m_import. The tests add the folder nodes they need themselves.
class FolderPriming : public ::testing::Test {
protected:
    // Done here and not in a constructor because ASSERT_TRUE needs a function returning void. When
    // it fails, GoogleTest skips the test body, so no test runs without its drives.
    void SetUp() override
    {
        auto drives = testing::FixtureDrives::install();
        ASSERT_TRUE(drives.has_value()) << drives.error().message;
        m_drives = std::move(*drives);
        TaskManagerOptions options;
        // Starts from the default routes and replaces one of them, so the rest of the scan wiring
        // stays as it is by default. The routes must be complete before the options are moved into
        // the harness.
        options.routes = scan::default_scan_routes();
        options.routes->fls_layer_import = m_import.route();
        m_harness = std::make_unique<testing::TasksHarness>(std::move(options));
        m_harness->import_task("H:\\", {});
    }

    // A deleted folder node of the task at a tree path, with an inode text or none.
    std::uint64_t folder_node(const std::string& path, std::optional<std::string> inode)
    {
        // The write guard ends with this function, so the body under test finds the store free.
        // The id returned is what the tests pass on as the node argument.
        auto guard = m_harness->manager.store().write();
        index::TreeWriter writer(**guard, "task-1");
        return writer.add_deleted_folder(path, 0, inode).value();
    }

    // Gives one text per file, its path below the folder and its inode, as in "notes.txt 15747". A
    // file without an inode keeps the trailing blank.
    std::vector<std::string> files_below(const std::string& folder)
    {
        std::vector<std::string> names;
        auto guard = m_harness->manager.store().read();
        const auto files = index::list_task_files(**guard, "task-1").value();
        for (const auto& file : files) {
            // The added slash keeps a sibling out: "/H:/Deleted/Older/x" does not start with
            // "/H:/Deleted/Old/". The same slash is the extra 1 that substr skips.
            if (file.path.starts_with(folder + "/"))
                names.push_back(file.path.substr(folder.size() + 1) + " " + file.inode.value_or(""));
        }
        // Sorted so that the expected lists do not depend on the order in which the store gives
        // the files.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The order of these three matters. Members are destroyed from last to first, so the harness
    // goes before m_import, whose address its route holds, and the drives go last.
    std::unique_ptr<testing::FixtureDrives> m_drives;
    ListingLayerImport m_import;
    std::unique_ptr<testing::TasksHarness> m_harness;
};

TEST_F(FolderPriming, AddsTheFilesOfADeletedFolderAndSendsTheLayerEvent)
{
    // The node already carries inode 413, and the request below must show that same text.
    const std::uint64_t node = folder_node("/Lost Files/H/Deleted/Old", "413");
    const auto added = fls_exfat_prime_folder_body(m_harness->manager, "task-1", node, std::nullopt);
    ASSERT_TRUE(added.has_value()) << foundation::fmt_app_error(added.error());
    EXPECT_EQ(*added, 3U);
    ASSERT_EQ(m_import.requests.size(), 1U);
    const scan::FlsLayerRequest& request = m_import.requests.front();
    EXPECT_EQ(request.drive_letter, 'H');
    EXPECT_EQ(request.device, "\\\\.\\H:");
    EXPECT_EQ(request.folder_inode, "413");
    EXPECT_EQ(request.folder_path, "Old");
    EXPECT_TRUE(request.under_deleted_root);
    EXPECT_EQ(request.time_limit, priming_fls_limit);
    // The node was added below "/Lost Files/H/Deleted", yet its files are read back below
    // "/H:/Deleted": both spellings lead to one tree.
    EXPECT_EQ(files_below("/H:/Deleted/Old"), (std::vector<std::string> { "notes.txt 15747", "photo.jpg 15750" }));
    const auto layers = m_harness->events->named("scan-tree-layer-updated");
    ASSERT_EQ(layers.size(), 1U);
    EXPECT_EQ(layers.front().payload["parentRel"], "Old");
    EXPECT_EQ(layers.front().payload["indexed"], 3);
    // The event must name the node the caller asked for. A second node for the same folder would
    // leave the page updating the wrong one.
    EXPECT_EQ(layers.front().payload["parentNodeId"], node);
}

// The nodes have no inode, so the body has to walk the path from the drive's root to find one. The
// recorded request shows which inode it found.
TEST_F(FolderPriming, AFolderWithoutInodeIsFoundByItsPathFirst)
{
    struct Row {
        const char* name;
        const char* tree_path;
        const char* inode;
        const char* folder_path;
        std::vector<std::string> files;
    };
    const Row rows[] = {
        { "through deleted folders", "/Lost Files/H/Deleted/Old/Sub", "15753", "Old/Sub", { "deep.bin 16387" } },
        // The deleted files of a folder that still exists: the path runs through live folders.
        { "a live folder", "/Lost Files/H/Deleted/Data", "410", "Data",
            { "contiguous.bin 3334", "fragmented.bin 3340", "spacer1.bin 3346" } },
    };
    m_harness->manager.scan_control().register_scan_control("task-1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one harness. Without clearing, the request count and the progress texts
        // would include those of the row before.
        m_import.requests.clear();
        m_harness->events->clear();
        const std::uint64_t node = folder_node(row.tree_path, std::nullopt);
        const auto added = fls_exfat_prime_folder_body(m_harness->manager, "task-1", node, std::nullopt);
        ASSERT_TRUE(added.has_value()) << foundation::fmt_app_error(added.error());
        ASSERT_EQ(m_import.requests.size(), 1U);
        EXPECT_EQ(m_import.requests.front().folder_inode, row.inode);
        EXPECT_EQ(m_import.requests.front().folder_path, row.folder_path);
        // The text as the scan's rewording gives it to the page.
        EXPECT_EQ(
            m_harness->events->progress_texts(), std::vector<std::string> { "Reading filesystem deletion records..." });
        const std::string tree_path = row.tree_path;
        // The 8 is the length of "Deleted/". For the first row find gives 14, so the text from 22
        // on is "Old/Sub".
        EXPECT_EQ(files_below("/H:/Deleted/" + tree_path.substr(tree_path.find("Deleted/") + 8)), row.files);
    }
}

TEST_F(FolderPriming, TheRelativePathArgumentIsNormalised)
{
    const std::uint64_t node = folder_node("/Lost Files/H/Deleted/Elsewhere", "413");
    // Unescaped, the argument is a blank, two backslashes, "Old", a backslash and a blank. The
    // blanks and the leading separators go, and the last backslash stays as a slash. The argument
    // also wins over the node's own path, "Elsewhere".
    const auto added = fls_exfat_prime_folder_body(m_harness->manager, "task-1", node, std::string(" \\\\Old\\ "));
    ASSERT_TRUE(added.has_value()) << foundation::fmt_app_error(added.error());
    EXPECT_EQ(m_import.requests.front().folder_path, "Old/");
}

TEST_F(FolderPriming, TheDeletedRootAnswersZeroWithoutListing)
{
    // The root can be named in two ways: by its own node, or by a relative path that holds nothing
    // but blanks and a slash. Both count as success with 0 entries, not as an error.
    const std::uint64_t root = folder_node("/Lost Files/H/Deleted", std::nullopt);
    const std::uint64_t other = folder_node("/Lost Files/H/Deleted/Old", "413");
    EXPECT_EQ(fls_exfat_prime_folder_body(m_harness->manager, "task-1", root, std::nullopt).value(), 0U);
    EXPECT_EQ(fls_exfat_prime_folder_body(m_harness->manager, "task-1", other, std::string("  / ")).value(), 0U);
    EXPECT_TRUE(m_import.requests.empty());
}

TEST_F(FolderPriming, FailsWithItsFixedTexts)
{
    // Made ahead of the table because the rows need their ids. All three lack an inode, so nothing
    // but their paths can decide the answer.
    const std::uint64_t live = folder_node("/H:/Projects", std::nullopt);
    const std::uint64_t no_drive = folder_node("/Scan Results/folder", std::nullopt);
    const std::uint64_t missing_dir = folder_node("/Lost Files/H/Deleted/Nowhere", std::nullopt);
    struct Row {
        const char* name;
        std::string task_id;
        std::uint64_t node;
        std::optional<std::string> rel_path;
        std::string error;
    };
    // Two rows hang on the relative path. Without one, the live folder is refused for its place in
    // the tree; with "Old" given, the node's path still has to yield a drive letter, and "/Scan
    // Results/folder" has none.
    const Row rows[] = {
        { "unknown task", "nope", 1, std::nullopt, "task not found: nope" },
        { "node id 0", "task-1", 0, std::nullopt, "无效目录节点 id: 0" },
        { "node id past 2^32 - 1", "task-1", 4294967296, std::nullopt, "无效目录节点 id: 4294967296" },
        { "no such node", "task-1", 99999, std::nullopt, "Directory node does not exist" },
        { "a live folder", "task-1", live, std::nullopt,
            "Only supports exFAT directories under /Lost Files/<drive>/Deleted/ (current: /H:/Projects)" },
        { "no drive for a relative path", "task-1", no_drive, std::string("Old"),
            "Cannot parse drive letter from directory path" },
        { "a path fls cannot find", "task-1", missing_dir, std::nullopt,
            "fls: 未找到路径段 «Nowhere»（已列出 11 项）" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answered = fls_exfat_prime_folder_body(m_harness->manager, row.task_id, row.node, row.rel_path);
        ASSERT_FALSE(answered.has_value());
        EXPECT_EQ(foundation::fmt_app_error(answered.error()), row.error);
    }
    // Holds for the last row too: there fls does list the root while looking for "Nowhere", but
    // the search fails before any import is asked for.
    EXPECT_TRUE(m_import.requests.empty());
}

TEST_F(FolderPriming, WithoutFlsTheToolIsNotFound)
{
    const std::uint64_t node = folder_node("/Lost Files/H/Deleted/Old", "413");
    testing::ScopedEnv env;
    // Changed only after the fixture and the node are set up, so just the call under test runs
    // without a place to find fls.
    env.set("PATH", "/nonexistent").set("VESKO_BUNDLED_TOOLS", std::nullopt);
    const auto answered = fls_exfat_prime_folder_body(m_harness->manager, "task-1", node, std::nullopt);
    ASSERT_FALSE(answered.has_value());
    EXPECT_EQ(foundation::fmt_app_error(answered.error()), "tool not found: fls (TSK)");
}

} // namespace
} // namespace quillmar::tasks
