// The replacement of the global operator new (the plain and the nothrow forms, with their
// deletes) that feeds CLargestAllocation.
#include "AllocationProbe.h"

#include <cstdlib>
#include <new>

// The size is recorded before malloc, so a request that then fails still counts. Zero is asked as
// 1 so that new(0) still returns a distinct non-null pointer.
void* operator new(std::size_t nBytes) {
    allocation_probe::Record(nBytes);
    if (void* p = std::malloc(nBytes ? nBytes : 1))
        return p;
    throw std::bad_alloc();
}
// Array allocations pass through the plain form, so they are measured too.
void* operator new[](std::size_t nBytes) {
    return operator new(nBytes);
}
// Every allocation here comes from malloc, so each delete form hands the pointer to free.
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
// This form records the size like the plain one but returns null on failure instead of throwing.
void* operator new(std::size_t nBytes, const std::nothrow_t&) noexcept {
    allocation_probe::Record(nBytes);
    return std::malloc(nBytes ? nBytes : 1);
}
void* operator new[](std::size_t nBytes, const std::nothrow_t& tag) noexcept {
    return operator new(nBytes, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
