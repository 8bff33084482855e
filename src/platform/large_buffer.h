// Large working buffers (tens of MiB that a scan fills once) that the kernel may back with huge pages: filling
// them then costs one page fault per 2 MiB rather than one per 4 KiB, which dominates building a big index.
#pragma once

#include <cstddef>
#include <utility>

namespace quillmar::platform {

/// One zero-filled, writable buffer with exactly one owner, released when the owner ends.
class LargeBuffer {
public:
    LargeBuffer() = default;
    LargeBuffer(LargeBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    ~LargeBuffer();

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    friend LargeBuffer allocate_large_buffer(std::size_t bytes);
    LargeBuffer(char* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    char* m_data { nullptr };
    std::size_t m_size { 0 };
};

/// A buffer of bytes bytes, aligned for huge pages and marked for them where the system offers them. Throws
/// std::bad_alloc when the memory cannot be had, as operator new does.
[[nodiscard]] LargeBuffer allocate_large_buffer(std::size_t bytes);

} // namespace quillmar::platform
