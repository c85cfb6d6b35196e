// The records that cross between the page and the back end.
//
// Reading checks every listed key (unknown keys are ignored) and fails on the
// first problem with a description in the forms of lib/json.h. Writing emits
// every key, in the order declared here, with absent optionals as null.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/json_writer.h"
#include "lib/result.h"

namespace orveth {

enum class OutputFormat { Keep, Jpg, Png, Webp, Avif };
enum class ResizeMode { None, FitWithin, Exact };
enum class PngOptLevel { Fast, Medium, Max };

std::string_view to_string(OutputFormat format);
std::string_view to_string(ResizeMode mode);
std::string_view to_string(PngOptLevel level);

// Every name of each enumeration, in the order of its values.
std::span<const std::string_view> output_format_names();
std::span<const std::string_view> resize_mode_names();
std::span<const std::string_view> png_opt_level_names();

struct FileEntry {
  std::string id;
  std::string path;
  std::string filename;
  std::string format;  // "jpg", "png", "webp" or "avif", from the file-name extension
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t size = 0;
};

struct OptimizeOptions {
  OutputFormat format = OutputFormat::Keep;
  std::uint8_t quality = 80;
  ResizeMode resize_mode = ResizeMode::None;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  PngOptLevel png_opt_level = PngOptLevel::Medium;
  bool strip_metadata = true;
};

struct OptimizeRequest {
  std::vector<FileEntry> files;
  OptimizeOptions options;
  std::string output_dir;
  bool overwrite = false;
};

struct FileResult {
  std::string id;
  bool success = false;
  std::optional<std::string> output_path;
  std::uint64_t original_size = 0;
  std::optional<std::uint64_t> output_size;
  std::optional<double> savings_percent;
  std::optional<std::string> error;
  std::vector<std::string> warnings;

  bool operator==(const FileResult&) const = default;
};

struct BatchResult {
  std::vector<FileResult> results;
  std::uint64_t total_original = 0;
  std::uint64_t total_output = 0;
  double total_savings_percent = 0.0;
};

// The payloads of the batch's events batch_started and file_done.
struct BatchStarted {
  std::uint64_t total = 0;
};
struct FileDone {
  std::string id;
  FileResult result;
};

Result<FileEntry> read_file_entry(const Json& value);
Result<std::vector<FileEntry>> read_file_entries(const Json& value);
Result<OptimizeOptions> read_optimize_options(const Json& value);
Result<OptimizeRequest> read_optimize_request(const Json& value);
// Replies and events read back, as a front end that is not the page sees them.
// A percentage may be null (written so when not finite) and then reads as NaN.
Result<FileResult> read_file_result(const Json& value);
Result<BatchResult> read_batch_result(const Json& value);
Result<BatchStarted> read_batch_started(const Json& value);
Result<FileDone> read_file_done(const Json& value);

void write_json(JsonWriter& out, const FileEntry& entry);
void write_json(JsonWriter& out, const OptimizeOptions& options);
void write_json(JsonWriter& out, const FileResult& result);
// The keys of a FileResult without the braces around them, for a writer that
// adds keys of its own after them.
void write_fields(JsonWriter& out, const FileResult& result);
void write_json(JsonWriter& out, const BatchResult& result);

// One record as compact JSON text.
template <class Record>
std::string to_json_text(const Record& record) {
  std::string text;
  JsonWriter out(text);
  write_json(out, record);
  return text;
}

}  // namespace orveth
