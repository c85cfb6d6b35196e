// The window shell as run_app drives it; a host (frontends/gtk, later a macOS
// one) implements it. The host owns the event loop, the window and web view,
// the page transport, and its native components ("dialog", "process").
//
// Order of use (run_app): components registered, setup step and command
// handler installed, build() with the context, then run(). run() creates the
// configured window once the loop is ready, calls the setup step, and returns
// the loop's exit status when the loop ends — or the setup step's error, after
// stopping the loop, when that step fails.
#pragma once

#include <functional>
#include <memory>

#include "app/component.h"
#include "app/context.h"
#include "app/invocation_router.h"
#include "lib/event_sink.h"
#include "lib/result.h"

namespace orveth::app {

class RunningApp {
 public:
  virtual ~RunningApp() = default;
  // Initialises and registers a component on the running application.
  virtual Status register_component(std::unique_ptr<Component> component) = 0;
};

using SetupStep = std::function<Status(RunningApp&)>;

class ShellApp : public RunningApp {
 public:
  virtual Result<int> run() = 0;
};

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;

  // The host's native components.
  virtual std::unique_ptr<Component> dialog_component() = 0;
  virtual std::unique_ptr<Component> process_component() = 0;

  // Where events for the page go; callable from any thread, before and after build().
  virtual EventSink event_sink() = 0;

  virtual void register_component(std::unique_ptr<Component> component) = 0;
  virtual void set_setup(SetupStep setup) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Initialises the registered components. Error: the first component that
  // could not initialise, as "{name}: {error}".
  virtual Result<std::unique_ptr<ShellApp>> build(Context context) = 0;
};

}  // namespace orveth::app
