// A set of record numbers that iterates in insertion order, so that phases walking it, and the counters they
// report, repeat from run to run.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/frn.h"

namespace quillmar::ntfs {

class OrderedFrnSet {
public:
    /// Adds value at the end of the order; false when it was already there.
    bool insert(std::uint64_t value)
    {
        if (!m_lookup.insert(value).second)
            return false;
        m_order.push_back(value);
        return true;
    }
    [[nodiscard]] bool contains(std::uint64_t value) const { return m_lookup.contains(value); }
    [[nodiscard]] std::size_t size() const { return m_order.size(); }
    [[nodiscard]] bool empty() const { return m_order.empty(); }
    /// Members in insertion order.
    [[nodiscard]] const std::vector<std::uint64_t>& members() const { return m_order; }
    /// The same members as a hashed set, for the readers that only look values up.
    [[nodiscard]] const FrnSet& lookup() const { return m_lookup; }
    auto begin() const { return m_order.begin(); }
    auto end() const { return m_order.end(); }

private:
    std::vector<std::uint64_t> m_order;
    FrnSet m_lookup;
};

} // namespace quillmar::ntfs
