/* Counts every call of malloc, calloc and realloc in the process, whoever makes it (our
 * libraries, libstdc++, GLib), and hands the call on to the C library's own allocator. A program
 * that defines these four replaces them for every library it loads.
 *
 * The counters are bumped with a relaxed load and store rather than an atomic add: the benchmarks
 * run on one thread, and a plain store keeps the count from costing a locked instruction on every
 * allocation of every library being compared. */
#include <stdatomic.h>
#include <stddef.h>

#include "bench/heap_count.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void __libc_free(void* block);

static _Atomic unsigned long long mallocCalls;
static _Atomic unsigned long long mallocBytes;

static void countMalloc(size_t size) {
  atomic_store_explicit(&mallocCalls, atomic_load_explicit(&mallocCalls, memory_order_relaxed) + 1,
                        memory_order_relaxed);
  atomic_store_explicit(&mallocBytes,
                        atomic_load_explicit(&mallocBytes, memory_order_relaxed) + size,
                        memory_order_relaxed);
}

void* malloc(size_t size) {
  countMalloc(size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  countMalloc(count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  countMalloc(size);
  return __libc_realloc(block, size);
}

void free(void* block) {
  __libc_free(block);
}

unsigned long long benchMallocCalls(void) {
  return atomic_load_explicit(&mallocCalls, memory_order_relaxed);
}

unsigned long long benchMallocBytes(void) {
  return atomic_load_explicit(&mallocBytes, memory_order_relaxed);
}
