// Ctrl-C in a process full of worker threads, handled as ordinary code.
//
// SIGINT is blocked in the calling thread before any other thread starts (so
// in all of them), and one watcher thread takes it with sigtimedwait. Nothing
// runs in a signal handler, so the reactions may lock, allocate and write.
// The first SIGINT runs `on_first`; every later one runs `on_again`.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace orveth::cli {

// Call first thing in main, before any thread exists.
void block_interrupts();

class InterruptWatcher {
 public:
  InterruptWatcher(std::function<void()> on_first, std::function<void()> on_again);
  // Stops watching; a SIGINT arriving later stays pending and is ignored.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  void watch();

  std::function<void()> on_first_;
  std::function<void()> on_again_;
  std::atomic<int> count_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orveth::cli
