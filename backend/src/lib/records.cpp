/*
 * Reads and writes the bridge's records as JSON. Enums travel as names from fixed tables, and an
 * index from read_variant is cast straight to the enum while to_string indexes back by the enum
 * value. Each record reader is a static list of Field entries handed to read_record, which
 * dispatches keys by name, skips unknown ones, and reports the first bad value or missing field.
 * The writers emit the keys each reader lists, through JsonWriter.
 */
#include "lib/records.h"

#include <cmath>
#include <functional>
#include <utility>

namespace orveth {
namespace {

// Position i of each table names enum value i: read_enum casts a table index to the enum and
// to_string indexes the table by the enum value, so reordering a table changes what names mean.
constexpr std::string_view kOutputFormats[] = {"keep", "jpg", "png", "webp", "avif"};
constexpr std::string_view kResizeModes[] = {"none", "fit-within", "exact"};
constexpr std::string_view kPngOptLevels[] = {"fast", "medium", "max"};

template <class Enum, std::size_t N>
Result<Enum> read_enum(const Json& value, const std::string_view (&names)[N]) {
  // The names are copied into a vector on each call to fit read_variant's parameter.
  auto index = read_variant(value, std::vector<std::string_view>(names, names + N));
  if (!index) return make_error(index.error());
  return static_cast<Enum>(*index);
}

// One listed key of a record: its name, whether it may be absent, and how its
// value is read into the record under construction.
template <class Record>
struct Field {
  std::string_view key;
  bool optional;
  // Sets the record member from one JSON value; a failed Status ends the whole record read with
  // that error.
  std::function<Status(const Json&, Record&)> read;
};

// Reads the keys of `value` in the order they appear (so the first bad value
// is the first reported), then reports the first missing required key in the
// record's own key order.
template <class Record>
Result<Record> read_record(const Json& value, std::string_view type_name,
                           const std::vector<Field<Record>>& fields) {
  if (!value.is_object()) {
    return invalid_type(value, "struct " + std::string(type_name));
  }
  // The record starts value-initialised, so an optional field whose key is absent keeps its
  // default or zero value.
  Record record{};
  std::vector<bool> present(fields.size(), false);
  // Keys that no field lists are skipped without error.
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // present[i] keeps a field from being read twice: a second entry with the same key is
      // ignored.
      if (fields[i].key != it.key() || present[i]) continue;
      present[i] = true;
      if (auto status = fields[i].read(it.value(), record); !status)
        return make_error(status.error());
      break;
    }
  }
  // Missing fields are reported only after every present value has been read successfully, and in
  // the fields' order: an object lacking both id and path reports `id`.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!present[i] && !fields[i].optional) {
      return make_error("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return record;
}

// Adapts a reader of one JSON value into a field setter.
template <class Record, class T>
std::function<Status(const Json&, Record&)> into(Result<T> (*reader)(const Json&),
                                                 T Record::*member) {
  // The reader and member pointer are captured by value so the function outlives this call; on a
  // failed read the member is left untouched.
  return [reader, member](const Json& v, Record& r) -> Status {
    auto read = reader(v);
    if (!read) return make_error(read.error());
    r.*member = std::move(read).value();
    return {};
  };
}

// Null reads as nullopt, the same value an absent key leaves when its field is optional.
Result<std::optional<std::uint32_t>> read_optional_u32(const Json& value) {
  if (value.is_null()) return std::optional<std::uint32_t>{};
  auto n = read_u32(value);
  if (!n) return make_error(n.error());
  return std::optional<std::uint32_t>(*n);
}

Result<std::optional<std::uint64_t>> read_optional_u64(const Json& value) {
  if (value.is_null()) return std::optional<std::uint64_t>{};
  auto n = read_u64(value);
  if (!n) return make_error(n.error());
  return std::optional<std::uint64_t>(*n);
}

Result<std::optional<std::string>> read_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_string(value);
  if (!text) return make_error(text.error());
  return std::optional<std::string>(std::move(text).value());
}

Result<double> read_f64(const Json& value) {
  // Any JSON number is accepted, integers included, and converted to double; a string such as
  // "1.5" is a type error.
  if (!value.is_number()) {
    return invalid_type(value, "f64");
  }
  return value.get<double>();
}

// Non-finite percentages are written as null; they read back as NaN.
Result<double> read_f64_or_nan(const Json& value) {
  if (value.is_null()) return std::nan("");
  return read_f64(value);
}

Result<std::optional<double>> read_optional_f64(const Json& value) {
  if (value.is_null()) return std::optional<double>{};
  auto n = read_f64(value);
  if (!n) return make_error(n.error());
  return std::optional<double>(*n);
}

// Stops at the first element that fails and returns its error, without the element's position.
Result<std::vector<FileResult>> read_file_results(const Json& value) {
  if (!value.is_array()) {
    return invalid_type(value, "a sequence");
  }
  std::vector<FileResult> results;
  results.reserve(value.size());
  for (const Json& item : value) {
    auto result = read_file_result(item);
    if (!result) return make_error(result.error());
    results.push_back(std::move(result).value());
  }
  return results;
}

Result<OutputFormat> read_output_format(const Json& v) {
  return read_enum<OutputFormat>(v, kOutputFormats);
}
Result<ResizeMode> read_resize_mode(const Json& v) {
  return read_enum<ResizeMode>(v, kResizeModes);
}
Result<PngOptLevel> read_png_opt_level(const Json& v) {
  return read_enum<PngOptLevel>(v, kPngOptLevels);
}

}  // namespace

// Precondition: the enum value is one of the table's positions.
std::string_view to_string(OutputFormat format) {
  return kOutputFormats[static_cast<int>(format)];
}
std::string_view to_string(ResizeMode mode) {
  return kResizeModes[static_cast<int>(mode)];
}
std::string_view to_string(PngOptLevel level) {
  return kPngOptLevels[static_cast<int>(level)];
}

std::span<const std::string_view> output_format_names() {
  return kOutputFormats;
}
std::span<const std::string_view> resize_mode_names() {
  return kResizeModes;
}
std::span<const std::string_view> png_opt_level_names() {
  return kPngOptLevels;
}

Result<FileEntry> read_file_entry(const Json& value) {
  // Every field is required; the table is static, so it is built on the first call only.
  static const std::vector<Field<FileEntry>> fields = {
      {"id", false, into(&read_string, &FileEntry::id)},
      {"path", false, into(&read_string, &FileEntry::path)},
      {"filename", false, into(&read_string, &FileEntry::filename)},
      {"format", false, into(&read_string, &FileEntry::format)},
      {"width", false, into(&read_u32, &FileEntry::width)},
      {"height", false, into(&read_u32, &FileEntry::height)},
      {"size", false, into(&read_u64, &FileEntry::size)},
  };
  return read_record(value, "FileEntry", fields);
}

Result<std::vector<FileEntry>> read_file_entries(const Json& value) {
  if (!value.is_array()) {
    return invalid_type(value, "a sequence");
  }
  std::vector<FileEntry> entries;
  entries.reserve(value.size());
  // Stops at the first entry that fails, returning that entry's error.
  for (const Json& item : value) {
    auto entry = read_file_entry(item);
    if (!entry) return make_error(entry.error());
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

Result<OptimizeOptions> read_optimize_options(const Json& value) {
  // max_width and max_height may be absent or null, both giving nullopt; every other option is
  // required.
  static const std::vector<Field<OptimizeOptions>> fields = {
      {"format", false, into(&read_output_format, &OptimizeOptions::format)},
      {"quality", false, into(&read_u8, &OptimizeOptions::quality)},
      {"resize_mode", false, into(&read_resize_mode, &OptimizeOptions::resize_mode)},
      {"max_width", true, into(&read_optional_u32, &OptimizeOptions::max_width)},
      {"max_height", true, into(&read_optional_u32, &OptimizeOptions::max_height)},
      {"png_opt_level", false, into(&read_png_opt_level, &OptimizeOptions::png_opt_level)},
      {"strip_metadata", false, into(&read_bool, &OptimizeOptions::strip_metadata)},
  };
  return read_record(value, "OptimizeOptions", fields);
}

Result<OptimizeRequest> read_optimize_request(const Json& value) {
  static const std::vector<Field<OptimizeRequest>> fields = {
      {"files", false, into(&read_file_entries, &OptimizeRequest::files)},
      {"options", false, into(&read_optimize_options, &OptimizeRequest::options)},
      {"output_dir", false, into(&read_string, &OptimizeRequest::output_dir)},
      {"overwrite", false, into(&read_bool, &OptimizeRequest::overwrite)},
  };
  return read_record(value, "OptimizeRequest", fields);
}

Result<FileResult> read_file_result(const Json& value) {
  // Every key is required, even those holding optionals: output_path, output_size, savings_percent
  // and error must be present, though null is accepted for them.
  static const std::vector<Field<FileResult>> fields = {
      {"id", false, into(&read_string, &FileResult::id)},
      {"success", false, into(&read_bool, &FileResult::success)},
      {"output_path", false, into(&read_optional_string, &FileResult::output_path)},
      {"original_size", false, into(&read_u64, &FileResult::original_size)},
      {"output_size", false, into(&read_optional_u64, &FileResult::output_size)},
      {"savings_percent", false, into(&read_optional_f64, &FileResult::savings_percent)},
      {"error", false, into(&read_optional_string, &FileResult::error)},
      {"warnings", false, into(&read_string_array, &FileResult::warnings)},
  };
  return read_record(value, "FileResult", fields);
}

Result<BatchResult> read_batch_result(const Json& value) {
  // total_savings_percent must be present; null reads as NaN, matching number() writing NaN as
  // null.
  static const std::vector<Field<BatchResult>> fields = {
      {"results", false, into(&read_file_results, &BatchResult::results)},
      {"total_original", false, into(&read_u64, &BatchResult::total_original)},
      {"total_output", false, into(&read_u64, &BatchResult::total_output)},
      {"total_savings_percent", false, into(&read_f64_or_nan, &BatchResult::total_savings_percent)},
  };
  return read_record(value, "BatchResult", fields);
}

Result<BatchStarted> read_batch_started(const Json& value) {
  static const std::vector<Field<BatchStarted>> fields = {
      {"total", false, into(&read_u64, &BatchStarted::total)},
  };
  return read_record(value, "BatchStarted", fields);
}

Result<FileDone> read_file_done(const Json& value) {
  static const std::vector<Field<FileDone>> fields = {
      {"id", false, into(&read_string, &FileDone::id)},
      {"result", false, into(&read_file_result, &FileDone::result)},
  };
  return read_record(value, "FileDone", fields);
}

void write_json(JsonWriter& out, const FileEntry& e) {
  out.begin_object();
  out.key("id").string(e.id);
  out.key("path").string(e.path);
  out.key("filename").string(e.filename);
  out.key("format").string(e.format);
  out.key("width").unsigned_integer(e.width);
  out.key("height").unsigned_integer(e.height);
  out.key("size").unsigned_integer(e.size);
  out.end_object();
}

void write_json(JsonWriter& out, const OptimizeOptions& o) {
  out.begin_object();
  out.key("format").string(to_string(o.format));
  out.key("quality").unsigned_integer(o.quality);
  out.key("resize_mode").string(to_string(o.resize_mode));
  // nullopt is written as null, which read_optional_u32 reads back as nullopt.
  out.key("max_width").unsigned_or_null(o.max_width);
  out.key("max_height").unsigned_or_null(o.max_height);
  out.key("png_opt_level").string(to_string(o.png_opt_level));
  out.key("strip_metadata").boolean(o.strip_metadata);
  out.end_object();
}

void write_json(JsonWriter& out, const FileResult& r) {
  out.begin_object();
  // The keys go through write_fields, which writes no braces, so the same keys can also be added
  // to an object a caller has already opened next to keys of its own.
  write_fields(out, r);
  out.end_object();
}

// The caller must have opened an object; the keys follow the order read_file_result lists.
void write_fields(JsonWriter& out, const FileResult& r) {
  out.key("id").string(r.id);
  out.key("success").boolean(r.success);
  out.key("output_path").string_or_null(r.output_path);
  out.key("original_size").unsigned_integer(r.original_size);
  out.key("output_size").unsigned_or_null(r.output_size);
  out.key("savings_percent").number_or_null(r.savings_percent);
  out.key("error").string_or_null(r.error);
  // Warnings are always written as an array, empty when there are none, because read_string_array
  // accepts no null.
  out.key("warnings").begin_array();
  for (const std::string& warning : r.warnings) out.string(warning);
  out.end_array();
}

void write_json(JsonWriter& out, const BatchResult& b) {
  out.begin_object();
  out.key("results").begin_array();
  for (const FileResult& r : b.results) write_json(out, r);
  out.end_array();
  out.key("total_original").unsigned_integer(b.total_original);
  out.key("total_output").unsigned_integer(b.total_output);
  // number() writes NaN or an infinity as null, which read_f64_or_nan reads back as NaN.
  out.key("total_savings_percent").number(b.total_savings_percent);
  out.end_object();
}

}  // namespace orveth
