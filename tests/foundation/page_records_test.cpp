/*
 * Pins the JSON text of the records sent out for trees, pages, recovery jobs and disks: key order,
 * key names, and which unset values become null and which lose their key. Serializers that take a
 * JsonWriter go through the write helper, while those that return a string are called directly.
 * Most expectations compare whole strings, so adding or moving a key in a serializer means
 * changing them here too.
 */
#include <gtest/gtest.h>

#include "foundation/disk_volume.h"
#include "foundation/page_results.h"
#include "foundation/recover_records.h"
#include "foundation/tree_views.h"

namespace quillmar::foundation {
namespace {

// JsonWriter fills the string it is given, so text is declared first and outlives the writer.
template <typename Record, typename Writer> std::string write(const Record& record, Writer writer)
{
    std::string text;
    core::JsonWriter out(text);
    writer(out, record);
    return text;
}

TEST(TreeNodeView, TopLevelNodeHasNullParentAndNoRecoveryAnnotations)
{
    TreeNodeView view;
    view.id = 1;
    view.task_id = "t";
    view.name = "E:";
    view.tree_path = "/E:";
    view.is_directory = true;
    view.category = "other";
    // Two kinds of unset field meet here: parentId, mimeType, recoverablePath and inode are
    // written as null, while recoverySource and recoveryScore have no key at all.
    EXPECT_EQ(write(view, serialize_tree_node_view),
        R"({"id":1,"taskId":"t","parentId":null,"name":"E:","treePath":"/E:","isDirectory":true,"size":0,)"
        R"("mimeType":null,"category":"other","deleted":false,"recoverablePath":null,"inode":null,)"
        R"("hasDeletedChildren":false,"deletedFileCount":0})");

    view.parent_id = 9;
    view.recovery_source = "mft";
    // JSON has no infinity, so the score comes out as null. Its key is still written because the
    // field holds a value, which sets it apart from an unset score.
    view.recovery_score = std::numeric_limits<double>::infinity();
    const std::string annotated = write(view, serialize_tree_node_view);
    EXPECT_NE(annotated.find(R"("parentId":9)"), std::string::npos);
    EXPECT_NE(
        annotated.find(R"("deletedFileCount":0,"recoverySource":"mft","recoveryScore":null})"), std::string::npos);
}

TEST(FolderEntryView, ChildrenAlwaysWrittenAndCategoryOmitted)
{
    FolderEntryView root;
    root.id = 1;
    root.name = "r";
    root.is_directory = true;
    FolderEntryView child;
    child.id = 2;
    child.name = "c";
    child.category = "image";
    root.children.push_back(std::move(child));
    // The root has no category and so no category key, unlike the child. The child has no children
    // and still writes an empty array, so a reader can rely on that key at each level.
    EXPECT_EQ(write(root, serialize_folder_entry_view),
        R"({"id":1,"name":"r","isDirectory":true,"size":0,"deleted":false,"hasDeletedChildren":false,)"
        R"("deletedFileCount":0,"children":[{"id":2,"name":"c","isDirectory":false,"size":0,"deleted":false,)"
        R"("category":"image","hasDeletedChildren":false,"deletedFileCount":0,"children":[]}]})");
}

TEST(FolderEntryView, DeepTreeIsWrittenAndDroppedWithoutRecursion)
{
    // Deep enough that one stack frame per level would be likely to exhaust an ordinary thread
    // stack, both in the serializer and when root is destroyed at the end of the test.
    constexpr int depth = 200000;
    FolderEntryView root;
    FolderEntryView* node = &root;
    // Each children list receives a single element, so the pointer taken from back() is not
    // invalidated by later growth.
    for (int i = 0; i < depth; ++i) {
        node->children.emplace_back();
        node = &node->children.back();
        node->id = i;
    }
    const std::string text = write(root, serialize_folder_entry_view);
    // Each level closes with `]}`, so the last four characters are the ends of the root's only
    // child and of the root itself.
    EXPECT_EQ(text.substr(text.size() - 4), "]}]}");
}

TEST(PageResults, FilePageAndPreviewPayload)
{
    FilePage page;
    page.total = 3;
    page.offset = 2;
    page.limit = 1;
    page.files.emplace_back();
    page.files.back().id = 5;
    const std::string text = serialize_file_page(page);
    // Sixteen characters reach just past the first id key. Together with the ending below, this
    // fixes the files array first and the paging numbers last without repeating the whole file
    // record.
    EXPECT_EQ(text.substr(0, 16), R"({"files":[{"id":)");
    EXPECT_TRUE(text.ends_with(R"(}],"total":3,"offset":2,"limit":1})")) << text;

    PreviewPayload payload;
    payload.kind = "text";
    payload.text = "hello";
    EXPECT_EQ(serialize_preview_payload(payload), R"({"kind":"text","text":"hello"})");
}

TEST(RecoverRecords, ProgressAlwaysCarriesMessageAndFinishedNestsTheSummary)
{
    RecoverProgress progress;
    progress.job_id = "j";
    progress.progress = 0.5;
    progress.total = 2;
    // currentName and message were not set, yet both keys appear with empty strings instead of
    // null or nothing.
    EXPECT_EQ(write(progress, serialize_recover_progress),
        R"({"jobId":"j","progress":0.5,"done":0,"total":2,"recovered":0,"failed":0,"paused":false,)"
        R"("currentName":"","message":""})");

    RecoverFinished finished;
    finished.job_id = "j";
    finished.result.recovered = 1;
    finished.result.errors = { "a.txt: failed" };
    EXPECT_EQ(write(finished, serialize_recover_finished),
        R"({"jobId":"j","result":{"recovered":1,"failed":0,"errors":["a.txt: failed"],"needsElevation":false,)"
        R"("cancelled":false,"skipped":0}})");
    EXPECT_EQ(serialize_recover_summary_text(RecoverSummary {}),
        R"({"recovered":0,"failed":0,"errors":[],"needsElevation":false,"cancelled":false,"skipped":0})");
    // The refused key is written only when true, and then last; the default summary above shows
    // the text without it.
    RecoverSummary refused;
    refused.failed = 2;
    refused.errors = { "no" };
    refused.refused = true;
    EXPECT_EQ(serialize_recover_summary_text(refused),
        R"({"recovered":0,"failed":2,"errors":["no"],"needsElevation":false,"cancelled":false,"skipped":0,)"
        R"("refused":true})");
}

TEST(DiskVolume, OptionalFieldsAreLeftOut)
{
    DiskVolume volume;
    volume.id = "disk1";
    volume.name = "Disk 1";
    volume.path = "\\\\.\\PhysicalDrive1";
    volume.size_bytes = 1024;
    volume.kind = "physical";
    // Each backslash of the device path is doubled in JSON. The raw literal shows that output as
    // it stands, whereas the assignment above uses ordinary C++ escapes.
    EXPECT_EQ(write(volume, serialize_disk_volume),
        R"({"id":"disk1","name":"Disk 1","path":"\\\\.\\PhysicalDrive1","sizeBytes":1024,"kind":"physical",)"
        R"("isRemovable":false,"isSystem":false})");
    // Once set, rawPath comes directly after path, not at the end of the object.
    volume.raw_path = "\\\\.\\PhysicalDrive1";
    EXPECT_NE(
        write(volume, serialize_disk_volume).find(R"("path":"\\\\.\\PhysicalDrive1","rawPath":)"), std::string::npos);
}

} // namespace
} // namespace quillmar::foundation
