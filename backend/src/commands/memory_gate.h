// Holds back the files of batches while those in flight would use too much of
// the machine's memory.
//
// Each file announces what it is expected to need before it starts (see
// memory_estimate in pipeline.h, taken from its header) and takes it back when
// it ends. A file waits while the files in flight and itself would need more
// than the share, and starts at once when no file is in flight, so that a
// file larger than the whole share still runs, alone. The process-wide gate,
// shared by every batch, allows half of the physical memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orveth {

// Whether a file needing `need` bytes may start beside `running` files that
// need `in_flight` bytes together, within `share`.
bool may_start(std::uint64_t need, std::uint64_t in_flight, std::size_t running,
               std::uint64_t share);

class MemoryGate {
 public:
  explicit MemoryGate(std::uint64_t share) : share_(share) {}
  MemoryGate(const MemoryGate&) = delete;
  MemoryGate& operator=(const MemoryGate&) = delete;

  // Half of the physical memory (sysconf); 4 GiB when the system does not
  // tell.
  static MemoryGate& process_wide();

  // Waits until a file needing `need` bytes may start and counts it in flight;
  // false, counting nothing, when `cancel` is set meanwhile.
  bool enter(std::uint64_t need, const std::atomic<bool>& cancel);
  // Ends a file that entered with `need`.
  void leave(std::uint64_t need);

 private:
  const std::uint64_t share_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t in_flight_ = 0;
  std::size_t running_ = 0;
};

}  // namespace orveth
