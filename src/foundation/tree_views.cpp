// Writers of TreeNodeView and FolderEntryView.
#include "foundation/tree_views.h"

namespace quillmar::foundation {

using core::WhenAbsent;

// Writes the two view types as JSON objects with camelCase keys in a fixed order. Absent optional
// members are either written as null or left out, chosen member by member, so readers must expect
// both. A tree node is flat and written in one pass. A folder entry holds its children by value to
// any depth, so both writing and destroying it use an explicit list in place of recursion, and a
// deep tree cannot exhaust the call stack.
void serialize_tree_node_view(core::JsonWriter& out, const TreeNodeView& view)
{
    out.begin_object();
    out.integer_field("id", view.id);
    out.string_field("taskId", view.task_id);
    out.optional_integer_field("parentId", view.parent_id, WhenAbsent::WriteNull);
    out.string_field("name", view.name);
    out.string_field("treePath", view.tree_path);
    out.bool_field("isDirectory", view.is_directory);
    out.integer_field("size", view.size);
    out.optional_string_field("mimeType", view.mime_type, WhenAbsent::WriteNull);
    out.string_field("category", view.category);
    out.bool_field("deleted", view.deleted);
    out.optional_string_field("recoverablePath", view.recoverable_path, WhenAbsent::WriteNull);
    out.optional_string_field("inode", view.inode, WhenAbsent::WriteNull);
    out.bool_field("hasDeletedChildren", view.has_deleted_children);
    out.unsigned_field("deletedFileCount", view.deleted_file_count);
    out.optional_string_field("recoverySource", view.recovery_source, WhenAbsent::Omit);
    out.optional_float_field("recoveryScore", view.recovery_score, WhenAbsent::Omit);
    out.end_object();
}

FolderEntryView::~FolderEntryView()
{
    // Detach every descendant into one flat list before it is destroyed, so no destructor below recurses.
    std::vector<FolderEntryView> pending = std::move(children);
    // Indexed because the list grows while it is walked, which would invalidate iterators. It ends
    // once every descendant has been reached.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Taken into a local first: push_back may reallocate pending, and a reference into
        // pending[i] would then dangle.
        std::vector<FolderEntryView> grandchildren = std::move(pending[i].children);
        // Each element is left childless, so when pending is destroyed its elements' destructors
        // find nothing to detach.
        pending[i].children.clear();
        for (FolderEntryView& grandchild : grandchildren)
            pending.push_back(std::move(grandchild));
    }
}

// Writes the members up to and including the opening of "children"; the caller writes the children and closes.
static void open_folder_entry(core::JsonWriter& out, const FolderEntryView& view)
{
    out.begin_object();
    out.integer_field("id", view.id);
    out.string_field("name", view.name);
    out.bool_field("isDirectory", view.is_directory);
    out.integer_field("size", view.size);
    out.bool_field("deleted", view.deleted);
    out.optional_string_field("category", view.category, WhenAbsent::Omit);
    out.bool_field("hasDeletedChildren", view.has_deleted_children);
    out.unsigned_field("deletedFileCount", view.deleted_file_count);
    // A leaf gets an empty array here, not a missing key.
    out.key("children");
    out.begin_array();
}

void serialize_folder_entry_view(core::JsonWriter& out, const FolderEntryView& view)
{
    // One open object per frame; next_child is the index of the child to write next. The pointers
    // stay valid because the tree is not changed during writing.
    struct Frame {
        const FolderEntryView* entry;
        std::size_t next_child;
    };
    std::vector<Frame> stack;
    open_folder_entry(out, view);
    stack.push_back(Frame { &view, 0 });
    while (!stack.empty()) {
        Frame& top = stack.back();
        // All children are written, so the array and object opened for this entry are closed,
        // innermost first. For A with children B and C the order is open A, open B, close B, open
        // C, close C, close A.
        if (top.next_child == top.entry->children.size()) {
            out.end_array();
            out.end_object();
            stack.pop_back();
            continue;
        }
        // The index advances before the push, since push_back may move the frames and leave top
        // dangling. child refers into the tree, not the stack, and so survives it.
        const FolderEntryView& child = top.entry->children[top.next_child++];
        open_folder_entry(out, child);
        stack.push_back(Frame { &child, 0 });
    }
}

} // namespace quillmar::foundation
