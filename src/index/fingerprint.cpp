// FNV-1a 64 fingerprints of files and names, and a task's set of content keys.
#include "index/fingerprint.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "index/task_store.h"
#include "index/tree_path.h"
#include "platform/file_handle.h"

namespace quillmar::index {

namespace {

// Files fls imports left as placeholders live below a "tsk" folder; their bytes say nothing of the content.
bool is_below_tsk_folder(std::string_view path)
{
    // The slashes on both sides demand a whole folder name: "/a/tsk/b" matches, "/a/tsks/b" does
    // not.
    return with_forward_slashes(path).find("/tsk/") != std::string::npos;
}

// The fingerprint of a node's recoverable file when its content may be used, else none.
std::optional<std::uint64_t> content_fingerprint(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only a path known to be a regular file is held to the size and folder rules. When status
    // fails or reports another kind, the attempt to read it decides.
    if (!error && std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, error);
        if (error || size == 0 || is_below_tsk_folder(path))
            return std::nullopt;
    }
    return file_fingerprint(path);
}

} // namespace

std::uint64_t fnv1a64(core::Bytes bytes)
{
    std::uint64_t hash = fnv1a64_offset_basis;
    for (const std::uint8_t byte : bytes) {
        // The XOR comes before the multiplication; the other order is plain FNV-1 and gives
        // different hashes. The product wraps modulo 2^64 by design.
        hash ^= byte;
        hash *= fnv1a64_prime;
    }
    return hash;
}

std::optional<std::uint64_t> file_fingerprint(const std::string& path)
{
    auto file = platform::FileHandle::open_read_only(path);
    if (!file)
        return std::nullopt;
    std::array<std::uint8_t, fingerprint_read_bytes> buffer {};
    const auto got = file->read_at(0, buffer);
    if (!got)
        return std::nullopt;
    // An empty read gives 0, not the offset basis, which already stands for a name without a
    // usable extension.
    if (*got == 0)
        return 0;
    // Only the bytes read are hashed; the buffer's zero tail would change the result for short
    // files.
    return fnv1a64(core::Bytes(buffer.data(), *got));
}

std::uint64_t extension_fingerprint(std::string_view name)
{
    const auto extension = core::file_extension(name);
    if (!extension || !core::is_valid_utf8(*extension))
        return fnv1a64_offset_basis;
    const std::string lower = core::ascii_to_lower(*extension);
    return fnv1a64(core::Bytes(reinterpret_cast<const std::uint8_t*>(lower.data()), lower.size()));
}

foundation::AppResult<FingerprintSet> fingerprint_set(const TaskStore& store, std::string_view task_id)
{
    const TaskIndex* index = TRY(store.find_task_index(task_id));
    const StringPool& pool = index->pool();
    FingerprintSet keys;
    for (const std::uint32_t id : index->files()) {
        const IndexNode* node = index->node(id);
        if (!node || node->is_folder())
            continue;
        if (const auto path = pool.string_at(node->recoverable_path)) {
            if (const auto hash = content_fingerprint(*path)) {
                // A file adds one key at most, so the extension is used only when no content hash
                // was had. The size is the node's, not that of the file on disk, and equal pairs
                // merge in the set.
                keys.insert({ *hash, node->size });
                continue;
            }
        }
        const std::string_view name = pool.view_at(node->name).value_or(std::string_view {});
        keys.insert({ extension_fingerprint(name), node->size });
    }
    return keys;
}

} // namespace quillmar::index
