// Ctrl-C, SIGTERM and SIGHUP in a process full of worker threads, handled as
// ordinary code.
//
// The three are blocked in the calling thread before any other thread starts
// (so in all of them), and one watcher thread takes them with sigtimedwait.
// Nothing runs in a signal handler, so the reactions may lock, allocate and
// write. The first SIGINT runs `on_first`; every later one runs `on_again`;
// SIGTERM and SIGHUP (asked to end, or the terminal gone) run `on_end` with
// the signal's number.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace orveth::cli {

// Call first thing in main, before any thread exists.
void block_interrupts();

class InterruptWatcher {
 public:
  InterruptWatcher(std::function<void()> on_first, std::function<void()> on_again,
                   std::function<void(int signal)> on_end);
  // Stops watching; a signal arriving later stays pending and is ignored.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  void watch();

  std::function<void()> on_first_;
  std::function<void()> on_again_;
  std::function<void(int signal)> on_end_;
  std::atomic<int> count_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace orveth::cli
