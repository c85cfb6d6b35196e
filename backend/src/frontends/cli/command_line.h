// orveth-cli's command line: the options read into one run's settings.
//
// Every value is checked before anything runs; a bad one fails the whole
// command line with one line naming the option and what it accepts, e.g.
// "--quality accepts a whole number from 1 to 100, not 101". A preset applies
// first, the single options after it, whatever their order on the line; an
// option given twice keeps its last value. Paths must exist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/records.h"
#include "lib/result.h"

namespace orveth::cli {

struct RunSettings {
  std::vector<std::string> paths;
  OptimizeOptions options;
  bool overwrite = false;
  // With overwrite: replace a source even with a copy that is not smaller.
  bool allow_larger = false;
  std::optional<std::filesystem::path> out_dir;
  // Worker threads; nullopt: one per logical processor.
  std::optional<unsigned> jobs;
  bool dry_run = false;
  bool json = false;
  bool quiet = false;
};

enum class Action { Run, ShowHelp, ShowVersion };

struct CommandLine {
  Action action = Action::Run;
  RunSettings settings;
};

Result<CommandLine> parse_command_line(int argc, const char* const* argv);

}  // namespace orveth::cli
