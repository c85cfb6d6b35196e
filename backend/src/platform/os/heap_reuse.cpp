#include "platform/os/heap_reuse.h"

#include <malloc.h>

namespace orveth::os {

// 32 MiB keeps a 20-megapixel picture's planes and a resampler's output in
// the arenas (larger rasters are still mapped on their own); 64 MiB lets an
// arena keep that much free at its top between files. Measured on two files
// in flight: page faults of a batch of photos less than halved, CPU −6 % for
// JPEG output and −4 % for WebP, peak resident memory +15 and +44 MiB.
void keep_freed_buffers() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void return_freed_buffers() { malloc_trim(0); }

}  // namespace orveth::os
