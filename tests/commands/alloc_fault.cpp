// The test program's operator new and delete, over malloc and free, with a switch that
// makes the next allocation of a thread fail. Only the forms that the default array and
// aligned forms do not cover are replaced, each with its matching delete.
#include "alloc_fault.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool fail_next = false;

void* allocate(std::size_t size) noexcept {
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace norvika::testing {

void fail_next_allocation() { fail_next = true; }

}  // namespace norvika::testing

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }

void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
