// The replacement of the global operator new that feeds CLargestAllocation.
#include "AllocationProbe.h"

#include <cstdlib>
#include <new>

void* operator new(std::size_t nBytes) {
    allocation_probe::Record(nBytes);
    if (void* p = std::malloc(nBytes ? nBytes : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t nBytes) {
    return operator new(nBytes);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
