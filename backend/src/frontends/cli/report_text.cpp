#include "frontends/cli/report_text.h"

#include <cmath>
#include <cstdio>

#include "commands/batch.h"
#include "lib/path_text.h"

namespace orveth::cli {
namespace {

constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
constexpr std::size_t kLastUnit = 3;

// A count of tenths as "W.T".
std::string decimal(std::uint64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  if (bytes == 0) return "0 B";
  std::size_t unit = 0;
  std::uint64_t divisor = 1;
  while (unit < kLastUnit && bytes / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  if (unit == 0) return std::to_string(bytes) + " B";
  // Tenths of the unit, exactly, with a half rounded up.
  const std::uint64_t whole = bytes / divisor;
  const std::uint64_t rest = bytes % divisor;  // below 2^30, so rest * 10 fits
  std::uint64_t tenths = whole * 10 + rest * 10 / divisor;
  if ((rest * 10 % divisor) * 2 >= divisor) ++tenths;
  return decimal(tenths) + " " + kUnits[unit];
}

std::string one_decimal(double value) {
  if (!std::isfinite(value)) return "0.0";
  const bool negative = value < 0;
  // long double holds value * 10 exactly, so a half is seen as a half.
  const long double scaled = std::fabs(static_cast<long double>(value)) * 10;
  const auto tenths = static_cast<std::uint64_t>(std::floor(scaled + 0.5L));
  return (negative && tenths != 0 ? "-" : "") + decimal(tenths);
}

std::string savings_text(double savings_percent) {
  return (savings_percent > 0 ? "-" : "+") + one_decimal(std::fabs(savings_percent)) + "%";
}

std::string summary_line(const Json& batch_result) {
  std::size_t optimized = 0, failed = 0, cancelled = 0;
  for (const Json& result : batch_result.at("results")) {
    if (result.at("success").get<bool>()) {
      ++optimized;
    } else if (result.at("error") == kCancelledError) {
      ++cancelled;
    } else {
      ++failed;
    }
  }
  std::string line = "Done: " + std::to_string(optimized) + " optimized";
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  if (cancelled > 0) line += ", " + std::to_string(cancelled) + " cancelled";
  const Json& percent = batch_result.at("total_savings_percent");
  line += " | " + size_text(batch_result.at("total_original").get<std::uint64_t>()) + " -> " +
          size_text(batch_result.at("total_output").get<std::uint64_t>()) + " (" +
          one_decimal(percent.is_number() ? percent.get<double>() : 0.0) + "% saved)";
  return line;
}

// A path of a record (path_text.h) as a person reads it.
static std::string shown(const std::string& path) {
  return path_display(path_from_text(path));
}

std::string file_line(const std::string& source, const Json& file_result) {
  if (!file_result.at("success").get<bool>()) {
    const Json& error = file_result.at("error");
    return shown(source) + ": Error: " + (error.is_string() ? error.get<std::string>() : "");
  }
  const Json& percent = file_result.at("savings_percent");
  return shown(source) + " -> " + shown(file_result.at("output_path").get<std::string>()) + "  " +
         size_text(file_result.at("original_size").get<std::uint64_t>()) + " -> " +
         size_text(file_result.at("output_size").get<std::uint64_t>()) + " (" +
         savings_text(percent.is_number() ? percent.get<double>() : 0.0) + ")";
}

std::string entry_line(const Json& file_entry) {
  const auto width = file_entry.at("width").get<std::uint32_t>();
  const auto height = file_entry.at("height").get<std::uint32_t>();
  const std::string dimensions = width == 0 && height == 0
                                     ? std::string("unknown")
                                     : std::to_string(width) + "x" + std::to_string(height);
  char columns[64];
  std::snprintf(columns, sizeof columns, "%-5s %10s %11s  ",
                file_entry.at("format").get<std::string>().c_str(),
                size_text(file_entry.at("size").get<std::uint64_t>()).c_str(), dimensions.c_str());
  return columns + shown(file_entry.at("path").get<std::string>());
}

}  // namespace orveth::cli
