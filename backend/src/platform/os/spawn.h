// Running a helper program: one argument, no shell, the null device on its
// standard input, output and error, and a wait for its exit.
#pragma once

#include <string>

#include "lib/result.h"

namespace orveth::os {

// How a finished child ended, as waitpid reported it.
class ExitStatus {
 public:
  explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}

  bool success() const;
  // "exit status: 4", or "signal: 9 (SIGKILL)" for a child ended by a signal.
  std::string text() const;

 private:
  int wait_status_;
};

// Starts `program` (looked up in PATH when it has no slash) with `argument` as
// its only argument and waits for it. Fails with the operating system's text
// when the program cannot be started.
Result<ExitStatus> run_program(const std::string& program, const std::string& argument);

}  // namespace orveth::os
