/*
 * Keeps the manual as one table of sections, each a list of items with an optional tag and one or
 * more paragraphs, and renders that table two ways: manual_text for a terminal and manual_roff as
 * a man page. Both renderers walk the same vector returned by manual(), and both treat a paragraph
 * that starts with a space as verbatim lines and any other as running text, which the terminal
 * renderer wraps and roff fills. The PRESETS section is generated from presets() the first time
 * the table is built, so its rows come from the same table the options use. The table and the
 * preset text are function-local statics built once, and every string_view in the table points
 * into literals or into that static preset text.
 */
#include "frontends/cli/manual.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lib/config.h"
#include "lib/presets.h"

namespace orveth::cli {
namespace {

// A paragraph is wrapped text, or verbatim lines when it starts with a space.
struct Item {
  std::string_view tag;  // an option's names and value; empty for plain text
  // Each entry is rendered as its own block, separated by a blank line in text and by .PP or .IP
  // in roff; a leading space selects verbatim output for that entry alone.
  std::vector<std::string_view> paragraphs;
};

struct Section {
  std::string_view title;
  std::vector<Item> items;
};

// Gives the word a preset row shows for a format; Keep becomes "format kept" rather than a format
// name.
std::string format_text(OutputFormat format) {
  switch (format) {
    case OutputFormat::Keep:
      return "format kept";
    case OutputFormat::Jpg:
      return "JPEG";
    case OutputFormat::Png:
      return "PNG";
    case OutputFormat::Webp:
      return "WebP";
    case OutputFormat::Avif:
      return "AVIF";
  }
  // Reached only for a value outside the listed enumerators, and then falls back to the enum's own
  // to_string name.
  return std::string(to_string(format));
}

// Describes a preset's resize setting, for example FitWithin with 1920 and 1080 giving "fit within
// 1920 x 1080"; None ignores the box.
std::string resize_text(const Controls& controls) {
  const std::string box =
      std::to_string(controls.max_width) + " x " + std::to_string(controls.max_height);
  switch (controls.resize_mode) {
    case ResizeMode::None:
      return "no resize";
    case ResizeMode::FitWithin:
      return "fit within " + box;
    case ResizeMode::Exact:
      return "exactly " + box;
  }
  return std::string(to_string(controls.resize_mode));
}

// The presets' rows, from the table the options use.
std::string_view presets_text() {
  // Built once on first call; the returned view points into this static string, so the views
  // stored in manual() stay valid for the whole program.
  static const std::string text = [] {
    std::string lines;
    for (const Preset& preset : presets()) {
      const Controls& c = preset.controls;
      std::string name(preset.name);
      // Pads the name to at least nine characters and always leaves two spaces after it, so "web"
      // becomes "web" plus six spaces and an eight-letter name becomes ten characters.
      name.resize(std::max<std::size_t>(name.size() + 2, 9), ' ');
      // Rows are joined with newlines and no newline follows the last one, because lines() ends
      // every line itself.
      if (!lines.empty()) lines += '\n';
      // Each row starts with a space, which makes the whole preset text one verbatim paragraph and
      // keeps the rows from being rewrapped.
      lines += " " + name + format_text(c.format) + ", quality " + std::to_string(c.quality) +
               ", " + resize_text(c) + ", PNG effort " + std::string(to_string(c.png_opt_level));
      // The continuation is indented by ten spaces, so after the row's leading space and a name of
      // up to seven letters it lines up under the format column.
      if (!c.strip_metadata) lines += ",\n          metadata kept (--keep-metadata)";
    }
    return lines;
  }();
  return text;
}

const std::vector<Section>& manual() {
  // Order here is the order of the sections in both outputs; a section whose items have empty tags
  // is printed as plain paragraphs, and tagged items become option entries.
  static const std::vector<Section> sections = {
      {"NAME",
       {{"", {"orveth-cli - optimize JPEG, PNG, WebP and AVIF images from the command line"}}}},
      {"SYNOPSIS",
       {{"",
         {" orveth-cli [OPTIONS] PATH...\n"
          " orveth-cli [OPTIONS] --files-from FILE [PATH...]"}}}},
      {"DESCRIPTION",
       {{"",
         {"orveth-cli re-encodes images with the engine of the Orveth desktop program: it can "
          "keep each file's format or convert to JPEG, PNG, WebP or AVIF, apply a quality setting, "
          "shrink pictures to fit a box or scale them to an exact size, and run PNG output "
          "through a lossless optimizer. Outputs carry no metadata unless --keep-metadata is "
          "given.",
          "Each PATH is a file or a folder. Folders are walked with everything below them, "
          "symbolic links followed. Files with the extensions jpg, jpeg, png, webp and avif "
          "are taken (in any letter case); anything else is left alone, and a file reached "
          "twice is processed once. Files run in parallel, one per worker.",
          "A file named by itself that is not such an image is an error (the others are still "
          "processed, and the exit status is 1); a folder without any is a note on standard "
          "error. Walking a folder leaves out files named like earlier outputs "
          "(NAME_OPTIMIZED.EXT and NAME_OPTIMIZED-N.EXT), so a second run over a folder does "
          "not optimize the first run's outputs; --include-optimized takes them too.",
          "Each output is written beside its source as NAME_OPTIMIZED.EXT, or NAME_OPTIMIZED-1.EXT "
          "and so on when that name is taken, so nothing is ever replaced. With --overwrite it is "
          "written as NAME.EXT instead, replacing the source when the format stays the same. "
          "Writes go to a hidden temporary file that is renamed into place, so an output is "
          "either complete or not there at all. AVIF sources kept in their format are written "
          "as AVIF."}}}},
      {"OPTIONS",
       {{"--preset NAME",
         {"Start from a preset: web, email or archive (see PRESETS). Options given beside it "
          "change single settings of the preset, whatever their order."}},
        {"--format FORMAT",
         {"Output format: keep (each file's own), jpg, png, webp or avif. Default: keep."}},
        {"--quality N",
         {"Quality of JPEG, WebP and AVIF output, 1 to 100 (AVIF's scale is set to look about "
          "as WebP does at the same number). Default: 80. PNG output is lossless and "
          "ignores it."}},
        {"--resize MODE",
         {"none keeps the size; fit-within shrinks a picture that exceeds the box "
          "--max-width x --max-height, keeping its proportions (never enlarging); exact scales "
          "to that size. Default: none."}},
        {"--max-width N, --max-height N",
         {"The box of --resize, 1 to 16384 pixels. Default: 1920 x 1080. They need a resize "
          "mode other than none, from --resize or from the preset."}},
        {"--png-level LEVEL",
         {"Effort of the lossless PNG optimizer: fast, medium or max. Default: medium."}},
        {"--keep-metadata",
         {"Copy the source's EXIF, XMP and colour profile into the output (the archive preset "
          "does this too). The orientation is set to normal and the pixel dimensions to the "
          "output's, the EXIF thumbnail is removed, everything else is kept, GPS included. The "
          "pixels stay in the profile's colours instead of being converted to sRGB. What the "
          "output format cannot hold, or a damaged block, is left out."}},
        {"--overwrite",
         {"Write NAME.EXT instead of NAME_OPTIMIZED.EXT, replacing what is there: the source "
          "itself when the format stays the same. A source is never replaced by a copy of the "
          "same format and pixel size that is not smaller: it is kept as it is and reported "
          "with the warning \"Kept the original: the optimized file was not smaller\"."}},
        {"--allow-larger",
         {"With --overwrite, replace a source even when its new copy is not smaller."}},
        {"--out-dir DIR",
         {"Write the outputs under DIR instead of beside their sources, as NAME.EXT. The "
          "folders between a given folder and each file are recreated under DIR; files given "
          "by name go straight into DIR. DIR is created when missing. A name already there "
          "gets the next free one (NAME-1.EXT, NAME-2.EXT and so on); with --overwrite it is "
          "replaced instead. Two files of one run never end on the same name: the later one "
          "takes the next free name."}},
        {"-j, --jobs N",
         {"Process at most N files at once (1 to 1024). Default: one per logical processor. "
          "A file waits to start while the files in progress are expected, from their sizes, "
          "to need more than half of the machine's memory; one file always runs."}},
        {"--include-optimized", {"Take files named like earlier outputs when walking folders."}},
        {"--files-from FILE",
         {"Read further paths from FILE, one per line (- reads standard input). A listed "
          "path that does not exist is reported and fails the run; the others are processed."}},
        {"-0, --null", {"The paths of --files-from are separated by NUL bytes, not lines."}},
        {"--shard K/N",
         {"Process only the K-th of N equal parts (1 <= K <= N) of the files found, sorted by "
          "path. N runs with K = 1 to N, on one machine or many, together process every file "
          "exactly once, with no coordinator; their --json-lines outputs concatenate into one "
          "account."}},
        {"-n, --dry-run",
         {"List the files that would be processed, with format, size and dimensions, and "
          "write nothing."}},
        {"--json",
         {"Print the batch result as JSON on standard output and nothing else there (with "
          "--dry-run: the list of files). Keys, in order: results (per file: id, success, "
          "output_path, original_size, output_size, savings_percent, error, warnings, source), "
          "total_original, total_output, total_savings_percent. source is the path of the "
          "file the result is about."}},
        {"--json-lines",
         {"Print one JSON object per file as it finishes (the keys of a --json result), then "
          "one with total_original, total_output and total_savings_percent."}},
        {"-q, --quiet", {"Show no progress and no summary; failures are still reported."}},
        {"-h, --help", {"Show this manual and exit."}},
        {"-V, --version", {"Show the version and exit."}}}},
      {"PRESETS", {{"", {presets_text()}}}},
      {"PROGRESS",
       {{"",
         {"On a terminal a progress bar shows the files done, the bytes saved, the rate and "
          "the time left, followed by a summary line such as \"Done: 3 optimized, 1 failed | "
          "4.2 MB -> 1.9 MB (54.8% saved)\". Otherwise one line is printed per finished file, "
          "then the summary. A file that fails is named on standard error with the reason, "
          "once.",
          "Ctrl-C stops the batch: files in progress stop within about a second, nothing of "
          "them is written, and they and the rest are counted as cancelled; the summary is "
          "printed. A second Ctrl-C quits at once and removes the temporary files of the files "
          "in progress."}}}},
      {"EXIT STATUS",
       {{"",
         {" 0    every file was written (or there was nothing to do)\n"
          " 1    at least one file failed, or a named path was not taken\n"
          " 2    the command line was wrong; nothing was processed\n"
          " 130  interrupted with Ctrl-C\n"
          " 143  ended by SIGTERM (129: by SIGHUP); temporaries removed first"}}}},
      {"EXAMPLES",
       {{"",
         {" orveth-cli --preset web --out-dir dist/img assets/",
          "WebP files no wider or taller than 1920 pixels under dist/img, with the folders of "
          "assets/ kept.",
          " orveth-cli --format png --png-level max --overwrite logo.png",
          "Replaces logo.png with a smaller lossless copy.", " orveth-cli --dry-run --json photos/",
          "Lists what would be processed, as JSON.",
          " find photos -name '*.jpg' -print0 |\n   orveth-cli -0 --files-from - --json-lines",
          "Optimizes the files find lists, one result per line.",
          " parallel -S host1,host2 orveth-cli --shard {}/4 --json-lines \\\n"
          "   /srv/photos ::: 1 2 3 4 > results.jsonl",
          "Splits a library on a shared disk into four parts run on two machines, and "
          "collects every result in one file."}}}},
  };
  return sections;
}

// Right margin that wrap() keeps to; a wrapped line may reach exactly this many columns.
constexpr std::size_t kWidth = 80;
// Column where section text and option tags start.
constexpr std::size_t kIndent = 7;
// Column where an option's description starts, four columns deeper than its tag.
constexpr std::size_t kTextIndent = 11;

// An empty paragraph is not verbatim, so it goes through wrap() and comes out as one empty line.
bool verbatim(std::string_view paragraph) {
  return !paragraph.empty() && paragraph.front() == ' ';
}

// Greedy word wrap: words are taken one by one from single-space splits, and each line starts with
// indent spaces. Runs of spaces yield empty words, so they are not collapsed.
void wrap(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // When no space is left, the rest is the last word and the loop ends after it.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // Breaks only when the line already holds a word, so a word longer than the width still gets
    // printed on a line of its own. With indent 7, a 5-letter word at column 78 needs 78 + 1 + 5 =
    // 84 columns and moves to the next line.
    if (column > 0 && column + 1 + word.size() > kWidth) {
      out += '\n';
      column = 0;
    }
    if (column == 0) {
      out.append(indent, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  // The terminating newline is always written, so even an empty paragraph produces one line.
  out += '\n';
}

// Prints each newline-separated line of a verbatim paragraph unwrapped; indent must be at least 1.
void lines(std::string& out, std::string_view text, std::size_t indent) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // One space fewer than the indent, because each verbatim line supplies its own leading space,
    // which puts its text at the same column as wrapped text.
    out.append(indent - 1, ' ');
    out += text.substr(0, end);
    out += '\n';
    // A trailing newline in text ends the loop without printing an empty extra line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// Escapes text for roff: backslashes, hyphens (so they stay ASCII hyphens) and a
// leading dot or quote that would read as a request.
std::string roff_escaped(std::string_view text) {
  // Escapes character by character; the line-start test uses the previous input character, so it
  // also covers each line inside a multi-line verbatim paragraph.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool line_start = i == 0 || text[i - 1] == '\n';
    // The zero-width escape goes before the character, so a line such as ".foo" is printed rather
    // than read as a roff request.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      // \e is roff's printable backslash, so text such as the "\\" line continuation in EXAMPLES
      // comes out literally.
      out += "\\e";
    } else if (c == '-') {
      // An unescaped hyphen may be typeset as a dash, which would break option names copied from
      // the man page.
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Renders the table for a terminal: titles at column 0, untagged text at column 7, tags at column
// 7 and their text at column 11.
std::string manual_text() {
  std::string out;
  for (const Section& section : manual()) {
    // A blank line goes between sections but not before the first or after the last.
    if (!out.empty()) out += '\n';
    out += section.title;
    out += '\n';
    bool first = true;
    for (const Item& item : section.items) {
      // A blank line separates items within a section but does not precede the first item, which
      // follows its title directly.
      if (!first) out += '\n';
      first = false;
      // Tagged items indent their body deeper so descriptions sit under the tag rather than beside
      // it.
      const std::size_t indent = item.tag.empty() ? kIndent : kTextIndent;
      if (!item.tag.empty()) {
        out.append(kIndent, ' ');
        out += item.tag;
        out += '\n';
      }
      for (std::size_t i = 0; i < item.paragraphs.size(); ++i) {
        // Paragraphs of one item are separated by a blank line, the same way items are.
        if (i > 0) out += '\n';
        if (verbatim(item.paragraphs[i])) {
          lines(out, item.paragraphs[i], indent);
        } else {
          wrap(out, item.paragraphs[i], indent);
        }
      }
    }
  }
  return out;
}

std::string manual_roff() {
  // Hyphens in the header are escaped by hand because this line does not go through
  // roff_escaped(); the version comes from config::kVersion.
  std::string out = ".TH ORVETH\\-CLI 1 \"\" \"orveth\\-cli " + std::string(config::kVersion) +
                    "\" \"User Commands\"\n";
  for (const Section& section : manual()) {
    out += ".SH " + std::string(section.title) + "\n";
    for (const Item& item : section.items) {
      // .TP makes the next line the bold tag and indents the text that follows it under the tag.
      if (!item.tag.empty()) out += ".TP\n.B " + roff_escaped(item.tag) + "\n";
      bool first = true;
      for (std::string_view paragraph : item.paragraphs) {
        if (verbatim(paragraph)) {
          // .nf switches off filling so the verbatim lines keep their breaks and spacing, and .fi
          // turns filling back on afterwards.
          out += ".PP\n.nf\n" + roff_escaped(paragraph) + "\n.fi\n";
          // The .PP before the verbatim block ended the tag's indentation, so .IP restores it for
          // any text that follows in the same entry.
          if (!item.tag.empty()) out += ".IP\n";
        } else {
          // The first wrapped paragraph follows the .TP or .SH directly; later ones need a
          // paragraph break, .IP to stay indented under a tag or .PP for plain text.
          if (!first) out += item.tag.empty() ? ".PP\n" : ".IP\n";
          out += roff_escaped(paragraph) + "\n";
        }
        first = false;
      }
    }
  }
  return out;
}

}  // namespace orveth::cli
