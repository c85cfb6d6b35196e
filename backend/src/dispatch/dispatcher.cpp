#include "dispatch/dispatcher.h"

#include <memory>
#include <string>
#include <thread>

#include "commands/intake.h"
#include "commands/pipeline.h"
#include "commands/reveal.h"
#include "dispatch/arguments.h"
#include "dispatch/dispatch_messages.h"
#include "lib/fill.h"
#include "lib/records.h"

namespace orveth {
namespace {

// Async commands mostly wait (for a blocking batch thread or the network), so
// a few threads are plenty.
constexpr std::size_t kAsyncThreads = 4;

constexpr std::string_view kNull = "null";

Result<std::string> settled(Status status) {
  if (!status) return make_error(status.error());
  return std::string(kNull);
}

Result<std::string> settled(Result<Json> value) {
  if (!value) return make_error(std::move(value).error());
  return to_json_text(*value);
}

}  // namespace

Dispatcher::Dispatcher(AppState& state, UpdateEnvironment update_env, EventSink sink,
                       Placement placement)
    : state_(state),
      update_env_(std::move(update_env)),
      sink_(std::move(sink)),
      placement_(std::move(placement)) {
  // The update requests' process-wide set-up (libcurl's) must happen while no
  // thread of ours runs, so before the runtime starts its threads. A failure
  // shows again as the update commands' error, so it is not kept here.
  (void)prepare_update_requests();
  runtime_.emplace(kAsyncThreads);
}

void Dispatcher::wait_idle() {
  runtime_->wait_idle();
}

void Dispatcher::dispatch(std::string_view name, Json args, Resolver resolve) {
  if (name == "add_paths") {
    auto paths = argument(args, name, "paths", &read_string_array);
    if (!paths) return resolve(make_error(paths.error()));
    std::string entries;
    JsonWriter out(entries);
    out.begin_array();
    for (const FileEntry& entry : add_paths(*paths)) write_json(out, entry);
    out.end_array();
    return resolve(std::move(entries));
  }
  if (name == "cancel_batch") {
    state_.cancel_flag->store(true);
    return resolve(std::string(kNull));
  }
  if (name == "open_in_folder") {
    auto path = argument(args, name, "path", &read_string);
    if (!path) return resolve(make_error(path.error()));
    return resolve(settled(open_in_folder(*path)));
  }
  if (name == "get_default_output_dir") {
    std::string folder;
    JsonWriter(folder).string(default_output_dir());
    return resolve(std::move(folder));
  }
  if (name == "optimize_batch") {
    return runtime_->spawn([this, args = std::move(args), resolve = std::move(resolve)]() mutable {
      optimize_batch_args(std::move(args), std::move(resolve));
    });
  }
  if (name == "check_for_update") {
    return settle_on_blocking_thread(std::move(resolve),
                                     [this] { return settled(check_for_update(update_env_)); });
  }
  if (name == "download_and_install") {
    return settle_on_blocking_thread(std::move(resolve), [this] {
      return settled(download_and_install(
          update_env_, [this](int percent) { sink_("update_progress", std::to_string(percent)); }));
    });
  }
  resolve(make_error(fill(kCommandNotFound, {name})));
}

// The update commands wait on the network for as long as the server takes, so
// each runs on a blocking thread of its own rather than holding one of the
// runtime's few threads (which would hold up batches behind it).
void Dispatcher::settle_on_blocking_thread(Resolver resolve,
                                           std::function<Result<std::string>()> work) {
  // The job's copy of the resolver is used only when the thread starts; the
  // local one only when it does not.
  auto started =
      runtime_->spawn_blocking([resolve, work = std::move(work)]() mutable { resolve(work()); });
  if (!started) resolve(make_error(started.error()));
}

// Runs on the async runtime: reads the request, announces the batch, and hands
// the file loop to a blocking thread whose end carries the results back to the
// runtime for the totals and the answer.
void Dispatcher::optimize_batch_args(Json args, Resolver resolve) {
  auto request = argument(args, "optimize_batch", "request", &read_optimize_request);
  if (!request) return resolve(make_error(request.error()));
  optimize_batch(std::move(request).value(), std::move(resolve));
}

void Dispatcher::optimize_batch(OptimizeRequest request, Resolver resolve) {
  auto shared_request = std::make_shared<const OptimizeRequest>(std::move(request));
  begin_batch(*shared_request, *state_.cancel_flag, sink_);
  // The job's copy of the resolver is used only when the thread starts; the
  // local one only when it does not.
  auto started = runtime_->spawn_blocking([this, shared_request, cancel_flag = state_.cancel_flag,
                                          resolve]() mutable {
    auto results = run_files(
        *shared_request, cancel_flag, sink_,
        [this, stop = cancel_flag.get()](const FileEntry& entry, const OptimizeOptions& options,
                                         bool overwrite, OutputClaims& claims) {
          return process_file_placed(placement_, entry, options, overwrite, claims, stop);
        });
    runtime_->spawn([this, results = std::move(results), resolve = std::move(resolve)]() mutable {
      resolve(std::move(finish_batch(std::move(results), sink_).text));
    });
  });
  if (!started) resolve(make_error(std::string(kProcessingThreadFailed) + started.error()));
}

}  // namespace orveth
