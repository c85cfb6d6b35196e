// orveth-cli's command line: the options read into one run's settings.
//
// Every value is checked before anything runs; a bad one fails the whole
// command line with one line naming the option and what it accepts, e.g.
// "--quality accepts a whole number from 1 to 100, not 101". A preset applies
// first, the single options after it, whatever their order on the line; an
// option given twice keeps its last value. Paths named on the line must exist;
// with --files-from there may be none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontends/cli/file_list.h"
#include "lib/records.h"
#include "lib/result.h"

namespace orveth::cli {

struct RunSettings {
  // The paths named on the command line.
  std::vector<std::string> paths;
  // A list of further paths to read ("-": standard input), NUL-separated
  // with files_from_nul.
  std::optional<std::string> files_from;
  bool files_from_nul = false;
  // Files named like our outputs are taken from walked folders too.
  bool include_optimized = false;
  std::optional<Shard> shard;
  OptimizeOptions options;
  bool overwrite = false;
  // With overwrite: replace a source even with a copy that is not smaller.
  bool allow_larger = false;
  std::optional<std::filesystem::path> out_dir;
  // Worker threads; nullopt: one per logical processor.
  std::optional<unsigned> jobs;
  bool dry_run = false;
  bool json = false;
  bool json_lines = false;
  bool quiet = false;
};

enum class Action { Run, ShowHelp, ShowVersion };

struct CommandLine {
  Action action = Action::Run;
  RunSettings settings;
};

Result<CommandLine> parse_command_line(int argc, const char* const* argv);

}  // namespace orveth::cli
