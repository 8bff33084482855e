// Positioned reads shared by every reader kind.
#include "platform/random_access_reader.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace quillmar::platform {

// Builds the all-or-nothing reads on top of the virtual read_at, so a reader kind supplies only
// that and its size; the in-memory kind follows below.
core::Result<void> RandomAccessReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out)
{
    const std::size_t got = TRY(read_at(offset, out));
    if (got != out.size())
        return core::fail(core::ErrorCode::Truncated,
            fmt::format(
                "read of {} bytes at offset {} returned {} (source size {})", out.size(), offset, got, size_bytes()));
    return {};
}

core::Result<std::vector<std::uint8_t>> RandomAccessReader::read_vector_at(std::uint64_t offset, std::size_t count)
{
    std::vector<std::uint8_t> buffer(count);
    TRY_VOID(read_exact_at(offset, buffer));
    return buffer;
}

core::Result<std::size_t> MemoryReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out)
{
    // This must come before the subtraction below, which would wrap for an offset past the end.
    if (offset >= m_bytes.size())
        return std::size_t { 0 };
    // With 100 bytes held, a request for 16 at offset 90 copies 10, which read_exact_at then
    // reports as Truncated.
    const std::size_t count = std::min<std::uint64_t>(out.size(), m_bytes.size() - offset);
    std::memcpy(out.data(), m_bytes.data() + offset, count);
    return count;
}

} // namespace quillmar::platform
