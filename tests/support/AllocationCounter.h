#pragma once

#include <cstddef>

namespace vandrel::test
{
// Counts heap allocations made by the calling thread while a ScopedAllocationCount is alive. The
// test binaries replace the global operator new with a counting one; other threads (the framework's
// background loaders) are not counted.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace vandrel::test
