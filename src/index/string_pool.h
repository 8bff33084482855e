// StringPool: every distinct text of one task index stored once, back to back in one buffer, named by a 32-bit
// offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillmar::index {

/// Texts are UTF-8 (not checked), each followed by one NUL byte. Offset 0 is the empty text and doubles as "none";
/// every other text gets the position of its first byte, at least 1. Offsets never move or get reused.
class StringPool {
public:
    /// The largest buffer a pool may reach, in bytes: every position in it must fit a 32-bit offset.
    static constexpr std::uint64_t max_buffer_bytes = std::uint64_t { 1 } << 32;

    /// A pool whose buffer is one NUL byte. limit_bytes caps the buffer below max_buffer_bytes (tests use a small
    /// one to reach the limit).
    explicit StringPool(std::uint64_t limit_bytes = max_buffer_bytes);

    /// The offset of text, appending it when new. The empty text is 0 and adds nothing. OutOfRange when the text
    /// and its NUL would take the buffer past its limit; the pool is then unchanged.
    [[nodiscard]] core::Result<std::uint32_t> intern(std::string_view text);

    /// The offset of text when it is already in the pool (0 for the empty text), else none. Changes nothing.
    std::optional<std::uint32_t> find(std::string_view text) const;

    /// The text from offset up to the next NUL or the buffer's end; none for offset 0 and for an offset at or past
    /// the buffer's end. The view lives as long as the pool is not changed.
    std::optional<std::string_view> view_at(std::uint32_t offset) const;

    /// As view_at, as a copy.
    std::optional<std::string> string_at(std::uint32_t offset) const;

    /// The buffer's length in bytes, NULs included.
    std::uint64_t size_bytes() const { return m_bytes.size(); }
    /// Distinct non-empty texts held.
    std::size_t text_count() const { return m_count; }
    /// Bytes held by the buffer and the lookup table, for memory reports.
    std::uint64_t allocated_bytes() const;

private:
    // One slot of the open-addressing lookup table; offset 0 marks an empty slot (the empty text is never stored).
    struct Slot {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t hash;
    };

    static std::uint32_t hash_text(std::string_view text);
    // The slot holding text, or the empty slot where it would go.
    std::size_t probe(std::string_view text, std::uint32_t hash) const;
    void grow_table();

    std::vector<char> m_bytes;
    std::vector<Slot> m_slots;
    std::size_t m_count { 0 };
    std::uint64_t m_limit_bytes;
};

/// A new pool (buffer one NUL byte, the empty text at offset 0).
[[nodiscard]] StringPool new_string_pool();

/// See StringPool::intern.
[[nodiscard]] core::Result<std::uint32_t> intern_string(StringPool& pool, std::string_view text);

/// See StringPool::string_at.
[[nodiscard]] std::optional<std::string> pool_string_at(const StringPool& pool, std::uint32_t offset);

} // namespace quillmar::index
