#pragma once

#include <cstddef>

namespace vandrel::test
{
// Counts heap allocations made by the calling thread while a ScopedAllocationCount is alive. The
// test binaries interpose glibc's malloc, calloc and realloc, which also catches operator new and
// JUCE's HeapBlock; other threads (the framework's background loaders) are not counted. Sanitizer
// builds bring their own allocator, so there nothing is counted (see countsAllocations).
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t count() const;

private:
    std::size_t start;
};

// False in builds whose allocator cannot be interposed; tests then skip their allocation checks.
bool countsAllocations();
} // namespace vandrel::test
