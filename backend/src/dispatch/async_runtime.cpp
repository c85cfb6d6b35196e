#include "dispatch/async_runtime.h"

#include <system_error>

#include "lib/os_error.h"

namespace orveth {

AsyncRuntime::AsyncRuntime(std::size_t threads) {
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { serve(); });
}

AsyncRuntime::~AsyncRuntime() {
  wait_idle();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  std::lock_guard lock(mutex_);
  reap_finished();
}

void AsyncRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ++pending_;
  }
  work_ready_.notify_one();
}

// The lock is held from before the thread starts until its bookkeeping is
// complete, and the thread's last step takes the same lock. So the thread
// cannot record itself finished (nor lower pending_) before its entry is in
// blocking_ and pending_ counts it; and reap_finished, also under the lock,
// joins only threads past their last step, so a join waits at most for a
// thread's return.
Status AsyncRuntime::spawn_blocking(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  reap_finished();
  try {
    std::thread thread([this, job = std::move(job)]() mutable {
      job();
      job = nullptr;  // the job's captures go before the runtime may be idle
      std::lock_guard lock(mutex_);
      finished_.push_back(std::this_thread::get_id());
      if (--pending_ == 0) idle_.notify_all();
    });
    const std::thread::id id = thread.get_id();
    blocking_.emplace(id, std::move(thread));
  } catch (const std::system_error& error) {
    return make_error(os_error_text(error.code()));
  }
  ++pending_;
  return {};
}

void AsyncRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

void AsyncRuntime::serve() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    finish_one();
  }
}

void AsyncRuntime::reap_finished() {
  for (const std::thread::id id : finished_) {
    auto found = blocking_.find(id);
    found->second.join();
    blocking_.erase(found);
  }
  finished_.clear();
}

void AsyncRuntime::finish_one() {
  std::lock_guard lock(mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

}  // namespace orveth
