// The C library allocator's mallopt(3) and malloc_trim(3).
#include "platform/memory_release.h"

#include <malloc.h>

namespace quillmar::platform {

void limit_allocator_arenas(int count)
{
    ::mallopt(M_ARENA_MAX, count);
}

void release_free_memory()
{
    ::malloc_trim(0);
}

} // namespace quillmar::platform
