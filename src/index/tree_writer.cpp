// The tree writer, the virtual roots and the folder-chain repair.
#include "index/tree_writer.h"

#include <filesystem>
#include <unordered_set>

#include <fmt/format.h>

#include "core/utf16.h"
#include "index/classification.h"
#include "index/tree_path.h"

namespace quillmar::index {

using foundation::AppResult;

// Writes scan results into a task's index as file and folder nodes. Each adding method normalises
// its path, with deleted items from a virtual root first mapped to their drive, then has item_at
// find or create the folders above it, fills in the remaining fields and upserts the item. The
// writer's folder cache, keyed by normalised path, carries folder ids from one call to the next,
// so a chain already walked costs no store call. ensure_dir_chain works apart from that cache: it
// goes through an index already filled and creates the folders its deleted files lack.
constexpr std::string_view folder_category = "folder";

// The byte length of the UTF-8 character starting at text[0] (1 for a byte that starts none).
static std::size_t first_character_length(std::string_view text)
{
    // The text must not be empty; drive_and_rest makes sure of that before calling. The cast keeps
    // bytes of 0x80 and above from being negative where char is signed.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    // A character cut off by the end of the text counts as one byte, so the caller's substr never
    // starts past the end.
    return length <= text.size() ? length : 1;
}

// For prefix + X + rest with rest empty or beginning with '/': X and rest.
static std::optional<std::pair<std::string_view, std::string_view>> drive_and_rest(
    std::string_view path, std::string_view prefix)
{
    if (!path.starts_with(prefix) || path.size() == prefix.size())
        return std::nullopt;
    const std::string_view after = path.substr(prefix.size());
    const std::size_t length = first_character_length(after);
    const std::string_view rest = after.substr(length);
    // X must be a whole path segment: "/Deleted/C/a.txt" gives "C" and "/a.txt", while
    // "/Deleted/Cats/a.txt" leaves "ats/a.txt" and is refused, since Cats is an ordinary folder
    // name.
    if (!rest.empty() && rest.front() != '/')
        return std::nullopt;
    return std::pair { after.substr(0, length), rest };
}

// A normalised tree path's parent ("/" for a top-level entry) and its last segment.
static std::pair<std::string_view, std::string_view> parent_and_leaf(std::string_view tree_path)
{
    // Relies on the path holding a '/'. For "/a" the slash is at 0, where the plain cut would give
    // an empty parent, hence the special case.
    const std::size_t slash = tree_path.rfind('/');
    return { slash == 0 ? std::string_view("/") : tree_path.substr(0, slash), tree_path.substr(slash + 1) };
}

// The error_code overload makes a path that cannot be examined count as no regular file instead of
// throwing.
static bool is_existing_regular_file(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

TreeWriter::TreeWriter(TaskStore& store, std::string task_id)
    : m_store(store)
    , m_task_id(std::move(task_id))
{
}

// The cached ids are used without being checked against the index, so they have to belong to this
// task and still be valid there.
TreeWriter::TreeWriter(TaskStore& store, std::string task_id, TextMap<std::uint32_t> folder_cache)
    : m_store(store)
    , m_task_id(std::move(task_id))
    , m_folder_cache(std::move(folder_cache))
{
}

TreeWriter new_tree_writer(TaskStore& store, std::string task_id)
{
    return TreeWriter(store, std::move(task_id));
}

// The name matters only when the root is not cached yet; afterwards the cached id is returned
// whatever name is passed.
AppResult<std::uint32_t> TreeWriter::tree_root_node(std::string_view name)
{
    if (const auto cached = m_folder_cache.find(std::string_view("/")); cached != m_folder_cache.end())
        return cached->second;
    const std::uint32_t id = TRY(m_store.ensure_dir_in_task_index(m_task_id, false, 0, name, "/"));
    m_folder_cache.emplace("/", id);
    return id;
}

// Tries the whole path in the cache, then walks it from the root, growing the running path one
// segment at a time. With "/a" cached, "/a/b" takes the id of "/a" from the cache and asks the
// store only for "/a/b", with that id as parent.
AppResult<std::uint32_t> TreeWriter::ensure_parent_dirs(std::string_view folder_path)
{
    std::string scratch;
    const std::string_view path = normalize_tree_path_into(folder_path, scratch);
    if (const auto cached = m_folder_cache.find(path); cached != m_folder_cache.end())
        return cached->second;

    std::uint32_t parent = TRY(tree_root_node(scan_results_root_name));
    std::string running;
    running.reserve(path.size());
    std::size_t position = 0;
    while (position < path.size()) {
        // On the last segment find returns npos, which min cuts to the path's size; position then
        // becomes size + 1 and ends the loop.
        const std::size_t end = std::min(path.find('/', position), path.size());
        const std::string_view segment = path.substr(position, end - position);
        position = end + 1;
        // The leading '/' yields an empty segment, which names no folder.
        if (segment.empty())
            continue;
        running += '/';
        running += segment;
        if (const auto cached = m_folder_cache.find(running); cached != m_folder_cache.end()) {
            parent = cached->second;
            continue;
        }
        parent = TRY(m_store.ensure_dir_in_task_index(m_task_id, true, parent, segment, running));
        // Reached only on success, so a failed folder is never cached, while those made before it
        // stay cached for the next call.
        m_folder_cache.emplace(running, parent);
    }
    return parent;
}

AppResult<std::uint32_t> TreeWriter::parent_of(std::string_view parent_path)
{
    if (parent_path == "/")
        return tree_root_node(scan_results_root_name);
    return ensure_parent_dirs(parent_path);
}

// Creates the parent folders before the item itself is stored, so a later failure can leave them
// without the file.
AppResult<IndexItem> TreeWriter::item_at(std::string_view tree_path)
{
    const auto [parent_path, leaf] = parent_and_leaf(tree_path);
    IndexItem item;
    item.has_parent = true;
    item.parent_id = TRY(parent_of(parent_path));
    item.name = leaf;
    item.path = tree_path;
    return item;
}

AppResult<std::uint32_t> TreeWriter::add_deleted_file(std::string_view path, std::optional<std::string_view> name,
    const std::optional<std::string>& source_file, std::uint64_t size, std::optional<std::string_view> inode,
    std::optional<std::int64_t> modified_at)
{
    const std::string mapped = map_virtual_root(path);
    // The path may point into mapped or scratch, and the item refers to it, so both have to live
    // until the upsert.
    std::string scratch;
    const std::string_view tree_path = normalize_tree_path_into(mapped, scratch);

    IndexItem item = TRY(item_at(tree_path));
    // Only the shown name loses the inode key; the item's path keeps it. The category is derived
    // from this final name, so it has to be set afterwards.
    item.name = name ? *name : strip_inode_key(item.name);
    item.size = size;
    item.category = category_of_name(item.name);
    item.deleted = true;
    item.inode = inode;
    item.modified_at = modified_at;

    // Declared outside the block so that the sniffed text still exists when the item is stored.
    std::optional<std::string> mime_type;
    if (source_file && is_existing_regular_file(*source_file)) {
        mime_type = sniff_mime_type(*source_file);
        if (mime_type)
            item.mime_type = *mime_type;
        std::error_code error;
        const std::uint64_t source_size = std::filesystem::file_size(*source_file, error);
        // If the size cannot be read, the caller's size stays, but the source file still becomes
        // the recoverable path.
        if (!error)
            item.size = source_size;
        item.recoverable_path = *source_file;
    }
    return m_store.upsert_in_task_index_timed(m_task_id, item);
}

AppResult<std::uint32_t> TreeWriter::add_deleted_folder(
    std::string_view path, std::uint64_t size, std::optional<std::string_view> inode)
{
    const std::string tree_path = normalize_tree_path(map_virtual_root(path));
    IndexItem item = TRY(item_at(tree_path));
    item.is_folder = true;
    item.size = size;
    item.category = folder_category;
    item.deleted = true;
    item.inode = inode;
    const std::uint32_t id = TRY(m_store.upsert_in_task_index(m_task_id, item));
    // Replaces an id cached earlier for this path, so that files added below the folder later hang
    // under this node.
    m_folder_cache.insert_or_assign(tree_path, id);
    return id;
}

AppResult<std::uint32_t> TreeWriter::add_disk_file(std::string_view tree_path_text, const std::string& disk_path,
    bool deleted, std::optional<std::string_view> inode, bool extension_only)
{
    const std::string tree_path = normalize_tree_path(tree_path_text);
    IndexItem item = TRY(item_at(tree_path));

    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(disk_path, error);
    // On failure file_size returns the largest value of its type, not 0, so the error has to be
    // checked before the size is used.
    item.size = error ? 0 : size;

    std::optional<std::string> mime_type;
    if (!extension_only)
        mime_type = sniff_mime_type(disk_path);
    if (mime_type)
        item.mime_type = *mime_type;
    item.category = category_of_name(item.name);
    item.deleted = deleted;
    item.recoverable_path = disk_path;
    item.inode = inode;
    return m_store.upsert_in_task_index(m_task_id, item);
}

// The placeholder is never opened, so no MIME type is set, unlike in add_disk_file.
AppResult<std::uint32_t> TreeWriter::add_listed_file(std::string_view tree_path_text, const std::string& placeholder,
    bool deleted, std::string_view inode, std::uint64_t size)
{
    const std::string tree_path = normalize_tree_path(tree_path_text);
    IndexItem item = TRY(item_at(tree_path));
    item.size = size;
    item.category = category_of_name(item.name);
    item.deleted = deleted;
    item.recoverable_path = placeholder;
    item.inode = inode;
    return m_store.upsert_in_task_index(m_task_id, item);
}

AppResult<std::uint32_t> TreeWriter::add_saved_file(const foundation::RecoveredFile& file)
{
    // Only deleted files are mapped: an existing file in a real folder "/Deleted/C" stays where it
    // is.
    const std::string tree_path = normalize_tree_path(file.deleted ? map_virtual_root(file.path) : file.path);
    IndexItem item = TRY(item_at(tree_path));
    item.name = file.name;
    // Casting a negative size directly would wrap: -1 would become 18446744073709551615.
    item.size = file.size < 0 ? 0 : static_cast<std::uint64_t>(file.size);
    item.mime_type = file.mime_type;
    // A file's kind is its name's on every road, a saved one included: a scan file is outside input.
    item.category = category_of_name(item.name);
    item.deleted = file.deleted;
    // An existing file saved without one is read where its path says.
    if (file.recoverable_path)
        item.recoverable_path = *file.recoverable_path;
    else if (!file.deleted)
        item.recoverable_path = file.path;
    item.inode = file.inode;
    return m_store.upsert_in_task_index(m_task_id, item);
}

AppResult<std::uint64_t> ensure_dir_chain(TaskStore& store, std::string_view task_id)
{
    TaskIndex* index = TRY(store.find_task_index_mut(task_id));
    // Calls on the index itself return core errors; this turns them into the application's error
    // for the task, so that TRY can pass them on.
    const auto written = [&](core::Result<std::uint32_t> result) -> AppResult<std::uint32_t> {
        if (!result)
            return core::failure(index_write_error(task_id, result.error()));
        return *result;
    };
    // Made first because each walk below starts from its id. It does not count towards the result.
    const std::uint32_t root = TRY(written(index->ensure_dir_node(false, 0, scan_results_root_name, "/")));

    // Offsets are collected first; each path's text is copied out when its turn comes.
    std::vector<std::uint32_t> deleted_paths;
    for (const std::uint32_t id : index->files()) {
        const IndexNode* file = index->node(id);
        if (file && file->is_deleted())
            deleted_paths.push_back(file->tree_path);
    }
    // Folders are recognised by the pool offset of their path, so the check below relies on equal
    // text being interned at the same offset.
    std::unordered_set<std::uint32_t> folders = index->folder_path_offsets();

    std::uint64_t created = 0;
    std::string scratch;
    std::string path;
    std::string running;
    std::string last_walked;
    for (const std::uint32_t path_offset : deleted_paths) {
        // An offset the pool cannot resolve becomes an empty path, which has no segments and is
        // skipped. The segments point into path, so it must not change until the walk is over.
        path = normalize_tree_path_into(index->pool().view_at(path_offset).value_or(std::string_view {}), scratch);
        const std::vector<std::string_view> segments = tree_path_segments(path);
        // A single segment is a file directly below the root, which already exists.
        if (segments.size() < 2)
            continue;
        // A walk leaves every folder of its chain in the set, so walking the same chain again (the next file of the
        // same folder) would only look them up: skip it.
        const std::string_view chain(path.data(), static_cast<std::size_t>(segments.back().data() - path.data()));
        // For "/C:/Docs/a.txt" the chain is "/C:/Docs/". If only the root existed, its walk
        // creates "/C:" and "/C:/Docs" and adds 2; "/C:/Docs/b.txt" straight after it is skipped
        // here.
        if (chain == last_walked)
            continue;
        // A copy is needed, because the chain points into path, which the next turn overwrites.
        last_walked = chain;
        bool has_parent = true;
        std::uint32_t parent = root;
        running.clear();
        for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
            running += '/';
            running += segments[i];
            const std::uint32_t offset = TRY(written(index->intern(running)));
            if (folders.contains(offset)) {
                const auto id = index->node_at_path(offset);
                has_parent = id.has_value();
                parent = id.value_or(0);
                continue;
            }
            // The call returns an id whether or not it made a node, so growth of the node list is
            // what reveals a new one.
            const std::size_t nodes_before = index->nodes().size();
            parent = TRY(written(index->ensure_dir_node(has_parent, parent, segments[i], running)));
            has_parent = true;
            folders.insert(offset);
            // A file already standing at this path is returned as it is; only new nodes count.
            if (index->nodes().size() > nodes_before)
                ++created;
        }
    }
    return created;
}

std::pair<std::string, std::string> split_tree_path(std::string_view path)
{
    std::string scratch;
    const auto [parent, leaf] = parent_and_leaf(normalize_tree_path_into(path, scratch));
    // Both halves may point into the local scratch buffer, so they are copied before it goes away.
    return { std::string(parent), std::string(leaf) };
}

// Mapping a path twice is harmless: a result begins with "/X:/", which none of the prefixes match.
std::string map_virtual_root(std::string_view path)
{
    if (const auto parts = drive_and_rest(path, "/Recycle Bin/"))
        return fmt::format("/{}:/Recycle Bin{}", parts->first, parts->second);
    if (const auto parts = drive_and_rest(path, "/Lost Files/Nameless Files/"))
        return fmt::format("/{}:/Deleted/Nameless Files{}", parts->first, parts->second);
    if (const auto parts = drive_and_rest(path, "/Lost Files/")) {
        std::string_view rest = parts->second;
        // Dropping these eight characters avoids a doubled folder: "/Lost Files/C/Deleted/a.txt"
        // becomes "/C:/Deleted/a.txt", the same as for "/Lost Files/C/a.txt".
        if (rest.starts_with("/Deleted"))
            rest.remove_prefix(8);
        return fmt::format("/{}:/Deleted{}", parts->first, rest);
    }
    if (const auto parts = drive_and_rest(path, "/Lost Path/"))
        return fmt::format("/{}:/Lost Path{}", parts->first, parts->second);
    if (const auto parts = drive_and_rest(path, "/Deleted/"))
        return fmt::format("/{}:/Deleted{}", parts->first, parts->second);
    return std::string(path);
}

bool is_root_tree_path(std::string_view path)
{
    std::string scratch;
    std::string_view normalized = normalize_tree_path_into(path, scratch);
    // The root may normalise to "/" itself, so trailing slashes go before the test for empty.
    while (!normalized.empty() && normalized.back() == '/')
        normalized.remove_suffix(1);
    return normalized.empty();
}

} // namespace quillmar::index
