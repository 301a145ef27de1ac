/* Counts every call of malloc, calloc and realloc in the process, whoever makes it (our
 * libraries, libstdc++, GLib), and hands the call on to the C library's own allocator. A program
 * that defines these functions replaces them for every library it loads.
 *
 * It also keeps the bytes the heap holds now and their high-water mark: every block counts with
 * its usable size plus the word of the chunk header in front of it, which is what it costs the
 * C library's allocator. The aligned allocations (posix_memalign and its kin, which GLib's slice
 * allocator uses for its chunks) are counted too, so that every block freed was counted when it
 * was made.
 *
 * The counters are bumped with a relaxed load and store rather than an atomic add: the benchmarks
 * run on one thread, and a plain store keeps the count from costing a locked instruction on every
 * allocation of every library being compared. */
#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>

#include "bench/heap_count.h"

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static _Atomic unsigned long long mallocCalls;
static _Atomic unsigned long long mallocBytes;
static _Atomic unsigned long long heapLive;
static _Atomic unsigned long long heapPeak;

static unsigned long long load(_Atomic unsigned long long* counter) {
  return atomic_load_explicit(counter, memory_order_relaxed);
}

static void store(_Atomic unsigned long long* counter, unsigned long long value) {
  atomic_store_explicit(counter, value, memory_order_relaxed);
}

static void countMalloc(size_t size) {
  store(&mallocCalls, load(&mallocCalls) + 1);
  store(&mallocBytes, load(&mallocBytes) + size);
}

static unsigned long long footprint(void* block) {
  return block != NULL ? malloc_usable_size(block) + sizeof(size_t) : 0;
}

static void* held(void* block) {
  if (block == NULL) return NULL;
  const unsigned long long live = load(&heapLive) + footprint(block);
  store(&heapLive, live);
  if (live > load(&heapPeak)) store(&heapPeak, live);
  return block;
}

/* A block that the dynamic loader made before any of these ran was never counted: the count
 * stays at zero rather than wrapping. */
static void subtract(unsigned long long size) {
  const unsigned long long live = load(&heapLive);
  store(&heapLive, live > size ? live - size : 0);
}

static void released(void* block) {
  subtract(footprint(block));
}

void* malloc(size_t size) {
  countMalloc(size);
  return held(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
  countMalloc(count * size);
  return held(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
  countMalloc(size);
  if (block != NULL && size == 0) {
    released(block); /* realloc frees it */
    return __libc_realloc(block, size);
  }
  const unsigned long long before = footprint(block);
  void* moved = __libc_realloc(block, size);
  if (moved == NULL) return NULL; /* the old block stays, still counted */
  subtract(before);
  return held(moved);
}

void* memalign(size_t alignment, size_t size) {
  countMalloc(size);
  return held(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (block == NULL) return ENOMEM;
  *result = block;
  return 0;
}

void free(void* block) {
  released(block);
  __libc_free(block);
}

unsigned long long benchMallocCalls(void) {
  return load(&mallocCalls);
}

unsigned long long benchMallocBytes(void) {
  return load(&mallocBytes);
}

unsigned long long benchHeapLive(void) {
  return load(&heapLive);
}

unsigned long long benchHeapPeak(void) {
  return load(&heapPeak);
}

void benchResetHeapPeak(void) {
  store(&heapPeak, load(&heapLive));
}
