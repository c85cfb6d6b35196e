/*
 * Formats sizes, percentages and the per-file, summary and dry-run lines the command line prints.
 * Sizes use binary steps of 1024 labelled B, KB, MB and GB with one decimal rounded half up in
 * integer arithmetic, and percentages go through one_decimal() so every figure follows the same
 * rounding rule. Paths shown to the user are converted from record text through the path_text.h
 * helpers.
 */
#include "frontends/cli/report_text.h"

#include <cmath>
#include <cstdio>

#include "commands/batch.h"
#include "lib/path_text.h"

namespace orveth::cli {
namespace {

// GB is the largest unit: larger sizes stay in GB, so 5 TiB shows as "5120.0 GB".
constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
constexpr std::size_t kLastUnit = 3;

// A count of tenths as "W.T".
std::string decimal(std::uint64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// A path of a record (path_text.h) as a person reads it.
std::string shown(const std::string& path) {
  return path_display(path_from_text(path));
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  // Zero is handled first, so it prints "0 B" without entering the unit loop.
  if (bytes == 0) return "0 B";
  std::size_t unit = 0;
  std::uint64_t divisor = 1;
  // Steps up while the value is at least 1024 of the current unit; 1023 stays "1023 B" and 1536
  // moves to KB.
  while (unit < kLastUnit && bytes / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  // Plain bytes are exact, so they are printed without a decimal.
  if (unit == 0) return std::to_string(bytes) + " B";
  // Tenths of the unit, exactly, with a half rounded up.
  const std::uint64_t whole = bytes / divisor;
  const std::uint64_t rest = bytes % divisor;  // below 2^30, so rest * 10 fits
  // Whole tenths of the unit: 1536 bytes gives 1 * 10 + 5120 / 1024 = 15, so "1.5 KB".
  std::uint64_t tenths = whole * 10 + rest * 10 / divisor;
  // Rounds on the remainder of the tenths division: 1126 bytes leaves 1020 of 1024, and 2040 >=
  // 1024 raises 10 to 11, giving "1.1 KB".
  if ((rest * 10 % divisor) * 2 >= divisor) ++tenths;
  return decimal(tenths) + " " + kUnits[unit];
}

std::string one_decimal(double value) {
  // NaN and infinities print as "0.0" instead of an undefined conversion.
  if (!std::isfinite(value)) return "0.0";
  const bool negative = value < 0;
  // long double holds value * 10 exactly, so a half is seen as a half.
  const long double scaled = std::fabs(static_cast<long double>(value)) * 10;
  const auto tenths = static_cast<std::uint64_t>(std::floor(scaled + 0.5L));
  // A negative value that rounds to zero loses its sign, so -0.04 prints "0.0" rather than "-0.0".
  std::string text = negative && tenths != 0 ? "-" : "";
  return text += decimal(tenths);
}

std::string savings_text(double savings_percent) {
  // The sign shows the change in size: a positive saving prints as "-54.8%", while no saving or
  // growth prints with "+".
  std::string text = savings_percent > 0 ? "-" : "+";
  return text += one_decimal(std::fabs(savings_percent)) + "%";
}

// Every result falls into exactly one of three counts: success, cancelled as judged by
// is_cancelled(), or failed.
std::string summary_line(const BatchResult& batch) {
  std::size_t optimized = 0, failed = 0, cancelled = 0;
  for (const FileResult& result : batch.results) {
    if (result.success) {
      ++optimized;
    } else if (is_cancelled(result)) {
      ++cancelled;
    } else {
      ++failed;
    }
  }
  std::string line = "Done: " + std::to_string(optimized) + " optimized";
  // Failed and cancelled counts appear only when nonzero, so a clean run reads "Done: 3 optimized
  // | ...".
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  if (cancelled > 0) line += ", " + std::to_string(cancelled) + " cancelled";
  // The percentage is printed as given, so a batch that grew shows a negative "% saved".
  line += " | " + size_text(batch.total_original) + " -> " + size_text(batch.total_output) + " (" +
          one_decimal(batch.total_savings_percent) + "% saved)";
  return line;
}

std::string file_line(const std::string& source, const FileResult& result) {
  // A failed result shows its error text, or nothing after "Error: " when it has none.
  if (!result.success) return shown(source) + ": Error: " + result.error.value_or("");
  // Missing optional values are shown as an empty path, 0 B and "+0.0%" rather than failing.
  std::string line = shown(source) + " -> " + shown(result.output_path.value_or("")) + "  " +
                     size_text(result.original_size) + " -> " +
                     size_text(result.output_size.value_or(0)) + " (" +
                     savings_text(result.savings_percent.value_or(0.0)) + ")";
  // Each warning is appended in brackets on the same line, in the order the result holds them.
  for (const std::string& warning : result.warnings) line += "  [" + warning + "]";
  return line;
}

std::string entry_line(const FileEntry& entry) {
  // Only a width and height both zero read as unknown; a single zero dimension is printed as a
  // number.
  const std::string dimensions =
      entry.width == 0 && entry.height == 0
          ? std::string("unknown")
          : std::to_string(entry.width) + "x" + std::to_string(entry.height);
  char columns[64];
  // Fixed-width columns line up the format, size and dimensions across entries; snprintf cuts them
  // off at 63 characters, while the path after them is never truncated.
  std::snprintf(columns, sizeof columns, "%-5s %10s %11s  ", entry.format.c_str(),
                size_text(entry.size).c_str(), dimensions.c_str());
  return columns + shown(entry.path);
}

}  // namespace orveth::cli
