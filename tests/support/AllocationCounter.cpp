/*
 * Counts heap allocations per thread by replacing malloc, calloc and realloc with versions that
 * bump a thread-local counter and then forward to glibc's internal __libc_ functions.
 * ScopedAllocationCount turns counting on for its thread and reports the growth since it was made.
 * Under address or thread sanitizer the replacements are compiled out, so nothing is counted.
 */
#include "support/AllocationCounter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANDREL_COUNTS_ALLOCATIONS 0
#else
#define VANDREL_COUNTS_ALLOCATIONS 1
#endif

namespace
{
// Thread-local, so allocations on other threads never reach this thread's counter.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

[[maybe_unused]] void noteAllocation()
{
    if (counting)
        ++allocations;
}
} // namespace

#if VANDREL_COUNTS_ALLOCATIONS
extern "C"
{
    // The replacements forward to these glibc internals rather than to the public names, which
    // would call straight back into them.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }
}
#endif

namespace vandrel::test
{
// The count starts from the thread's running total, so count() reports only allocations made since
// construction.
ScopedAllocationCount::ScopedAllocationCount()
    : start (allocations)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }

std::size_t ScopedAllocationCount::count() const { return allocations - start; }

bool countsAllocations() { return VANDREL_COUNTS_ALLOCATIONS != 0; }
} // namespace vandrel::test
