#include "writerheap.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kavrel::reports {

void keepWriterBuffers()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        // Blocks below 32 MB (the most glibc allows) come from the heap,
        // not from a mapping of their own, in every thread's arena; the heap
        // gives memory back only once 64 MB at its top are free.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    });
}

} // namespace kavrel::reports
