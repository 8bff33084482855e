// A reader over bytes in memory that remembers how far reads reached into a watched part of them, so that a test
// can tell which bytes an export never read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/random_access_reader.h"

namespace quillmar::testing {

class ReachRecordingReader final : public platform::RandomAccessReader {
public:
    /// Watches the bytes from watched_start on.
    ReachRecordingReader(core::Bytes bytes, std::uint64_t watched_start)
        : m_inner(bytes)
        , m_watched_start(watched_start)
        , m_reach(watched_start)
    {
    }

    core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset + out.size() > m_watched_start)
            m_reach = std::max<std::uint64_t>(m_reach, offset + out.size());
        return m_inner.read_at(offset, out);
    }
    std::uint64_t size_bytes() const override { return m_inner.size_bytes(); }

    /// The end of the furthest read into the watched bytes; watched_start when none reached them.
    std::uint64_t reach() const { return m_reach; }

private:
    platform::MemoryReader m_inner;
    std::uint64_t m_watched_start;
    std::uint64_t m_reach;
};

} // namespace quillmar::testing
