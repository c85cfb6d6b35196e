// AsyncRuntime: the threads that run asynchronous commands, and the dedicated
// threads of blocking jobs.
//
// Tasks go to a small fixed pool and run in submission order as threads come
// free. A blocking job gets a thread of its own, so a long wait never holds up
// the pool; it usually ends by spawning a task that carries its result on.
// wait_idle() returns once no task or blocking job remains, including any
// spawned meanwhile; the destructor waits the same way before the threads end.
//
// Errors: spawn_blocking fails with the operating system's text when no
// thread can be started.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/result.h"

namespace orveth {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t threads);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void spawn(std::function<void()> task);

  // Starts `job` on a new thread. Fails with the operating system's text when
  // the thread cannot be created; the job is then not run. Threads that have
  // ended are joined by the next spawn_blocking or by the destructor; the
  // locking this relies on is described at the definition.
  Status spawn_blocking(std::function<void()> job);

  void wait_idle();

 private:
  void serve();
  void finish_one();
  // Joins blocking threads that have finished their job. Needs mutex_ held.
  void reap_finished();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  // Queued, running tasks and running blocking jobs.
  std::size_t pending_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::map<std::thread::id, std::thread> blocking_;
  std::vector<std::thread::id> finished_;
};

}  // namespace orveth
