#include "frontends/cli/manual.h"

#include <string_view>
#include <vector>

#include "lib/config.h"

namespace orveth::cli {
namespace {

// A paragraph is wrapped text, or verbatim lines when it starts with a space.
struct Item {
  std::string_view tag;  // an option's names and value; empty for plain text
  std::vector<std::string_view> paragraphs;
};

struct Section {
  std::string_view title;
  std::vector<Item> items;
};

const std::vector<Section>& manual() {
  static const std::vector<Section> sections = {
      {"NAME",
       {{"", {"orveth-cli - optimize JPEG, PNG, WebP and AVIF images from the command line"}}}},
      {"SYNOPSIS", {{"", {"orveth-cli [OPTIONS] PATH..."}}}},
      {"DESCRIPTION",
       {{"",
         {"orveth-cli re-encodes images with the engine of the Orveth desktop program: it can "
          "keep each file's format or convert to JPEG, PNG or WebP, apply a quality setting, "
          "shrink pictures to fit a box or scale them to an exact size, and run PNG output "
          "through a lossless optimizer. Outputs carry no metadata unless --keep-metadata is "
          "given.",
          "Each PATH is a file or a folder. Folders are walked with everything below them, "
          "symbolic links followed. Files with the extensions jpg, jpeg, png, webp and avif "
          "are taken (in any letter case); anything else is left alone, and a file reached "
          "twice is processed once. Files run in parallel, one per worker.",
          "Each output is written beside its source as NAME_OPTIMIZED.EXT, or NAME_OPTIMIZED-1.EXT "
          "and so on when that name is taken, so nothing is ever replaced. With --overwrite it is "
          "written as NAME.EXT instead, replacing the source when the format stays the same. "
          "Writes go to a hidden temporary file that is renamed into place, so an output is "
          "either complete or not there at all. AVIF sources kept in their format are written "
          "as WebP."}}}},
      {"OPTIONS",
       {{"--preset NAME",
         {"Start from a preset: web, email or archive (see PRESETS). Options given beside it "
          "change single settings of the preset, whatever their order."}},
        {"--format FORMAT",
         {"Output format: keep (each file's own), jpg, png or webp. Default: keep."}},
        {"--quality N",
         {"Quality of JPEG and WebP output, 1 to 100. Default: 80. PNG output is lossless and "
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
          "itself when the format stays the same."}},
        {"--out-dir DIR",
         {"Write the outputs under DIR instead of beside their sources, named the same way. "
          "The folders between a given folder and each file are recreated under DIR; files "
          "given by name go straight into DIR. DIR is created when missing."}},
        {"-j, --jobs N",
         {"Process at most N files at once (1 to 1024). Default: one per logical processor."}},
        {"-n, --dry-run",
         {"List the files that would be processed, with format, size and dimensions, and "
          "write nothing."}},
        {"--json",
         {"Print the batch result as JSON on standard output and nothing else there (with "
          "--dry-run: the list of files). Keys, in order: results (per file: id, success, "
          "output_path, original_size, output_size, savings_percent, error, warnings), "
          "total_original, total_output, total_savings_percent."}},
        {"-q, --quiet", {"Show no progress and no summary; failures are still reported."}},
        {"-h, --help", {"Show this manual and exit."}},
        {"-V, --version", {"Show the version and exit."}}}},
      {"PRESETS",
       {{"",
         {" web      WebP, quality 80, fit within 1920 x 1920, PNG effort medium\n"
          " email    JPEG, quality 75, fit within 1600 x 1600, PNG effort medium\n"
          " archive  format kept, quality 95, no resize, PNG effort max,\n"
          "          metadata kept (--keep-metadata)"}}}},
      {"PROGRESS",
       {{"",
         {"On a terminal a progress bar shows the files done, the bytes saved, the rate and "
          "the time left, followed by a summary line such as \"Done: 3 optimized, 1 failed | "
          "4.2 MB -> 1.9 MB (54.8% saved)\". Otherwise one line is printed per finished file, "
          "then the summary. A file that fails is named on standard error with the reason.",
          "Ctrl-C stops the batch: files in progress are finished, the rest are left as they "
          "are and counted as cancelled, and the summary is printed. A second Ctrl-C stops at "
          "once and removes the temporary files of the files in progress."}}}},
      {"EXIT STATUS",
       {{"",
         {" 0    every file was written (or there was nothing to do)\n"
          " 1    at least one file failed\n"
          " 2    the command line was wrong; nothing was processed\n"
          " 130  interrupted with Ctrl-C"}}}},
      {"EXAMPLES",
       {{"",
         {" orveth-cli --preset web --out-dir dist/img assets/",
          "WebP files no wider or taller than 1920 pixels under dist/img, with the folders of "
          "assets/ kept.",
          " orveth-cli --format png --png-level max --overwrite logo.png",
          "Replaces logo.png with a smaller lossless copy.", " orveth-cli --dry-run --json photos/",
          "Lists what would be processed, as JSON."}}}},
  };
  return sections;
}

constexpr std::size_t kWidth = 80;
constexpr std::size_t kIndent = 7;
constexpr std::size_t kTextIndent = 11;

bool verbatim(std::string_view paragraph) {
  return !paragraph.empty() && paragraph.front() == ' ';
}

void wrap(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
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
  out += '\n';
}

void lines(std::string& out, std::string_view text, std::size_t indent) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.append(indent - 1, ' ');
    out += text.substr(0, end);
    out += '\n';
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// Escapes text for roff: backslashes, hyphens (so they stay ASCII hyphens) and a
// leading dot or quote that would read as a request.
std::string roff_escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool line_start = i == 0 || text[i - 1] == '\n';
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string manual_text() {
  std::string out;
  for (const Section& section : manual()) {
    if (!out.empty()) out += '\n';
    out += section.title;
    out += '\n';
    bool first = true;
    for (const Item& item : section.items) {
      if (!first) out += '\n';
      first = false;
      const std::size_t indent = item.tag.empty() ? kIndent : kTextIndent;
      if (!item.tag.empty()) {
        out.append(kIndent, ' ');
        out += item.tag;
        out += '\n';
      }
      for (std::size_t i = 0; i < item.paragraphs.size(); ++i) {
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
  std::string out = ".TH ORVETH\\-CLI 1 \"\" \"orveth\\-cli " + std::string(config::kVersion) +
                    "\" \"User Commands\"\n";
  for (const Section& section : manual()) {
    out += ".SH " + std::string(section.title) + "\n";
    for (const Item& item : section.items) {
      if (!item.tag.empty()) out += ".TP\n.B " + roff_escaped(item.tag) + "\n";
      bool first = true;
      for (std::string_view paragraph : item.paragraphs) {
        if (verbatim(paragraph)) {
          out += ".PP\n.nf\n" + roff_escaped(paragraph) + "\n.fi\n";
          if (!item.tag.empty()) out += ".IP\n";
        } else {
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
