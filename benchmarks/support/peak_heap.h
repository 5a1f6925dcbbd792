#pragma once

// Peak heap memory of a benchmark program: wrappers of the C allocator count every allocation of
// the process (Qt, zlib, libzip, fontconfig alike). Include it in the one source file of a
// benchmark program, once: it defines malloc and its kin.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace ovra::bench {

namespace heap_detail {

inline std::atomic<long long> g_heap{0};
inline std::atomic<long long> g_peak{0};

inline void account(long long delta) {
    const long long now = g_heap.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

inline void* counted(void* p) {
    if (p)
        account(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

} // namespace heap_detail

// Peak heap use above the level at construction, in MiB.
class PeakHeap {
public:
    PeakHeap()
        : m_base(heap_detail::g_heap.load()) {
        heap_detail::g_peak.store(m_base);
    }
    double mib() const {
        return static_cast<double>(heap_detail::g_peak.load() - m_base) / (1024.0 * 1024.0);
    }

private:
    long long m_base;
};

} // namespace ovra::bench

extern "C" {
void* malloc(size_t n) {
    return ovra::bench::heap_detail::counted(__libc_malloc(n));
}
void* calloc(size_t n, size_t size) {
    return ovra::bench::heap_detail::counted(__libc_calloc(n, size));
}
void free(void* p) {
    if (p)
        ovra::bench::heap_detail::account(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}
void* realloc(void* p, size_t n) {
    const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, n);
    if (q)
        ovra::bench::heap_detail::account(static_cast<long long>(malloc_usable_size(q)) - before);
    else if (n == 0 && p)
        ovra::bench::heap_detail::account(-before);
    return q;
}
void* memalign(size_t alignment, size_t n) {
    return ovra::bench::heap_detail::counted(__libc_memalign(alignment, n));
}
void* aligned_alloc(size_t alignment, size_t n) {
    return ovra::bench::heap_detail::counted(__libc_memalign(alignment, n));
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = ovra::bench::heap_detail::counted(p);
    return 0;
}
void* valloc(size_t n) {
    return ovra::bench::heap_detail::counted(
        __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n));
}
}
