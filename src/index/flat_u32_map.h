// FlatU32Map: an open-addressing hash map from u32 to u32 for the index's large integer maps, one 8-byte slot
// per entry and no allocation per entry.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar::index {

class FlatU32Map {
public:
    FlatU32Map();

    std::optional<std::uint32_t> find(std::uint32_t key) const;
    /// Sets key to value, replacing an existing entry.
    void insert_or_assign(std::uint32_t key, std::uint32_t value);
    /// Removes key; true when it was there.
    bool erase(std::uint32_t key);

    std::size_t size() const { return m_count + (m_has_zero_key ? 1 : 0); }
    bool empty() const { return size() == 0; }
    /// Bytes held by the slot table, for memory reports.
    std::uint64_t allocated_bytes() const { return m_slots.capacity() * sizeof(Slot); }

    /// Calls visit(key, value) for every entry, in table order.
    template <typename Visit> void for_each(Visit&& visit) const
    {
        if (m_has_zero_key)
            visit(std::uint32_t { 0 }, m_zero_value);
        for (const Slot& slot : m_slots) {
            if (slot.key != 0)
                visit(slot.key, slot.value);
        }
    }

private:
    // Key 0 marks an empty slot; an entry with key 0 is kept beside the table.
    struct Slot {
        std::uint32_t key;
        std::uint32_t value;
    };

    std::size_t home_of(std::uint32_t key) const;
    void grow();

    std::vector<Slot> m_slots;
    std::size_t m_count { 0 };
    bool m_has_zero_key { false };
    std::uint32_t m_zero_value { 0 };
};

} // namespace quillmar::index
