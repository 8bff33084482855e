// Positioned reads of a stream through its runs.
#include "ntfs/run_list_reader.h"

#include <algorithm>

namespace quillmar::ntfs {

// Clamps each positioned read to the bytes left in the stream, then fills them through the runs:
// data_size 100, offset 90 and a 32-byte buffer give 10.
core::Result<std::size_t> RunListReader::read_at(std::uint64_t offset, std::span<std::uint8_t> out)
{
    // Returning here keeps the unsigned subtraction below from wrapping.
    if (offset >= m_runs.data_size)
        return std::size_t { 0 };
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_runs.data_size - offset));
    TRY_VOID(read_runs_into(m_source, m_source.geometry.bytes_per_cluster, m_runs.runs, offset, out.first(count)));
    return count;
}

} // namespace quillmar::ntfs
