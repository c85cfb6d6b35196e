#include "app/run_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "app/app_messages.h"
#include "app/drop_event.h"
#include "app/shell_open.h"
#include "app/updater_component.h"
#include "commands/output.h"
#include "lib/app_state.h"
#include "lib/fatal.h"
#include "lib/fill.h"

namespace orveth::app {
namespace {

// The context is built on a thread of its own so that the stack it runs on is
// the program's choice, not the environment's: the main thread's stack is
// whatever `ulimit -s` gave the process (it can be far smaller), and a stack
// overflow while building would end the program before it could say why.
// 8 MiB is the usual default main-thread stack on Linux and macOS.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds the context on a short-lived thread with an 8 MiB stack and waits for it.
Context context_on_own_thread() {
  std::optional<Result<Context>> built;
  pthread_attr_t attributes;
  pthread_t thread;
  int error = pthread_attr_init(&attributes);
  if (error == 0) error = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* out) -> void* {
          static_cast<std::optional<Result<Context>>*>(out)->emplace(build_context());
          return nullptr;
        },
        &built);
  }
  if (error != 0) {
    fatal(fill(kContextThreadFailed, {std::strerror(error)}));
  }
  pthread_attr_destroy(&attributes);
  if ((error = pthread_join(thread, nullptr)) != 0) {
    fatal(fill(kContextFailed, {std::strerror(error)}));
  }
  if (!built->ok()) fatal(fill(kContextFailed, {built->error()}));
  return std::move(built->value());
}

}  // namespace

void run_app(const ShellFactory& new_shell, UpdateEnvironment update_env,
             std::vector<std::string> launch_files) {
  auto builder = new_shell();

  builder->register_component(builder->dialog_component());
  builder->register_component(std::make_unique<ShellOpenComponent>());
  builder->register_component(builder->process_component());

  // The dispatcher is created below; the setup step runs only once the loop
  // is running, long after.
  Dispatcher* dispatcher = nullptr;
  CommandHandler handler = [&dispatcher](std::string_view name, Json args, Resolver resolve) {
    dispatcher->dispatch(name, std::move(args), std::move(resolve));
  };
  builder->set_setup([&update_env, handler](RunningApp& app) {
    return app.register_component(std::make_unique<UpdaterComponent>(update_env, handler));
  });

  // Lives until the process ends: run_app never returns.
  AppState state;
  Dispatcher commands(state, update_env, builder->event_sink());
  dispatcher = &commands;
  builder->set_command_handler(handler);

  // Held by the shell until the page has registered its listeners.
  if (!launch_files.empty()) {
    builder->event_sink()(kDragDropEvent, drop_event_payload("drop", &launch_files));
  }

  Context context = context_on_own_thread();

  auto app = builder->build(std::move(context));
  if (!app) fatal(fill(kBuildFailed, {app.error()}));

  auto status = (*app)->run();
  if (!status) fatal(fill(kSetupFailed, {status.error()}));
  // The window is gone (closed, or the page asked to quit) while a batch may
  // still run: its files stop, and no half-written temporary stays behind.
  state.cancel_flag->store(true);
  abandon_writes_in_flight();
  std::fflush(stdout);
  std::exit(*status);
}

}  // namespace orveth::app
