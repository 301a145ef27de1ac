// The floor under any durable replacement of a file, in plain C: the bytes go to a temporary
// file beside the target, which is synced, renamed over the target, and the directory synced.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns 0, or the errno of the step that failed. With `sync` 0 both fsyncs are left out.
int floorReplace(const char* directory, const char* temporary, const char* target,
                 const void* bytes, size_t size, int sync);

#ifdef __cplusplus
}
#endif
