// Positioned reads from a volume, a disk, an image file or memory: what every engine reads through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::platform {

/// A source of bytes addressed by offset. Implementations over pread may be read from several threads at once.
class RandomAccessReader {
public:
    virtual ~RandomAccessReader() = default;

    /// Reads up to out.size() bytes at offset into out; returns how many were read, fewer only at the end of the
    /// source (0 at or past the end). I/O failures are errors.
    [[nodiscard]] virtual core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

    /// Size of the source in bytes.
    virtual std::uint64_t size_bytes() const = 0;

    /// Reads exactly out.size() bytes at offset; a short read is Truncated.
    [[nodiscard]] core::Result<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out);

    /// Reads exactly count bytes at offset into a new buffer.
    [[nodiscard]] core::Result<std::vector<std::uint8_t>> read_vector_at(std::uint64_t offset, std::size_t count);
};

/// A reader over bytes in memory (tests, byte-built images). It shares nothing; the caller keeps the bytes alive.
class MemoryReader final : public RandomAccessReader {
public:
    explicit MemoryReader(core::Bytes bytes)
        : m_bytes(bytes)
    {
    }

    [[nodiscard]] core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t size_bytes() const override { return m_bytes.size(); }

private:
    core::Bytes m_bytes;
};

} // namespace quillmar::platform
