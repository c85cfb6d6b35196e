// orveth-cli: the engine from the command line, over the same dispatcher and
// commands as the window (add_paths, optimize_batch, cancel_batch).
//
// stdout: the progress bar and summary on a terminal, else one line per
// finished file and the summary; with --json only the JSON. stderr: failed
// files, usage errors and interruption notes. Exit status: 0 all written,
// 1 any failed, 2 bad usage (nothing processed), 130 interrupted, 143 or 129
// ended by SIGTERM or SIGHUP.
#include <tbb/global_control.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "commands/batch.h"
#include "commands/output.h"
#include "dispatch/dispatcher.h"
#include "frontends/cli/command_line.h"
#include "frontends/cli/interrupts.h"
#include "frontends/cli/manual.h"
#include "frontends/cli/progress.h"
#include "frontends/cli/report_text.h"
#include "lib/app_state.h"
#include "lib/config.h"
#include "lib/path_text.h"
#include "platform/os/file_status.h"

namespace fs = std::filesystem;
using orveth::Json;
using orveth::cli::ProgressStyle;
using orveth::cli::RunSettings;

namespace {

constexpr int kAllWritten = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kInterrupted = 130;

ProgressStyle progress_style(const RunSettings& settings) {
  if (settings.quiet) return ProgressStyle::Silent;
  if (settings.json) return ::isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::Silent;
  return ::isatty(STDOUT_FILENO) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

// Outputs under --out-dir: the given folders, resolved as intake resolves the
// files found in them, are the roots whose structure is kept.
std::optional<orveth::OutputTarget> output_target(const RunSettings& settings) {
  if (!settings.out_dir) return std::nullopt;
  orveth::OutputTarget target;
  std::error_code error;
  target.folder = fs::absolute(*settings.out_dir, error);
  if (error) target.folder = *settings.out_dir;
  for (const std::string& path : settings.paths) {
    const auto status = orveth::os::file_status(path);
    if (!status || status->kind != orveth::os::FileKind::Folder) continue;
    if (auto real = orveth::os::real_path(path)) target.roots.push_back(std::move(real).value());
  }
  return target;
}

// A sync command's answer.
orveth::Result<std::string> call(orveth::Dispatcher& dispatcher, std::string_view name, Json args) {
  std::optional<orveth::Result<std::string>> answer;
  dispatcher.dispatch(name, std::move(args), [&answer](orveth::Result<std::string> result) {
    answer = std::move(result);
  });
  return std::move(answer).value();
}

void print_line(std::FILE* out, const std::string& text) {
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

int list_dry_run(const RunSettings& settings, const std::string& entries_text,
                 const Json& entries) {
  if (settings.json) {
    print_line(stdout, entries_text);
    return kAllWritten;
  }
  std::uint64_t total = 0;
  for (const Json& entry : entries) {
    print_line(stdout, orveth::cli::entry_line(entry));
    total += entry.at("size").get<std::uint64_t>();
  }
  if (!settings.quiet) {
    print_line(stdout, std::to_string(entries.size()) +
                           (entries.size() == 1 ? " file, " : " files, ") +
                           orveth::cli::size_text(total));
  }
  return kAllWritten;
}

bool any_failed(const Json& batch) {
  for (const Json& result : batch.at("results")) {
    if (!result.at("success").get<bool>() && result.at("error") != orveth::kCancelledError) {
      return true;
    }
  }
  return false;
}

// The second Ctrl-C, SIGTERM or SIGHUP: nothing half-written stays behind,
// and the process ends without waiting for the files in progress, with
// `status` (128 and the signal's number, as a shell reports a signal).
[[noreturn]] void stop_at_once(int status) {
  orveth::abandon_writes_in_flight();
  constexpr std::string_view kStopped =
      "\norveth-cli: stopped; the files in progress were not written\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kStopped.data(), kStopped.size());
  ::_exit(status);
}

int run(const RunSettings& settings) {
  std::optional<tbb::global_control> worker_limit;
  if (settings.jobs) {
    worker_limit.emplace(tbb::global_control::max_allowed_parallelism, *settings.jobs);
  }
  const ProgressStyle style = progress_style(settings);
  std::FILE* const display = settings.json ? stderr : stdout;
  orveth::cli::Progress progress(style, display);
  std::atomic<bool> interrupted{false};
  orveth::AppState state;
  orveth::Dispatcher dispatcher(
      state, orveth::UpdateEnvironment{},
      [&](std::string_view event, std::string_view payload) {
        progress.on_event(event, payload);
        // A Ctrl-C that came before the batch cleared the cancel flag still
        // stops it: every file is then reported cancelled.
        if (event == "batch_started" && interrupted.load()) {
          (void)call(dispatcher, "cancel_batch", Json::object());
        }
      },
      output_target(settings));
  orveth::cli::InterruptWatcher watcher(
      [&] {
        interrupted.store(true);
        (void)call(dispatcher, "cancel_batch", Json::object());
        progress.cancelling();
      },
      [] { stop_at_once(kInterrupted); }, [](int signal) { stop_at_once(128 + signal); });

  // The paths' exact bytes, as record text (path_text.h): a name that is not
  // UTF-8 reaches the files it names, not a look-alike.
  std::vector<std::string> paths;
  for (const std::string& path : settings.paths) paths.push_back(orveth::path_text(path));
  auto entries_text = call(dispatcher, "add_paths", Json{{"paths", paths}});
  if (!entries_text) {
    std::fprintf(stderr, "orveth-cli: %s\n", entries_text.error().c_str());
    return kSomeFailed;
  }
  const Json entries = Json::parse(*entries_text);
  if (settings.dry_run) {
    const int status = list_dry_run(settings, *entries_text, entries);
    return interrupted.load() ? kInterrupted : status;
  }

  progress.expect(entries);
  Json request = {{"files", entries},
                  {"options", Json::parse(orveth::to_json_text(settings.options))},
                  {"output_dir", ""},
                  {"overwrite", settings.overwrite}};
  std::promise<orveth::Result<std::string>> settled;
  auto answer = settled.get_future();
  dispatcher.dispatch(
      "optimize_batch", Json{{"request", std::move(request)}},
      [&settled](orveth::Result<std::string> result) { settled.set_value(std::move(result)); });
  auto batch_text = answer.get();
  dispatcher.wait_idle();
  progress.finish();
  if (!batch_text) {
    std::fprintf(stderr, "orveth-cli: %s\n", batch_text.error().c_str());
    return kSomeFailed;
  }
  const Json batch = Json::parse(*batch_text);
  if (settings.json) print_line(stdout, *batch_text);
  if (style != ProgressStyle::Silent) print_line(display, orveth::cli::summary_line(batch));
  if (interrupted.load()) return kInterrupted;
  return any_failed(batch) ? kSomeFailed : kAllWritten;
}

}  // namespace

int main(int argc, char** argv) {
  orveth::cli::block_interrupts();
  auto line = orveth::cli::parse_command_line(argc, argv);
  if (!line) {
    std::fprintf(stderr, "orveth-cli: %s\n", line.error().c_str());
    return kBadUsage;
  }
  switch (line->action) {
    case orveth::cli::Action::ShowHelp:
      std::fputs(orveth::cli::manual_text().c_str(), stdout);
      return 0;
    case orveth::cli::Action::ShowVersion:
      std::printf("orveth-cli %.*s\n", static_cast<int>(orveth::config::kVersion.size()),
                  orveth::config::kVersion.data());
      return 0;
    case orveth::cli::Action::Run:
      break;
  }
  return run(line->settings);
}
