// Slices on threads.
#include "ntfs/parallel_slices.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ntfs/mft_scan.h"

namespace quillmar::ntfs {

void for_each_slice(std::size_t count, std::uint64_t workers, const std::function<void(std::size_t, std::size_t)>& work,
    std::size_t smallest_parallel)
{
    if (count == 0)
        return;
    if (workers <= 1 || count < smallest_parallel) {
        work(0, count);
        return;
    }
    std::mutex failure_mutex;
    std::exception_ptr failure;
    {
        // Leaving this block joins the threads, so failure can be read below without the lock and
        // the captured references stay valid.
        std::vector<std::jthread> threads;
        for (const auto& [begin, end] : chunk_slices(count, workers)) {
            // The bounds are copied because the loop's own bindings change while threads run.
            threads.emplace_back([&, begin = begin, end = end] {
                // An exception leaving a thread function would end the program. The first one
                // caught is kept, whichever slice it came from.
                try {
                    work(begin, end);
                } catch (...) {
                    std::lock_guard lock(failure_mutex);
                    if (!failure)
                        failure = std::current_exception();
                }
            });
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillmar::ntfs
