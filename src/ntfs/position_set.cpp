// Linear probing over a power-of-two table kept at most three quarters full.
#include "ntfs/position_set.h"

#include <algorithm>
#include <bit>

namespace quillmar::ntfs {

namespace {

constexpr std::size_t smallest_table = 16;

std::size_t table_size_for(std::size_t positions)
{
    // Room for positions at a load of at most three quarters.
    return std::bit_ceil(std::max(smallest_table, positions + positions / 3 + 1));
}

} // namespace

PositionSet::PositionSet(std::size_t expected)
{
    if (expected > 0)
        resize_table(table_size_for(expected));
}

void PositionSet::resize_table(std::size_t slots)
{
    // Homes come from the 32 kept hash bits.
    assert(slots <= (std::size_t { 1 } << 32) && "table too large");
    m_slots.assign(slots, Slot {});
    m_shift = 32 - std::countr_zero(slots);
}

void PositionSet::place(Slot slot)
{
    std::size_t const mask = m_slots.size() - 1;
    std::size_t i = home_of(slot.hash_bits);
    while (m_slots[i].position_plus_one != 0)
        i = (i + 1) & mask;
    m_slots[i] = slot;
}

void PositionSet::grow()
{
    rehash(std::max(table_size_for(m_count + 1), m_slots.size() * 2));
}

void PositionSet::reserve(std::size_t expected)
{
    std::size_t const slots = table_size_for(expected);
    if (slots > m_slots.size())
        rehash(slots);
}

void PositionSet::rehash(std::size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    resize_table(slots);
    for (const Slot& slot : old) {
        if (slot.position_plus_one != 0)
            place(slot);
    }
}

} // namespace quillmar::ntfs
