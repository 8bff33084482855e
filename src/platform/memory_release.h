// Keeping a long-running process small: few allocator arenas, and the memory freed after a burst of work handed back
// to the system.
#pragma once

namespace quillmar::platform {

/// Lets the allocator keep at most count arenas. A process that serves short requests on many short-lived threads
/// otherwise keeps an arena, and memory in it, for each thread that ran at once. Call it before threads start.
void limit_allocator_arenas(int count);

/// Returns the free memory of every allocator arena to the system, as far as the allocator can. Takes a few
/// milliseconds at most; harmless at any time.
void release_free_memory();

} // namespace quillmar::platform
