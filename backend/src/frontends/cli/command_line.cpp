/*
 * Builds one CLI11 parser whose options write straight into a local Controls, RunSettings and a
 * few strings, then applies the rules that span several options once parsing is done. Each
 * validator either passes a value or returns "accepts WHAT, not VALUE", which usage_error joins to
 * the option's name. Help and version end the run of checks early, and the named paths are checked
 * last.
 */
#include "frontends/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>

#include "frontends/cli/settings.h"
#include "lib/presets.h"
#include "platform/os/file_status.h"

namespace orveth::cli {
namespace {

// Leaving --jobs out, not giving 0, is how a run gets one worker per logical processor.
constexpr Range kJobsRange{1, 1024};
constexpr Range kShardsRange{1, 1'000'000};

std::string quoted_or_empty(const std::string& value) {
  return value.empty() ? "an empty value" : value;
}

// Our wording of a refused value; CLI11 puts the option's name and ": " before
// it, and parse_command_line turns that into "--quality accepts ...".
std::string accepts(std::string_view what, const std::string& value) {
  // Example: accepts("a whole number from 1 to 100", "101") gives "accepts a whole number from 1
  // to 100, not 101".
  return "accepts " + std::string(what) + ", not " + quoted_or_empty(value);
}

// "a, b or c".
std::string listing(std::span<const std::string_view> names) {
  // With three names, index 1 gets ", " and the last index 2 gets " or ", giving "a, b or c"; two
  // names give "a or b", one gives just the name.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// A whole decimal number within `range`, nothing before or after it.
std::optional<std::uint32_t> whole_number(std::string_view text, Range range) {
  // from_chars takes no sign, space or prefix and reports a value beyond uint32_t as an error;
  // stop != end refuses trailing text such as "12x", and the range comes last, so "0" fails for
  // --jobs.
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < range.min ||
      value > range.max) {
    return std::nullopt;
  }
  return value;
}

CLI::Validator whole_number_in(Range range) {
  const std::string what =
      "a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
  return CLI::Validator(
      [range, what](std::string& text) {
        return whole_number(text, range) ? std::string() : accepts(what, text);
      },
      "N");
}

// A name of `names` becomes the index of its enumeration value, which CLI11
// then stores into the enumeration.
CLI::Validator one_of(std::span<const std::string_view> names) {
  // Matching is exact and case-sensitive; the i-th name must belong to enumeration value i for the
  // cast in add_enum_option.
  return CLI::Validator(
      [names](std::string& text) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (text == names[i]) {
            text = std::to_string(i);
            return std::string();
          }
        }
        return accepts(listing(names), text);
      },
      listing(names));
}

// An option naming a value of an enumeration by its record name.
template <class Enum>
CLI::Option* add_enum_option(CLI::App& app, const char* name, Enum& target,
                             std::span<const std::string_view> names) {
  // transform rather than check, so the rewritten index, not the name, is what CLI11 converts
  // before the callback casts it.
  return app
      .add_option_function<std::size_t>(
          name, [&target](std::size_t index) { target = static_cast<Enum>(index); })
      ->transform(one_of(names));
}

// "K/N" with 1 <= K <= N.
std::optional<Shard> shard_from(std::string_view text) {
  // Example "3/10": the count 10 is read first and then bounds the index, so 3 passes; "0/4",
  // "5/4", "4" and "1/2/3" all fail.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto count = whole_number(text.substr(slash + 1), kShardsRange);
  if (!count) return std::nullopt;
  const auto index = whole_number(text.substr(0, slash), Range{1, *count});
  if (!index) return std::nullopt;
  return Shard{*index, *count};
}

std::vector<std::string_view> preset_names() {
  std::vector<std::string_view> names;
  for (const Preset& preset : presets()) names.push_back(preset.name);
  return names;
}

// `listed` is whether --files-from was given, which lets the line name no path; each named path
// must exist, as a file or folder, and the first missing one ends the check.
Status check_paths(const std::vector<std::string>& paths, bool listed) {
  if (paths.empty() && !listed) return make_error("no file or folder given (see --help)");
  for (const std::string& path : paths) {
    if (!os::file_status(path)) return make_error("no such file or folder: " + path);
  }
  return {};
}

// CLI11 words a refused value "--name: TEXT"; ours read "--name accepts ...".
std::string usage_error(const CLI::ParseError& error) {
  // Example: "--quality: accepts a whole number from 1 to 100, not 101" loses its colon. Other
  // CLI11 messages keep theirs.
  std::string text = error.what();
  const std::size_t colon = text.find(": accepts ");
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr && colon != std::string::npos) {
    text.erase(colon, 1);
  }
  return text;
}

}  // namespace

Result<CommandLine> parse_command_line(int argc, const char* const* argv) {
  CLI::App app("orveth-cli");
  // With no name, set_help_flag removes CLI11's own help flag, so -h,--help below is an ordinary
  // flag.
  app.set_help_flag();  // the manual is ours: --help prints it
  bool help = false;
  bool version = false;
  RunSettings settings;
  Controls controls;
  std::string out_dir, files_from, shard;
  std::vector<std::string> paths;
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  const auto last_wins = [](CLI::Option* option, const char* value) {
    return option->type_name(value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  // Options are applied in the order they are declared here, so the preset's
  // row comes first and the single controls given beside it change it.
  static const std::vector<std::string_view> kPresetNames = preset_names();
  // The check below runs before this callback, so find_preset has already matched the name when it
  // is dereferenced.
  last_wins(app.add_option_function<std::string>(
                "--preset",
                [&controls](const std::string& name) { controls = find_preset(name)->controls; }),
            "NAME")
      ->check(CLI::Validator(
          [](std::string& text) {
            return find_preset(text) ? std::string() : accepts(listing(kPresetNames), text);
          },
          "NAME"));
  last_wins(add_enum_option(app, "--format", controls.format, output_format_names()), "FORMAT");
  // Through an unsigned: CLI11 would read a uint8_t as a character.
  last_wins(
      app.add_option_function<unsigned>(
          "--quality",
          [&controls](unsigned quality) { controls.quality = static_cast<std::uint8_t>(quality); }),
      "N")
      ->check(whole_number_in(kQualityRange));
  last_wins(add_enum_option(app, "--resize", controls.resize_mode, resize_mode_names()), "MODE");
  last_wins(app.add_option("--max-width", controls.max_width), "N")
      ->check(whole_number_in(kSideRange));
  last_wins(app.add_option("--max-height", controls.max_height), "N")
      ->check(whole_number_in(kSideRange));
  last_wins(add_enum_option(app, "--png-level", controls.png_opt_level, png_opt_level_names()),
            "LEVEL");
  // Declared after --preset, so it overrides a preset's strip_metadata; without the flag the
  // preset's or default value stays.
  app.add_flag_callback("--keep-metadata", [&controls] { controls.strip_metadata = false; });
  last_wins(app.add_option("--out-dir", out_dir), "DIR");
  unsigned jobs = 0;
  last_wins(app.add_option("-j,--jobs", jobs), "N")->check(whole_number_in(kJobsRange));
  last_wins(app.add_option("--files-from", files_from), "FILE");
  // Kept as text and read again with shard_from after parsing, where it cannot fail because this
  // check passed.
  last_wins(app.add_option("--shard", shard), "K/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            return shard_from(text) ? std::string()
                                    : accepts("K/N, the K-th of N parts (1 <= K <= N)", text);
          },
          "K/N"));
  app.add_flag("-0,--null", settings.files_from_nul);
  app.add_flag("--include-optimized", settings.include_optimized);
  app.add_flag("--overwrite", settings.overwrite);
  app.add_flag("--allow-larger", settings.allow_larger);
  app.add_flag("-n,--dry-run", settings.dry_run);
  auto* json = app.add_flag("--json", settings.json);
  app.add_flag("--json-lines", settings.json_lines)->excludes(json);
  app.add_flag("-q,--quiet", settings.quiet);
  app.add_option("PATH", paths)->type_name("PATH");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return make_error(usage_error(error));
  }

  CommandLine line;
  // Help wins over version, and both skip the later rules, so "-h --max-width 5" shows the manual.
  if (help) {
    line.action = Action::ShowHelp;
    return line;
  }
  if (version) {
    line.action = Action::ShowVersion;
    return line;
  }
  // Checked after parsing, so a preset's resize mode counts; only widths given on the line are
  // checked.
  for (const char* side : {"--max-width", "--max-height"}) {
    if (app.count(side) > 0 && controls.resize_mode == ResizeMode::None) {
      return make_error(std::string(side) +
                        " needs --resize fit-within or exact (or a preset that resizes)");
    }
  }
  settings.options = to_optimize_options(controls);
  if (app.count("--out-dir") > 0) {
    // A folder that does not exist yet passes; only an existing non-folder is refused.
    if (out_dir.empty()) return make_error("--out-dir accepts a folder, not an empty value");
    auto status = os::file_status(out_dir);
    if (status && status->kind != os::FileKind::Folder) {
      return make_error("--out-dir accepts a folder, not the file " + out_dir);
    }
    settings.out_dir = out_dir;
  }
  if (app.count("--jobs") > 0) settings.jobs = jobs;
  if (app.count("--files-from") > 0) {
    // "-" and whether the list file exists are left to the caller.
    if (files_from.empty())
      return make_error("--files-from accepts a file or -, not an empty value");
    settings.files_from = files_from;
  }
  if (app.count("--shard") > 0) settings.shard = shard_from(shard);
  if (Status given = check_paths(paths, settings.files_from.has_value()); !given) {
    return make_error(given.error());
  }
  settings.paths = std::move(paths);
  line.settings = std::move(settings);
  return line;
}

}  // namespace orveth::cli
