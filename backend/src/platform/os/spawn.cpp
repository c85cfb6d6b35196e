/*
 * Starts a helper with posix_spawnp, its standard input, output and error on /dev/null, then
 * blocks in waitpid and wraps the raw wait status in ExitStatus, whose success and text decode it
 * with the W* macros.
 */
#include "platform/os/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "lib/c_path.h"
#include "lib/os_error.h"

// posix_spawnp takes the environment explicitly; passing environ gives the child this process's
// own.
extern char** environ;

namespace orveth::os {
namespace {

// posix_spawn file actions that put /dev/null on descriptors 0, 1 and 2.
class NullStreams {
 public:
  NullStreams() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
  }
  ~NullStreams() { ::posix_spawn_file_actions_destroy(&actions_); }
  NullStreams(const NullStreams&) = delete;
  NullStreams& operator=(const NullStreams&) = delete;

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

bool ExitStatus::success() const {
  return WIFEXITED(wait_status_) && WEXITSTATUS(wait_status_) == 0;
}

std::string ExitStatus::text() const {
  // A status that is not a normal exit is read as a death by signal; e.g. 9 gives "signal: 9
  // (SIGKILL)", since sigabbrev_np returns the name without "SIG".
  if (WIFEXITED(wait_status_)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status_));
  const int signal = WTERMSIG(wait_status_);
  const char* name = ::sigabbrev_np(signal);
  std::string text = "signal: " + std::to_string(signal);
  if (name != nullptr) text += std::string(" (SIG") + name + ")";
  if (WCOREDUMP(wait_status_)) text += " (core dumped)";
  return text;
}

Result<ExitStatus> run_program(const std::string& program, const std::string& argument) {
  if (has_nul(program) || has_nul(argument)) return make_error(os_error_text(EINVAL));
  const NullStreams streams;
  // argv needs char*, so mutable copies back it, alive until the spawn call returns.
  std::string program_arg = program;
  std::string argument_arg = argument;
  char* argv[] = {program_arg.data(), argument_arg.data(), nullptr};
  pid_t child = 0;
  const int started =
      ::posix_spawnp(&child, program.c_str(), streams.get(), nullptr, argv, environ);
  // posix_spawnp reports failure as its return value, not through errno.
  if (started != 0) return make_error(os_error_text(started));
  int wait_status = 0;
  // A wait cut short by a signal is repeated; any other waitpid failure is returned as an error.
  while (::waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) return make_error(os_error_text(errno));
  }
  return ExitStatus(wait_status);
}

}  // namespace orveth::os
