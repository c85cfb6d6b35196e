/*
 * Blocks the three signals in the calling thread's mask, which threads created later inherit, and
 * takes them on one watcher thread. Each wait lasts at most 50 ms so the watcher notices
 * stopping_; count_ tells the first SIGINT from later ones.
 */
#include "frontends/cli/interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "lib/fatal.h"

namespace orveth::cli {
namespace {

// How often the watcher looks whether it should stop.
constexpr long kPollNanoseconds = 50'000'000;

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void block_interrupts() {
  const sigset_t set = interrupt_set();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) fatal("cannot block SIGINT, SIGTERM and SIGHUP");
}

InterruptWatcher::InterruptWatcher(std::function<void()> on_first, std::function<void()> on_again,
                                   std::function<void(int signal)> on_end)
    : on_first_(std::move(on_first)),
      on_again_(std::move(on_again)),
      on_end_(std::move(on_end)),
      thread_([this] { watch(); }) {}

InterruptWatcher::~InterruptWatcher() {
  stopping_.store(true);
  thread_.join();
}

void InterruptWatcher::watch() {
  const sigset_t set = interrupt_set();
  const timespec poll{0, kPollNanoseconds};
  while (!stopping_.load()) {
    const int signal = ::sigtimedwait(&set, nullptr, &poll);
    if (signal == SIGTERM || signal == SIGHUP) {
      on_end_(signal);
      continue;
    }
    if (signal != SIGINT) continue;  // timeout or EINTR
    // fetch_add returns the count before it, so only the first SIGINT sees 0; SIGTERM and SIGHUP
    // never add to it.
    if (count_.fetch_add(1) == 0) {
      on_first_();
    } else {
      on_again_();
    }
  }
}

}  // namespace orveth::cli
