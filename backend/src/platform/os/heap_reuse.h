// How the C library's allocator treats the large buffers a batch frees.
//
// By default glibc maps a buffer above its threshold fresh from the kernel
// and unmaps it when it is freed, so every file of a batch faults in and
// zero-fills the pages of its pixels anew (about a tenth of the CPU of a
// batch of photos, half of it in the kernel). With a fixed, higher threshold
// and a higher trim threshold, freed buffers stay in their worker's arena and
// the next file takes them over; once a batch ends, the arenas give back what
// they hold, so an idle program keeps no more than it did.
#pragma once

namespace orveth::os {

// Sets the allocator's thresholds. Called once, first thing in a program's
// main, before any other thread exists.
void keep_freed_buffers();

// Returns the free memory of every arena to the system: called when a batch
// has finished.
void return_freed_buffers();

}  // namespace orveth::os
