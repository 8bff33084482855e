// The string pool's windowed buffer and its lookup table.
#include "index/string_pool.h"

#include <cstring>
#include <functional>

#include <fmt/format.h>

namespace quillmar::index {

constexpr std::size_t initial_slot_count = 1024;

StringPool::StringPool(std::uint64_t limit_bytes)
    : m_slots(initial_slot_count, Slot { 0, 0 })
    , m_limit_bytes(limit_bytes < max_buffer_bytes ? limit_bytes : max_buffer_bytes)
{
    m_allocations.push_back(platform::allocate_large_buffer(window_bytes));
    m_windows.push_back(Window { m_allocations.back().data(), window_bytes });
    m_allocations.back().data()[0] = '\0';
    m_size = 1;
}

std::uint32_t StringPool::hash_text(std::string_view text)
{
    // The standard library's byte hash (8 bytes a step, no per-run seed), folded to 32 bits.
    const std::uint64_t hash = std::hash<std::string_view> {}(text);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

bool StringPool::stored_text_equals(std::uint32_t offset, std::string_view text) const
{
    // The stored bytes and the NUL after them must lie in the offset's allocation before they are compared.
    const std::uint64_t end = m_windows[offset >> window_shift].allocation_end;
    if (offset + text.size() >= end || offset + text.size() >= m_size)
        return false;
    const char* stored = address_of(offset);
    return std::memcmp(stored, text.data(), text.size()) == 0 && stored[text.size()] == '\0';
}

std::size_t StringPool::probe(std::string_view text, std::uint32_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.offset == 0)
            return i;
        if (slot.hash == hash && stored_text_equals(slot.offset, text))
            return i;
    }
}

void StringPool::grow_table()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.size() * 2, Slot { 0, 0 });
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.offset == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].offset != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

core::Result<std::uint64_t> StringPool::make_room(std::size_t length)
{
    const std::uint64_t needed = static_cast<std::uint64_t>(length) + 1;
    const std::uint64_t allocated = static_cast<std::uint64_t>(m_windows.size()) << window_shift;
    const bool fits = needed <= allocated - m_size;
    const std::uint64_t start = fits ? m_size : allocated;
    if (needed > m_limit_bytes || start > m_limit_bytes - needed) {
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("string pool full: a text of {} bytes does not fit after {} bytes (limit {} bytes)", length,
                m_size, m_limit_bytes));
    }
    if (fits)
        return start;

    // Close the current window with NULs, so every offset below the size reads defined bytes.
    std::memset(m_windows.back().base + (m_size & (window_bytes - 1)), 0, allocated - m_size);
    const std::uint64_t window_count = (needed + window_bytes - 1) >> window_shift;
    const std::uint64_t bytes = window_count << window_shift;
    m_allocations.push_back(platform::allocate_large_buffer(bytes));
    char* base = m_allocations.back().data();
    for (std::uint64_t i = 0; i < window_count; ++i)
        m_windows.push_back(Window { base + (i << window_shift), start + bytes });
    m_size = start;
    return start;
}

core::Result<std::uint32_t> StringPool::intern(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::uint32_t hash = hash_text(text);
    std::size_t index = probe(text, hash);
    if (m_slots[index].offset != 0)
        return m_slots[index].offset;
    // The text may be a piece of the buffer itself (the parent of a stored path): stored bytes never move and new
    // bytes, padding included, are written only past the current size, so it stays readable while it is copied.
    const std::uint64_t offset = TRY(make_room(text.size()));
    char* destination = address_of(offset);
    std::memcpy(destination, text.data(), text.size());
    destination[text.size()] = '\0';
    m_size = offset + text.size() + 1;

    // Keep the table at most three quarters full, so linear probes stay short.
    if ((m_count + 1) * 4 > m_slots.size() * 3) {
        grow_table();
        index = probe(text, hash);
    }
    m_slots[index] = Slot { static_cast<std::uint32_t>(offset), hash };
    ++m_count;
    return static_cast<std::uint32_t>(offset);
}

std::optional<std::uint32_t> StringPool::find(std::string_view text) const
{
    if (text.empty())
        return 0;
    const Slot& slot = m_slots[probe(text, hash_text(text))];
    if (slot.offset == 0)
        return std::nullopt;
    return slot.offset;
}

std::optional<std::string_view> StringPool::view_at(std::uint32_t offset) const
{
    if (offset == 0 || offset >= m_size)
        return std::nullopt;
    const char* start = address_of(offset);
    const std::uint64_t end = std::min(m_size, m_windows[offset >> window_shift].allocation_end);
    const std::size_t available = static_cast<std::size_t>(end - offset);
    const void* nul = std::memchr(start, '\0', available);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : available;
    return std::string_view(start, length);
}

std::optional<std::string> StringPool::string_at(std::uint32_t offset) const
{
    const auto view = view_at(offset);
    if (!view)
        return std::nullopt;
    return std::string(*view);
}

std::uint64_t StringPool::allocated_bytes() const
{
    return (static_cast<std::uint64_t>(m_windows.size()) << window_shift) + m_slots.capacity() * sizeof(Slot);
}

StringPool new_string_pool()
{
    return StringPool();
}

core::Result<std::uint32_t> intern_string(StringPool& pool, std::string_view text)
{
    return pool.intern(text);
}

std::optional<std::string> pool_string_at(const StringPool& pool, std::uint32_t offset)
{
    return pool.string_at(offset);
}

} // namespace quillmar::index
