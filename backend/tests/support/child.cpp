/*
 * Runs a child process for tests with posix_spawn. Its stdin is a pipe, its stdout is a pipe or an
 * existing file, and its stderr is a memory file. Child owns those descriptors and the pid: `send`
 * and `close_input` feed stdin, `next_line` and `rest` read stdout, `errors` rereads stderr at any
 * time, and `wait` polls for exit and caches the status. The destructor closes stdin and kills a
 * child that has not yet been reaped. `run_to_end` drains stdout before waiting, so a child that
 * fills the pipe is not left blocked.
 */
#include "support/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace orveth::test {
namespace {

// Inherited variables whose names appear in `extra` are left out and `extra` is appended, so
// "HOME=/x" replaces the inherited HOME.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& more : extra) replaced |= more.substr(0, more.find('=')) == name;
    if (!replaced) all.emplace_back(text);
  }
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// The pointers point into `texts`, which must outlive them and stay unresized; the trailing null
// terminates the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Follows the shell convention: a signal gives 128 + its number, so SIGKILL gives 137.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}

}  // namespace

Child::Child(std::vector<std::string> argv, ChildOptions options) {
  // `out` stays at -1 when stdout goes to a file, so the closes and fdopen below skip it.
  int in[2], out[2] = {-1, -1};
  // Close-on-exec keeps the parent's pipe ends out of the child; only the dup2'd copies reach it.
  EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
  if (!options.output_path) {
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  }
  // A memory file has no pipe capacity, so the child never blocks on stderr, and the text can
  // still be read after exit.
  errors_fd_ = ::memfd_create("child-stderr", MFD_CLOEXEC);
  EXPECT_GE(errors_fd_, 0);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (options.output_path) {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output_path->c_str(),
                                       O_RDWR | O_NOCTTY, 0);
  } else {
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  ::posix_spawn_file_actions_adddup2(&actions, errors_fd_, STDERR_FILENO);
  std::vector<std::string> environment = environment_with(options.environment);
  auto args = pointers(argv);
  auto env = pointers(environment);
  // `posix_spawn` does no PATH search, so argv[0] must be a path.
  const int spawned =
      ::posix_spawn(&pid_, argv.at(0).c_str(), &actions, nullptr, args.data(), env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << argv[0] << ": " << std::strerror(spawned);
  // Records status 127 so that `wait` returns at once and no kill is sent.
  if (spawned != 0) {
    pid_ = -1;
    status_ = 127;
  }
  ::close(in[0]);
  if (out[1] >= 0) ::close(out[1]);
  input_ = ::fdopen(in[1], "w");
  if (out[0] >= 0) output_ = ::fdopen(out[0], "r");
  if (!options.input.empty()) send(options.input);
  // Closing stdin gives the child EOF after the input.
  if (!options.keep_input_open) close_input();
}

Child::~Child() {
  close_input();
  // Kills only a child whose status has not yet been collected.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (output_ != nullptr) std::fclose(output_);
  if (errors_fd_ >= 0) ::close(errors_fd_);
}

void Child::send(std::string_view text) {
  if (input_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), input_);
  std::fflush(input_);
}

void Child::close_input() {
  if (input_ != nullptr) std::fclose(input_);
  input_ = nullptr;
}

std::optional<std::string> Child::next_line() {
  if (output_ == nullptr) return std::nullopt;
  char* text = nullptr;
  std::size_t capacity = 0;
  // `getline` allocates the buffer and is freed below; EOF or an error yields nothing.
  const ssize_t length = ::getline(&text, &capacity, output_);
  std::optional<std::string> line;
  if (length > 0) {
    line = std::string(text, static_cast<std::size_t>(length));
    if (line->back() == '\n') line->pop_back();
  }
  std::free(text);
  return line;
}

std::string Child::rest() {
  std::string text;
  if (output_ == nullptr) return text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output_)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

std::string Child::errors() const {
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  // `pread` leaves the shared file offset alone, so the child's later writes still append.
  for (ssize_t n; (n = ::pread(errors_fd_, buffer, sizeof buffer, offset)) > 0; offset += n) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Child::signal(int signal_number) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
}

// Polls every 2 ms with WNOHANG and retries on EINTR; once set, `status_` is returned by every
// later call.
std::optional<int> Child::wait(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!status_) {
    int wait_status = 0;
    const pid_t ended = ::waitpid(pid_, &wait_status, WNOHANG);
    if (ended == pid_) {
      status_ = status_of(wait_status);
    } else if (ended < 0 && errno != EINTR) {
      status_ = -1;
    } else if (std::chrono::steady_clock::now() >= until) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return status_;
}

Finished run_to_end(std::vector<std::string> argv, ChildOptions options) {
  Child child(std::move(argv), std::move(options));
  Finished finished;
  // Drains stdout before waiting, so a full pipe cannot stall the child; a missed deadline gives
  // status -1.
  finished.out = child.rest();
  const std::optional<int> status = child.wait();
  EXPECT_TRUE(status.has_value()) << "still running at the deadline";
  finished.status = status.value_or(-1);
  finished.err = child.errors();
  return finished;
}

}  // namespace orveth::test
