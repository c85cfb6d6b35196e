// The dispatcher: routes the page's seven commands to their handlers and
// settles each invocation exactly once.
//
// A host hands over (name, args, resolver) per invocation and an event sink
// for the life of the dispatcher; it knows nothing else of the commands.
// add_paths, cancel_batch, open_in_folder and get_default_output_dir run inside
// dispatch() on the caller's thread. optimize_batch, check_for_update and
// download_and_install run on the async runtime, which reads their arguments
// and settles them later from its own threads; a batch's file loop, and each
// update command's network wait, runs on a blocking thread of its own.
//
// A host may give a placement (see commands/pipeline.h): an output target that
// every batch then writes under, and whether an overwrite may replace a source
// with a larger copy. The request's output_dir never changes where outputs go.
//
// Rejections: "Command {name} not found" for any other name (case matters);
// "invalid args `{key}` for command `{command}`: {detail}" for an argument that
// is missing ("command {command} missing required key {key}") or unreadable
// (the record reader's description). Keys a command does not read are ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/batch.h"
#include "commands/update.h"
#include "dispatch/async_runtime.h"
#include "lib/app_state.h"
#include "lib/event_sink.h"
#include "lib/json.h"
#include "lib/result.h"

namespace orveth {

// Settles one invocation: the command's value as compact JSON text, or its
// error text.
using Resolver = std::function<void(Result<std::string>)>;

class Dispatcher {
 public:
  Dispatcher(AppState& state, UpdateEnvironment update_env, EventSink sink,
             Placement placement = {});
  // Waits for every async command in flight.
  ~Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void dispatch(std::string_view name, Json args, Resolver resolve);
  // optimize_batch with its request already read, for a host that builds the
  // request itself rather than receiving it as JSON. Emits batch_started
  // before it returns; the rest runs and settles as dispatch() would.
  void optimize_batch(OptimizeRequest request, Resolver resolve);

  // Returns once every async command dispatched so far (and any work they
  // started) has settled.
  void wait_idle();

 private:
  void optimize_batch_args(Json args, Resolver resolve);
  void settle_on_blocking_thread(Resolver resolve, std::function<Result<std::string>()> work);

  AppState& state_;
  const UpdateEnvironment update_env_;
  const EventSink sink_;
  const Placement placement_;
  // Last, so it winds down (finishing its tasks) while the members above live.
  // Started in the constructor's body, once the process is ready for threads.
  std::optional<AsyncRuntime> runtime_;
};

}  // namespace orveth
