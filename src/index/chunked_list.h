// ChunkedList: a list kept in fixed-size chunks, for the task index's nodes: a growing index never copies its nodes
// (nor holds an old and a new copy at once), and an element's address stays put.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace quillmar::index {

// Keeps elements in separately allocated blocks of 65536, found by splitting a position into a
// block number and an offset. Appending fills the last block and adds another when it is full;
// only the vector of block pointers is ever reallocated, so references to elements survive growth.
// Iterators hold the list's address and a position and read through operator[], so they too stay
// usable after push_back, but the list must stay where it is. Nothing checks positions against the
// size.
template <typename T> class ChunkedList {
public:
    static constexpr std::size_t chunk_shift = 16;
    static constexpr std::size_t chunk_size = std::size_t { 1 } << chunk_shift;

    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        ConstIterator() = default;
        ConstIterator(const ChunkedList* list, std::size_t position)
            : m_list(list)
            , m_position(position)
        {
        }
        reference operator*() const { return (*m_list)[m_position]; }
        pointer operator->() const { return &(*m_list)[m_position]; }
        ConstIterator& operator++()
        {
            ++m_position;
            return *this;
        }
        ConstIterator operator++(int)
        {
            ConstIterator before = *this;
            ++m_position;
            return before;
        }
        // Compares positions only, so both iterators must come from the same list.
        bool operator==(const ConstIterator& other) const { return m_position == other.m_position; }

    private:
        const ChunkedList* m_list { nullptr };
        std::size_t m_position { 0 };
    };

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T& operator[](std::size_t position) const
    {
        // The high bits choose the chunk and the low 16 the slot: position 70000 is chunk 1, slot
        // 4464. The mask works because chunk_size is a power of two.
        return m_chunks[position >> chunk_shift][position & (chunk_size - 1)];
    }
    T& operator[](std::size_t position) { return m_chunks[position >> chunk_shift][position & (chunk_size - 1)]; }
    // The list must not be empty, or the subtraction wraps round to a huge position.
    const T& back() const { return (*this)[m_size - 1]; }

    void push_back(const T& value)
    {
        // A chunk is due when the size is a multiple of chunk_size, at 0, 65536 and so on. The
        // second test finds a chunk left unused when copying a value threw after the allocation,
        // and uses it. Slots of trivial types start uninitialised, so those at or beyond m_size
        // must not be read.
        if ((m_size & (chunk_size - 1)) == 0 && (m_size >> chunk_shift) == m_chunks.size())
            m_chunks.push_back(std::make_unique_for_overwrite<T[]>(chunk_size));
        (*this)[m_size] = value;
        // Counted only after the assignment, so a copy that throws leaves the size unchanged.
        ++m_size;
    }

    ConstIterator begin() const { return ConstIterator(this, 0); }
    // The size is taken at the call, so a loop that keeps this end does not visit elements
    // appended later.
    ConstIterator end() const { return ConstIterator(this, m_size); }

    /// Bytes held by the chunks, for memory reports.
    std::uint64_t allocated_bytes() const { return m_chunks.size() * chunk_size * sizeof(T); }

private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    std::size_t m_size { 0 };
};

} // namespace quillmar::index
