// A program run as a child process, the one way tests start processes: its
// arguments as given (no shell), more environment, standard input from a
// string or a pipe kept open, standard output through a pipe (or onto a path,
// such as a terminal), standard error captured whole; signals, and a wait with
// a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orveth::test {

struct ChildOptions {
  // "NAME=value", added to the test's environment (replacing NAME there).
  std::vector<std::string> environment;
  // Written to standard input, which is then closed; with keep_input_open
  // standard input stays a pipe for send() until close_input().
  std::string input;
  bool keep_input_open = false;
  // Standard output onto this path (opened for reading and writing) instead of
  // the pipe that next_line() and rest() read.
  std::optional<std::filesystem::path> output_path;
};

class Child {
 public:
  // argv[0] is the program's path. A program that cannot start fails the test
  // and behaves as one that exited with 127 at once.
  explicit Child(std::vector<std::string> argv, ChildOptions options = {});
  // A child still running is killed (SIGKILL) and reaped.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  void send(std::string_view text);
  void close_input();

  // The next line of standard output without its newline; nullopt at its end.
  std::optional<std::string> next_line();
  // The rest of standard output, up to its end.
  std::string rest();
  // Everything written to standard error so far.
  std::string errors() const;

  void signal(int signal_number);
  // The exit status once the child has ended (128 + the signal's number when a
  // signal ended it), or nullopt when it still runs at the deadline.
  std::optional<int> wait(std::chrono::milliseconds deadline = std::chrono::minutes(5));

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::FILE* input_ = nullptr;
  std::FILE* output_ = nullptr;
  int errors_fd_ = -1;
};

// A child run to its end: exit status, standard output and standard error.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};
Finished run_to_end(std::vector<std::string> argv, ChildOptions options = {});

}  // namespace orveth::test
