#include "lib/records.h"

#include <cmath>
#include <functional>
#include <utility>

namespace orveth {
namespace {

constexpr std::string_view kOutputFormats[] = {"keep", "jpg", "png", "webp"};
constexpr std::string_view kResizeModes[] = {"none", "fit-within", "exact"};
constexpr std::string_view kPngOptLevels[] = {"fast", "medium", "max"};

template <class Enum, std::size_t N>
Result<Enum> read_enum(const Json& value, const std::string_view (&names)[N]) {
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
  std::function<Status(const Json&, Record&)> read;
};

// Reads the keys of `value` in the order they appear (so the first bad value
// is the first reported), then reports the first missing required key in the
// record's own key order.
template <class Record>
Result<Record> read_record(const Json& value, std::string_view type_name,
                           const std::vector<Field<Record>>& fields) {
  if (!value.is_object()) {
    return make_error("invalid type: " + describe_json_value(value) + ", expected struct " +
                      std::string(type_name));
  }
  Record record{};
  std::vector<bool> present(fields.size(), false);
  for (auto it = value.begin(); it != value.end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != it.key() || present[i]) continue;
      present[i] = true;
      if (auto status = fields[i].read(it.value(), record); !status)
        return make_error(status.error());
      break;
    }
  }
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
  return [reader, member](const Json& v, Record& r) -> Status {
    auto read = reader(v);
    if (!read) return make_error(read.error());
    r.*member = std::move(read).value();
    return {};
  };
}

Result<std::optional<std::uint32_t>> read_optional_u32(const Json& value) {
  if (value.is_null()) return std::optional<std::uint32_t>{};
  auto n = read_u32(value);
  if (!n) return make_error(n.error());
  return std::optional<std::uint32_t>(*n);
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

Result<std::vector<FileEntry>> read_file_entries(const Json& value) {
  if (!value.is_array()) {
    return make_error("invalid type: " + describe_json_value(value) + ", expected a sequence");
  }
  std::vector<FileEntry> entries;
  entries.reserve(value.size());
  for (const Json& item : value) {
    auto entry = read_file_entry(item);
    if (!entry) return make_error(entry.error());
    entries.push_back(std::move(entry).value());
  }
  return entries;
}

Json optional_json(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json optional_json(const std::optional<std::uint64_t>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json optional_json(const std::optional<std::uint32_t>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Percentages: a finite double, or null.
Json percent_json(std::optional<double> v) {
  return (v && std::isfinite(*v)) ? Json(*v) : Json(nullptr);
}

}  // namespace

std::string_view to_string(OutputFormat format) {
  return kOutputFormats[static_cast<int>(format)];
}
std::string_view to_string(ResizeMode mode) {
  return kResizeModes[static_cast<int>(mode)];
}
std::string_view to_string(PngOptLevel level) {
  return kPngOptLevels[static_cast<int>(level)];
}

Result<FileEntry> read_file_entry(const Json& value) {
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

Result<OptimizeOptions> read_optimize_options(const Json& value) {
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

Json to_json(const FileEntry& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["path"] = e.path;
  j["filename"] = e.filename;
  j["format"] = e.format;
  j["width"] = e.width;
  j["height"] = e.height;
  j["size"] = e.size;
  return j;
}

Json to_json(const OptimizeOptions& o) {
  Json j = Json::object();
  j["format"] = to_string(o.format);
  j["quality"] = o.quality;
  j["resize_mode"] = to_string(o.resize_mode);
  j["max_width"] = optional_json(o.max_width);
  j["max_height"] = optional_json(o.max_height);
  j["png_opt_level"] = to_string(o.png_opt_level);
  j["strip_metadata"] = o.strip_metadata;
  return j;
}

Json to_json(const FileResult& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["success"] = r.success;
  j["output_path"] = optional_json(r.output_path);
  j["original_size"] = r.original_size;
  j["output_size"] = optional_json(r.output_size);
  j["savings_percent"] = percent_json(r.savings_percent);
  j["error"] = optional_json(r.error);
  j["warnings"] = r.warnings;
  return j;
}

Json to_json(const BatchResult& b) {
  Json results = Json::array();
  for (const FileResult& r : b.results) results.push_back(to_json(r));
  Json j = Json::object();
  j["results"] = std::move(results);
  j["total_original"] = b.total_original;
  j["total_output"] = b.total_output;
  j["total_savings_percent"] = percent_json(b.total_savings_percent);
  return j;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orveth
