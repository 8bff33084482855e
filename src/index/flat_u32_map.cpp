// Linear probing with backward-shift deletion, so no tombstones pile up.
#include "index/flat_u32_map.h"

namespace quillmar::index {

// Keeps u32 pairs in one flat array, where key 0 marks an empty slot and the entry for key 0 lives
// in separate members. Lookups, inserts and erasures start at a key's home slot and walk forward,
// wrapping with a mask, so the slot count must stay a power of two. A walk ends at its key or at
// an empty slot, so the table must never fill up, and an erasure must leave no gap inside a probe
// run.
constexpr std::size_t initial_slot_count = 1024;

FlatU32Map::FlatU32Map()
    : m_slots(initial_slot_count, Slot { 0, 0 })
{
}

std::size_t FlatU32Map::home_of(std::uint32_t key) const
{
    // Fibonacci hashing spreads the dense, increasing keys (pool offsets, node ids) over the table.
    const std::uint64_t mixed = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed >> 32) & (m_slots.size() - 1);
}

std::optional<std::uint32_t> FlatU32Map::find(std::uint32_t key) const
{
    if (key == 0)
        return m_has_zero_key ? std::optional<std::uint32_t>(m_zero_value) : std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home_of(key);; i = (i + 1) & mask) {
        if (m_slots[i].key == key)
            return m_slots[i].value;
        if (m_slots[i].key == 0)
            return std::nullopt;
    }
}

void FlatU32Map::insert_or_assign(std::uint32_t key, std::uint32_t value)
{
    if (key == 0) {
        m_has_zero_key = true;
        m_zero_value = value;
        return;
    }
    // Keeps the table at most three quarters full: with 1024 slots, the 769th entry makes 3076 >
    // 3072 and doubles it first.
    if ((m_count + 1) * 4 > m_slots.size() * 3)
        grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home_of(key);; i = (i + 1) & mask) {
        if (m_slots[i].key == key) {
            m_slots[i].value = value;
            return;
        }
        if (m_slots[i].key == 0) {
            m_slots[i] = Slot { key, value };
            ++m_count;
            return;
        }
    }
}

bool FlatU32Map::erase(std::uint32_t key)
{
    if (key == 0) {
        const bool had = m_has_zero_key;
        m_has_zero_key = false;
        return had;
    }
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = home_of(key);
    while (m_slots[hole].key != key) {
        if (m_slots[hole].key == 0)
            return false;
        hole = (hole + 1) & mask;
    }
    // Shift later members of the probe run back into the hole when their home lies at or before it.
    for (std::size_t next = (hole + 1) & mask; m_slots[next].key != 0; next = (next + 1) & mask) {
        const std::size_t home = home_of(m_slots[next].key);
        // Tests whether home lies after the hole and up to next, going round the end if needed.
        // With hole 5 and next 7, home 6 stays, while home 4 moves, since its walk would stop at
        // the hole.
        const bool home_between = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (home_between)
            continue;
        m_slots[hole] = m_slots[next];
        hole = next;
    }
    m_slots[hole] = Slot { 0, 0 };
    --m_count;
    return true;
}

void FlatU32Map::grow()
{
    std::vector<Slot> old = std::move(m_slots);
    // The new size must be in place before home_of is called, because the mask comes from it. Keys
    // are unique, so reinserting needs no comparison and m_count stays as it is.
    m_slots.assign(old.size() * 2, Slot { 0, 0 });
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.key == 0)
            continue;
        std::size_t i = home_of(slot.key);
        while (m_slots[i].key != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

} // namespace quillmar::index
