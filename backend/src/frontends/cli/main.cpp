// orveth-cli: the engine from the command line, over the same dispatcher and
// commands as the window (add_paths, optimize_batch, cancel_batch).
//
// stdout: the progress bar and summary on a terminal, else one line per
// written file and the summary; with --json or --json-lines only the JSON.
// stderr: failed files, notes on what was not taken, usage errors and
// interruption notes. Exit status: 0 all written (or nothing to do), 1 any
// failed or a named path not taken, 2 bad usage (nothing processed), 130
// interrupted, 143 or 129 ended by SIGTERM or SIGHUP.
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include "commands/batch.h"
#include "commands/output.h"
#include "dispatch/dispatcher.h"
#include "frontends/cli/command_line.h"
#include "frontends/cli/file_list.h"
#include "frontends/cli/interrupts.h"
#include "frontends/cli/json_report.h"
#include "frontends/cli/manual.h"
#include "frontends/cli/progress.h"
#include "frontends/cli/report_text.h"
#include "lib/app_state.h"
#include "lib/config.h"
#include "lib/path_text.h"
#include "platform/os/file_status.h"
#include "platform/os/heap_reuse.h"

namespace fs = std::filesystem;
using orveth::Json;
using orveth::cli::ProgressStyle;
using orveth::cli::RunSettings;

namespace {

constexpr int kAllWritten = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kInterrupted = 130;

constexpr std::string_view kImageKinds = "JPEG, PNG, WebP or AVIF";

bool json_output(const RunSettings& settings) {
  return settings.json || settings.json_lines;
}

ProgressStyle progress_style(const RunSettings& settings) {
  if (settings.quiet) return ProgressStyle::Silent;
  if (json_output(settings)) {
    return ::isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::Silent;
  }
  return ::isatty(STDOUT_FILENO) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

// Outputs under --out-dir: the given folders, resolved as intake resolves the
// files found in them, are the roots whose structure is kept.
orveth::Placement placement(const RunSettings& settings, const std::vector<std::string>& paths) {
  orveth::Placement placement{.allow_larger = settings.allow_larger};
  if (!settings.out_dir) return placement;
  orveth::OutputTarget& target = placement.target.emplace();
  std::error_code error;
  target.folder = fs::absolute(*settings.out_dir, error);
  if (error) target.folder = *settings.out_dir;
  for (const std::string& path : paths) {
    const auto status = orveth::os::file_status(path);
    if (!status || status->kind != orveth::os::FileKind::Folder) continue;
    if (auto real = orveth::os::real_path(path)) target.roots.push_back(std::move(real).value());
  }
  return placement;
}

// A sync command's answer.
orveth::Result<std::string> call(orveth::Dispatcher& dispatcher, std::string_view name, Json args) {
  std::optional<orveth::Result<std::string>> answer;
  dispatcher.dispatch(name, std::move(args), [&answer](orveth::Result<std::string> result) {
    answer = std::move(result);
  });
  return std::move(answer).value();
}

// A reply read back into its record.
template <class Record>
orveth::Result<Record> read_reply(const orveth::Result<std::string>& reply,
                                  orveth::Result<Record> (*reader)(const Json&)) {
  if (!reply) return orveth::make_error(reply.error());
  auto json = orveth::parse_json(*reply);
  if (!json) return orveth::make_error(json.error());
  return reader(*json);
}

void print_line(std::FILE* out, const std::string& text) {
  std::fprintf(out, "%s\n", text.c_str());
  std::fflush(out);
}

void say(const std::string& text) {
  print_line(stderr, "orveth-cli: " + text);
}

// The paths named on the command line, then those of --files-from; nullopt
// (after saying why) when the list cannot be read.
std::optional<std::vector<std::string>> all_paths(const RunSettings& settings) {
  std::vector<std::string> paths = settings.paths;
  if (!settings.files_from) return paths;
  const bool from_stdin = *settings.files_from == "-";
  std::FILE* list = from_stdin ? stdin : std::fopen(settings.files_from->c_str(), "rb");
  if (list == nullptr) {
    say("--files-from: cannot read " + *settings.files_from + ": " +
        std::generic_category().message(errno));
    return std::nullopt;
  }
  std::vector<std::string> listed = orveth::cli::read_path_list(list, settings.files_from_nul);
  if (!from_stdin) std::fclose(list);
  paths.insert(paths.end(), std::make_move_iterator(listed.begin()),
               std::make_move_iterator(listed.end()));
  return paths;
}

// What intake took from the paths, and whether a path named by itself was not
// taken (which fails the run).
struct Taken {
  std::vector<orveth::FileEntry> entries;
  bool refused = false;
};

// Each path through add_paths on its own, so that the command line can say
// what became of it: a file named by itself that is no image we take is an
// error, a folder with none is a note, and files found in folders that are
// named like our outputs are left out (unless --include-optimized). A file
// reached twice is taken once, the first time.
orveth::Result<Taken> take_paths(orveth::Dispatcher& dispatcher, const RunSettings& settings,
                                 const std::vector<std::string>& paths) {
  Taken taken;
  std::unordered_set<std::string> seen;
  std::size_t skipped = 0;
  for (const std::string& path : paths) {
    const auto status = orveth::os::file_status(path);
    if (!status) {
      say(path + ": no such file or folder");
      taken.refused = true;
      continue;
    }
    const bool folder = status->kind == orveth::os::FileKind::Folder;
    // The path's exact bytes as record text (path_text.h): a name that is not
    // UTF-8 reaches the file it names, not a look-alike.
    auto found = read_reply(
        call(dispatcher, "add_paths", Json{{"paths", Json::array({orveth::path_text(path)})}}),
                            &orveth::read_file_entries);
    if (!found) return orveth::make_error(found.error());
    if (found->empty()) {
      if (folder) {
        if (!settings.quiet)
          say(path + ": no " + std::string(kImageKinds) + " files in this folder");
      } else {
        say(path + ": not a " + std::string(kImageKinds) + " file");
        taken.refused = true;
      }
      continue;
    }
    for (orveth::FileEntry& entry : *found) {
      if (folder && !settings.include_optimized && orveth::is_output_name(entry.filename)) {
        ++skipped;
        continue;
      }
      if (seen.insert(entry.path).second) taken.entries.push_back(std::move(entry));
    }
  }
  if (skipped > 0 && !settings.quiet) {
    say("skipped " + std::to_string(skipped) + (skipped == 1 ? " file" : " files") +
        " named like an earlier output (NAME_OPTIMIZED.EXT); --include-optimized takes them");
  }
  return taken;
}

int list_dry_run(const RunSettings& settings, const std::vector<orveth::FileEntry>& entries) {
  if (json_output(settings)) {
    std::string text;
    orveth::JsonWriter out(text);
    out.begin_array();
    for (const orveth::FileEntry& entry : entries) orveth::write_json(out, entry);
    out.end_array();
    print_line(stdout, text);
    return kAllWritten;
  }
  std::uint64_t total = 0;
  for (const orveth::FileEntry& entry : entries) {
    print_line(stdout, orveth::cli::entry_line(entry));
    total += entry.size;
  }
  if (!settings.quiet) {
    print_line(stdout, std::to_string(entries.size()) +
                           (entries.size() == 1 ? " file, " : " files, ") +
                           orveth::cli::size_text(total));
  }
  return kAllWritten;
}

bool any_failed(const orveth::BatchResult& batch) {
  for (const orveth::FileResult& result : batch.results) {
    if (!result.success && !orveth::is_cancelled(result)) return true;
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
  const std::optional<std::vector<std::string>> paths = all_paths(settings);
  if (!paths) return kBadUsage;
  const ProgressStyle style = progress_style(settings);
  std::FILE* const display = json_output(settings) ? stderr : stdout;
  orveth::cli::Progress progress(style, display);
  orveth::cli::Sources sources;  // filled before the batch starts, read only after
  std::mutex stdout_lines;
  std::atomic<bool> interrupted{false};
  orveth::AppState state;
  // The batch's events, read back into their records.
  const auto on_event = [&](std::string_view event, std::string_view payload) -> orveth::Status {
    if (event != "batch_started" && event != "file_done") return {};
    auto json = orveth::parse_json(payload);
    if (!json) return orveth::make_error(json.error());
    if (event == "batch_started") {
      auto started = orveth::read_batch_started(*json);
      if (!started) return orveth::make_error(started.error());
      progress.started(*started);
      return {};
    }
    auto done = orveth::read_file_done(*json);
    if (!done) return orveth::make_error(done.error());
    const auto found = sources.find(done->id);
    const std::string& source = found == sources.end() ? done->id : found->second;
    progress.file_done(source, done->result);
    if (settings.json_lines) {
      std::lock_guard lock(stdout_lines);
      print_line(stdout, orveth::cli::result_json(done->result, source));
    }
    return {};
  };
  orveth::Dispatcher dispatcher(
      state, orveth::UpdateEnvironment{},
      [&](std::string_view event, std::string_view payload) {
        if (orveth::Status read = on_event(event, payload); !read) {
          say("unreadable " + std::string(event) + " event: " + read.error());
        }
        // A Ctrl-C that came before the batch cleared the cancel flag still
        // stops it: every file is then reported cancelled.
        if (event == "batch_started" && interrupted.load()) {
          (void)call(dispatcher, "cancel_batch", Json::object());
        }
      },
      placement(settings, *paths));
  std::optional<orveth::cli::InterruptWatcher> watcher;
  watcher.emplace(
      [&] {
        interrupted.store(true);
        (void)call(dispatcher, "cancel_batch", Json::object());
        progress.cancelling();
      },
      [] { stop_at_once(kInterrupted); }, [](int signal) { stop_at_once(128 + signal); });

  auto taken = take_paths(dispatcher, settings, *paths);
  if (!taken) {
    say(taken.error());
    return kSomeFailed;
  }
  std::vector<orveth::FileEntry> entries = std::move(taken->entries);
  if (settings.shard) entries = orveth::cli::shard_of(std::move(entries), *settings.shard);
  const int taken_status = taken->refused ? kSomeFailed : kAllWritten;
  if (settings.dry_run) {
    const int status = list_dry_run(settings, entries);
    return interrupted.load() ? kInterrupted : std::max(status, taken_status);
  }

  for (const orveth::FileEntry& entry : entries) sources.emplace(entry.id, entry.path);
  orveth::OptimizeRequest request{.files = std::move(entries),
                                  .options = settings.options,
                                  .output_dir = "",
                                  .overwrite = settings.overwrite};
  std::promise<orveth::Result<std::string>> settled;
  auto answer = settled.get_future();
  dispatcher.optimize_batch(std::move(request), [&settled](orveth::Result<std::string> result) {
    settled.set_value(std::move(result));
  });
  const orveth::Result<std::string> batch_text = answer.get();
  dispatcher.wait_idle();
  // The batch is over: a later Ctrl-C has nothing left to stop, and taking it
  // now would print "stopped" after the summary. It stays pending instead and
  // the exit status already says the run was interrupted.
  watcher.reset();
  progress.finish();
  auto batch = read_reply(batch_text, &orveth::read_batch_result);
  if (!batch) {
    say(batch.error());
    return kSomeFailed;
  }
  if (settings.json) print_line(stdout, orveth::cli::batch_json(*batch, sources));
  if (settings.json_lines) print_line(stdout, orveth::cli::totals_json(*batch));
  if (style != ProgressStyle::Silent) print_line(display, orveth::cli::summary_line(*batch));
  if (interrupted.load()) return kInterrupted;
  return any_failed(*batch) ? kSomeFailed : taken_status;
}

}  // namespace

int main(int argc, char** argv) {
  orveth::os::keep_freed_buffers();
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
