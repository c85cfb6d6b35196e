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
  return set;
}

}  // namespace

void block_interrupts() {
  const sigset_t set = interrupt_set();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) fatal("cannot block SIGINT");
}

InterruptWatcher::InterruptWatcher(std::function<void()> on_first, std::function<void()> on_again)
    : on_first_(std::move(on_first)),
      on_again_(std::move(on_again)),
      thread_([this] { watch(); }) {}

InterruptWatcher::~InterruptWatcher() {
  stopping_.store(true);
  thread_.join();
}

void InterruptWatcher::watch() {
  const sigset_t set = interrupt_set();
  const timespec poll{0, kPollNanoseconds};
  while (!stopping_.load()) {
    if (::sigtimedwait(&set, nullptr, &poll) != SIGINT) continue;  // timeout or EINTR
    if (count_.fetch_add(1) == 0) {
      on_first_();
    } else {
      on_again_();
    }
  }
}

}  // namespace orveth::cli
