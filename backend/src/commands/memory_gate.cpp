/*
 * Admits files against a byte share under one mutex. enter waits on the condition variable until
 * may_start allows the file, then counts it. leave uncounts it and wakes every waiter to check
 * again.
 */
#include "commands/memory_gate.h"

#include <unistd.h>

#include <chrono>

namespace orveth {

bool may_start(std::uint64_t need, std::uint64_t in_flight, std::size_t running,
               std::uint64_t share) {
  // With an 8 GiB share and 6 GiB in flight, a 2 GiB file starts and a 3 GiB one waits.
  // Subtracting from the share, after checking it is not exceeded, avoids overflowing need plus
  // in_flight.
  return running == 0 || (in_flight <= share && need <= share - in_flight);
}

MemoryGate& MemoryGate::process_wide() {
  static MemoryGate gate([] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t{4} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
  }());
  return gate;
}

bool MemoryGate::enter(std::uint64_t need, const std::atomic<bool>& cancel) {
  std::unique_lock lock(mutex_);
  // The cancel flag is set without this lock, so the wait looks at it again
  // every tenth of a second.
  while (!may_start(need, in_flight_, running_, share_)) {
    if (cancel.load()) return false;
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  in_flight_ += need;
  ++running_;
  return true;
}

void MemoryGate::leave(std::uint64_t need) {
  {
    const std::lock_guard lock(mutex_);
    in_flight_ -= need;
    --running_;
  }
  // Notified after the unlock, so a woken waiter can take the mutex at once.
  changed_.notify_all();
}

}  // namespace orveth
