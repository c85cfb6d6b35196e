// run_app: the desktop program's start. Builds the shell through `new_shell`
// in a fixed order — components "dialog", "shell", "process"; the setup step;
// AppState; the dispatcher as command handler; the context, built on a thread
// of its own with an 8 MiB stack; the application — then runs the event loop.
// The setup step registers the "updater" component once the window exists.
// The process exits with the loop's status; it never returns.
//
// Every start-up failure is fatal (message on standard error, then abort):
//   "the configuration thread could not be started: {cause}"
//   "the configuration could not be built: {cause}"
//   "running the application failed: {error}"
//   "setting up the application failed: setup step: {error}"
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "commands/update.h"

namespace orveth::app {

using ShellFactory = std::function<std::unique_ptr<ShellBuilder>()>;

// `update_env`: the compiled-in update settings, except in the test build.
// `launch_files`: files the program was started with; the page receives them
// as one window drop once it is ready.
[[noreturn]] void run_app(const ShellFactory& new_shell, UpdateEnvironment update_env,
                          std::vector<std::string> launch_files);

}  // namespace orveth::app
