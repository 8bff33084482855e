// Work on a list split into consecutive slices, each on a thread of its own, for the scans' per-candidate steps that
// depend on nothing but the candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillmar::ntfs {

/// Below this many elements the threads would cost more than they save; the work runs on the calling thread.
constexpr std::size_t smallest_parallel_list = 4096;

/// Calls work(begin, end) on consecutive slices that cover [0, count) once, on up to workers threads (as
/// chunk_slices splits them), and returns when every slice is done. Runs work(0, count) on the calling thread when
/// workers is 1 or less or count is below smallest_parallel (for elements that are themselves large pieces of work,
/// pass 1). An exception thrown by a slice is thrown again here, after every slice has ended.
void for_each_slice(std::size_t count, std::uint64_t workers, const std::function<void(std::size_t, std::size_t)>& work,
    std::size_t smallest_parallel = smallest_parallel_list);

} // namespace quillmar::ntfs
