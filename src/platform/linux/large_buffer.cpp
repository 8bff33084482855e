#include "platform/large_buffer.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace quillmar::platform {

namespace {

constexpr std::size_t huge_page_bytes = std::size_t { 2 } << 20;

} // namespace

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        LargeBuffer released(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

LargeBuffer::~LargeBuffer()
{
    if (m_data != nullptr)
        ::munmap(m_data, m_size);
}

LargeBuffer allocate_large_buffer(std::size_t bytes)
{
    if (bytes == 0)
        return LargeBuffer();
    // Map one huge page more than asked, so that an aligned start can be cut out of it; the slack is given back.
    const std::size_t mapped = bytes + huge_page_bytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page_bytes - 1) & ~(std::uintptr_t { huge_page_bytes } - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = mapped - head - bytes;
    if (head != 0)
        ::munmap(raw, head);
    if (tail != 0)
        ::munmap(reinterpret_cast<char*>(aligned + bytes), tail);
    // Only advice: without huge pages the buffer works the same.
    (void)::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return LargeBuffer(reinterpret_cast<char*>(aligned), bytes);
}

} // namespace quillmar::platform
