// PositionSet: positions in a list that the caller owns, found again by the hash of the element there. It stands in
// for a hashed set of the elements' keys when those keys are large (paths): the table holds 8 bytes per position and
// no key, and the caller compares the elements it points back to.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillmar::ntfs {

class PositionSet {
public:
    /// Room for expected positions without growing.
    explicit PositionSet(std::size_t expected = 0);

    /// The first stored position, among those stored with this hash, for which is_match(position) holds; none when
    /// there is none.
    template <typename Match>
    [[nodiscard]] std::optional<std::uint32_t> find(std::uint64_t hash, Match&& is_match) const
    {
        if (m_slots.empty())
            return std::nullopt;
        std::uint32_t const bits = hash_bits(hash);
        std::size_t const mask = m_slots.size() - 1;
        for (std::size_t i = home_of(bits);; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.position_plus_one == 0)
                return std::nullopt;
            if (slot.hash_bits == bits && is_match(slot.position_plus_one - 1))
                return slot.position_plus_one - 1;
        }
    }

    /// find, and when it finds none, stores position under hash in the same walk.
    template <typename Match>
    std::optional<std::uint32_t> find_or_insert(std::uint64_t hash, std::uint32_t position, Match&& is_match)
    {
        assert(position <= max_position && "position out of range");
        if ((m_count + 1) * 4 > m_slots.size() * 3)
            grow();
        std::uint32_t const bits = hash_bits(hash);
        std::size_t const mask = m_slots.size() - 1;
        for (std::size_t i = home_of(bits);; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.position_plus_one == 0) {
                slot = Slot { bits, position + 1 };
                ++m_count;
                return std::nullopt;
            }
            if (slot.hash_bits == bits && is_match(slot.position_plus_one - 1))
                return slot.position_plus_one - 1;
        }
    }

    [[nodiscard]] std::size_t size() const { return m_count; }

    /// Room for expected positions in all without growing again.
    void reserve(std::size_t expected);

    /// The largest position the set can hold.
    static constexpr std::uint32_t max_position = 0xFFFFFFFE;

private:
    // A slot whose position_plus_one is 0 is empty. The slot keeps 32 bits of the hash, which choose its home, so
    // growing needs no element.
    struct Slot {
        std::uint32_t hash_bits { 0 };
        std::uint32_t position_plus_one { 0 };
    };

    static std::uint32_t hash_bits(std::uint64_t hash)
    {
        // Fibonacci hashing: callers may pass plain record numbers, whose low bits alone would crowd the table.
        return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
    }
    // The top bits of the kept hash bits, as many as the table's size needs.
    std::size_t home_of(std::uint32_t bits) const { return bits >> m_shift; }
    void resize_table(std::size_t slots);
    void place(Slot slot);
    void grow();
    void rehash(std::size_t slots);

    std::vector<Slot> m_slots;
    std::size_t m_count { 0 };
    int m_shift { 32 };
};

} // namespace quillmar::ntfs
