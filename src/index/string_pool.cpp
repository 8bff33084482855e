// The string pool's buffer and its lookup table.
#include "index/string_pool.h"

#include <cstring>
#include <functional>

#include <fmt/format.h>

namespace quillmar::index {

namespace {

constexpr std::size_t initial_slot_count = 1024;

} // namespace

StringPool::StringPool(std::uint64_t limit_bytes)
    : m_bytes(1, '\0')
    , m_slots(initial_slot_count, Slot { 0, 0, 0 })
    , m_limit_bytes(limit_bytes < max_buffer_bytes ? limit_bytes : max_buffer_bytes)
{
}

std::uint32_t StringPool::hash_text(std::string_view text)
{
    // The standard library's byte hash (8 bytes a step, no per-run seed), folded to 32 bits.
    const std::uint64_t hash = std::hash<std::string_view> {}(text);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::size_t StringPool::probe(std::string_view text, std::uint32_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.offset == 0)
            return i;
        if (slot.hash == hash && slot.length == text.size()
            && std::memcmp(m_bytes.data() + slot.offset, text.data(), text.size()) == 0)
            return i;
    }
}

void StringPool::grow_table()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.size() * 2, Slot { 0, 0, 0 });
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

core::Result<std::uint32_t> StringPool::intern(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::uint32_t hash = hash_text(text);
    std::size_t index = probe(text, hash);
    if (m_slots[index].offset != 0)
        return m_slots[index].offset;
    // A new text that lies inside the buffer (the parent of a stored path, say) must be copied out first: the
    // append below may move the buffer.
    if (text.data() >= m_bytes.data() && text.data() < m_bytes.data() + m_bytes.size()) {
        const std::string copy(text);
        return intern(copy);
    }

    const std::uint64_t offset = m_bytes.size();
    if (text.size() >= m_limit_bytes || offset + text.size() + 1 > m_limit_bytes) {
        return core::fail(core::ErrorCode::OutOfRange,
            fmt::format("string pool full: a text of {} bytes does not fit after {} bytes (limit {} bytes)",
                text.size(), offset, m_limit_bytes));
    }
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back('\0');
    // Keep the table at most half full, so probes stay short.
    if ((m_count + 1) * 2 > m_slots.size()) {
        grow_table();
        index = probe(text, hash);
    }
    m_slots[index] = Slot { static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(text.size()), hash };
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
    if (offset == 0 || offset >= m_bytes.size())
        return std::nullopt;
    const char* start = m_bytes.data() + offset;
    const std::size_t available = m_bytes.size() - offset;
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
    return m_bytes.capacity() + m_slots.capacity() * sizeof(Slot);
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
