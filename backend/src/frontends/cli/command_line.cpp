#include "frontends/cli/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "frontends/cli/settings.h"
#include "platform/os/file_status.h"

namespace orveth::cli {
namespace {

constexpr std::uint32_t kMaxSide = 16384;
constexpr unsigned kMaxJobs = 1024;

std::string quoted_or_empty(const std::string& value) {
  return value.empty() ? "an empty value" : value;
}

std::string accepts(std::string_view option, std::string_view what, const std::string& value) {
  return std::string(option) + " accepts " + std::string(what) + ", not " + quoted_or_empty(value);
}

// A whole decimal number within [low, high], nothing before or after it.
std::optional<std::uint32_t> whole_number(const std::string& text, std::uint32_t low,
                                          std::uint32_t high) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

template <class Enum>
std::optional<Enum> one_of(const std::string& text,
                           std::initializer_list<std::pair<std::string_view, Enum>> names) {
  for (const auto& [name, value] : names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// The raw texts of the options, as given.
struct Given {
  std::string preset, format, quality, resize, max_width, max_height, png_level, out_dir, jobs;
  std::vector<std::string> paths;
  bool keep_metadata = false;
};

Result<Controls> controls_from(const Given& given, const CLI::App& app) {
  Controls controls;
  if (app.count("--preset") > 0) {
    auto preset = preset_controls(given.preset);
    if (!preset) return make_error(accepts("--preset", "web, email or archive", given.preset));
    controls = *preset;
  }
  if (app.count("--format") > 0) {
    auto format = one_of<OutputFormat>(given.format, {{"keep", OutputFormat::Keep},
                                                      {"jpg", OutputFormat::Jpg},
                                                      {"png", OutputFormat::Png},
                                                      {"webp", OutputFormat::Webp}});
    if (!format) return make_error(accepts("--format", "keep, jpg, png or webp", given.format));
    controls.format = *format;
  }
  if (app.count("--quality") > 0) {
    auto quality = whole_number(given.quality, 1, 100);
    if (!quality) {
      return make_error(accepts("--quality", "a whole number from 1 to 100", given.quality));
    }
    controls.quality = static_cast<std::uint8_t>(*quality);
  }
  if (app.count("--resize") > 0) {
    auto mode = one_of<ResizeMode>(given.resize, {{"none", ResizeMode::None},
                                                  {"fit-within", ResizeMode::FitWithin},
                                                  {"exact", ResizeMode::Exact}});
    if (!mode) return make_error(accepts("--resize", "none, fit-within or exact", given.resize));
    controls.resize_mode = *mode;
  }
  for (const auto& [option, text, field] :
       {std::tuple{"--max-width", &given.max_width, &controls.max_width},
        std::tuple{"--max-height", &given.max_height, &controls.max_height}}) {
    if (app.count(option) == 0) continue;
    auto side = whole_number(*text, 1, kMaxSide);
    if (!side) return make_error(accepts(option, "a whole number from 1 to 16384", *text));
    if (controls.resize_mode == ResizeMode::None) {
      return make_error(std::string(option) +
                        " needs --resize fit-within or exact (or a preset that resizes)");
    }
    *field = *side;
  }
  if (app.count("--png-level") > 0) {
    auto level = one_of<PngOptLevel>(
        given.png_level,
        {{"fast", PngOptLevel::Fast}, {"medium", PngOptLevel::Medium}, {"max", PngOptLevel::Max}});
    if (!level) return make_error(accepts("--png-level", "fast, medium or max", given.png_level));
    controls.png_opt_level = *level;
  }
  if (given.keep_metadata) controls.strip_metadata = false;
  return controls;
}

Status check_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return make_error("no file or folder given (see --help)");
  for (const std::string& path : paths) {
    if (!os::file_status(path)) return make_error("no such file or folder: " + path);
  }
  return {};
}

}  // namespace

Result<CommandLine> parse_command_line(int argc, const char* const* argv) {
  CLI::App app("orveth-cli");
  app.set_help_flag();  // the manual is ours: --help prints it
  Given given;
  bool help = false;
  bool version = false;
  RunSettings settings;
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  const auto text_option = [&app](const char* name, std::string& target, const char* value) {
    app.add_option(name, target)
        ->type_name(value)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  text_option("--preset", given.preset, "NAME");
  text_option("--format", given.format, "FORMAT");
  text_option("--quality", given.quality, "N");
  text_option("--resize", given.resize, "MODE");
  text_option("--max-width", given.max_width, "N");
  text_option("--max-height", given.max_height, "N");
  text_option("--png-level", given.png_level, "LEVEL");
  text_option("--out-dir", given.out_dir, "DIR");
  text_option("-j,--jobs", given.jobs, "N");
  app.add_flag("--keep-metadata", given.keep_metadata);
  app.add_flag("--overwrite", settings.overwrite);
  app.add_flag("-n,--dry-run", settings.dry_run);
  app.add_flag("--json", settings.json);
  app.add_flag("-q,--quiet", settings.quiet);
  app.add_option("PATH", given.paths)->type_name("PATH");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return make_error(error.what());
  }

  CommandLine line;
  if (help) {
    line.action = Action::ShowHelp;
    return line;
  }
  if (version) {
    line.action = Action::ShowVersion;
    return line;
  }
  auto controls = controls_from(given, app);
  if (!controls) return make_error(controls.error());
  settings.options = to_optimize_options(*controls);
  if (app.count("--out-dir") > 0) {
    if (given.out_dir.empty()) return make_error("--out-dir accepts a folder, not an empty value");
    auto status = os::file_status(given.out_dir);
    if (status && status->kind != os::FileKind::Folder) {
      return make_error("--out-dir accepts a folder, not the file " + given.out_dir);
    }
    settings.out_dir = given.out_dir;
  }
  if (app.count("--jobs") > 0) {
    auto jobs = whole_number(given.jobs, 1, kMaxJobs);
    if (!jobs) return make_error(accepts("--jobs", "a whole number from 1 to 1024", given.jobs));
    settings.jobs = *jobs;
  }
  if (Status paths = check_paths(given.paths); !paths) return make_error(paths.error());
  settings.paths = std::move(given.paths);
  line.settings = std::move(settings);
  return line;
}

}  // namespace orveth::cli
