// StringPool: every distinct text of one task index stored once, back to back in one buffer, named by a 32-bit
// offset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/large_buffer.h"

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

    /// The buffer's length in bytes, NULs (and the NUL padding at the end of full windows) included.
    std::uint64_t size_bytes() const { return m_size; }
    /// Distinct non-empty texts held.
    std::size_t text_count() const { return m_count; }
    /// Bytes held by the buffer and the lookup table, for memory reports.
    std::uint64_t allocated_bytes() const;

private:
    // One slot of the open-addressing lookup table; offset 0 marks an empty slot (the empty text is never stored).
    // The length is not kept: a stored text equals the wanted one when its bytes match and a NUL follows them.
    struct Slot {
        std::uint32_t offset;
        std::uint32_t hash;
    };

    // The buffer is one run of offsets kept in 4 MiB windows, so growing never copies what is stored (and never
    // touches twice the memory for a moment). A text never crosses from one allocation into the next; a window's
    // unused tail is filled with NULs when the next text does not fit in it. A text longer than a window gets an
    // allocation of several windows of its own.
    static constexpr unsigned window_shift = 22;
    static constexpr std::uint64_t window_bytes = std::uint64_t { 1 } << window_shift;
    struct Window {
        char* base; // address of the window's first byte
        std::uint64_t allocation_end; // offset just past the allocation that holds the window
    };

    static std::uint32_t hash_text(std::string_view text);
    const char* address_of(std::uint64_t offset) const
    {
        return m_windows[offset >> window_shift].base + (offset & (window_bytes - 1));
    }
    char* address_of(std::uint64_t offset)
    {
        return m_windows[offset >> window_shift].base + (offset & (window_bytes - 1));
    }
    bool stored_text_equals(std::uint32_t offset, std::string_view text) const;
    // The slot holding text, or the empty slot where it would go.
    std::size_t probe(std::string_view text, std::uint32_t hash) const;
    void grow_table();
    // Where a text of length bytes plus its NUL goes: the buffer end, or the start of new windows.
    core::Result<std::uint64_t> make_room(std::size_t length);

    std::vector<platform::LargeBuffer> m_allocations;
    std::vector<Window> m_windows;
    std::uint64_t m_size { 0 };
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
