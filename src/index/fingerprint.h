// Content fingerprints: FNV-1a 64 over the first bytes of a file, and the set of (fingerprint, size) pairs of
// every file of a task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/byte_reader.h"
#include "foundation/app_error.h"

namespace quillmar::index {

class TaskStore;

constexpr std::uint64_t fnv1a64_offset_basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv1a64_prime = 0x100000001b3ULL;
/// At most this many bytes of a file are read for its fingerprint, in one read.
constexpr std::size_t fingerprint_read_bytes = 8192;

/// FNV-1a 64 of the bytes; the offset basis for none.
[[nodiscard]] std::uint64_t fnv1a64(core::Bytes bytes);

/// FNV-1a 64 over what one read of up to 8192 bytes from the file's start returned; 0 when it returned nothing;
/// none when the file cannot be opened or read. Nothing is reported.
[[nodiscard]] std::optional<std::uint64_t> file_fingerprint(const std::string& path);

/// FNV-1a 64 of the name's extension lower-cased in ASCII, the offset basis when it has none (no '.', or only a
/// leading one) or it is not valid UTF-8.
[[nodiscard]] std::uint64_t extension_fingerprint(std::string_view name);

/// A (fingerprint, size) pair.
struct ContentKey {
    std::uint64_t hash { 0 };
    std::uint64_t size { 0 };
    bool operator==(const ContentKey&) const = default;
};

struct ContentKeyHash {
    std::size_t operator()(const ContentKey& key) const { return key.hash ^ (key.size * 0x9E3779B97F4A7C15ULL); }
};

using FingerprintSet = std::unordered_set<ContentKey, ContentKeyHash>;

/// The content keys of every file node of the task: the node's size with the fingerprint of its recoverable file
/// when that is readable and (when it is a regular file) not empty and not below a "/tsk/" folder, else with the
/// extension fingerprint of its name. TaskNotFound. File errors fall back silently.
[[nodiscard]] foundation::AppResult<FingerprintSet> fingerprint_set(const TaskStore& store, std::string_view task_id);

} // namespace quillmar::index
