#include "lib/records.h"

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
    return invalid_type(value, "struct " + std::string(type_name));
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
    return invalid_type(value, "a sequence");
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
  out.key("max_width").unsigned_or_null(o.max_width);
  out.key("max_height").unsigned_or_null(o.max_height);
  out.key("png_opt_level").string(to_string(o.png_opt_level));
  out.key("strip_metadata").boolean(o.strip_metadata);
  out.end_object();
}

void write_json(JsonWriter& out, const FileResult& r) {
  out.begin_object();
  out.key("id").string(r.id);
  out.key("success").boolean(r.success);
  out.key("output_path").string_or_null(r.output_path);
  out.key("original_size").unsigned_integer(r.original_size);
  out.key("output_size").unsigned_or_null(r.output_size);
  out.key("savings_percent").number_or_null(r.savings_percent);
  out.key("error").string_or_null(r.error);
  out.key("warnings").begin_array();
  for (const std::string& warning : r.warnings) out.string(warning);
  out.end_array();
  out.end_object();
}

void write_json(JsonWriter& out, const BatchResult& b) {
  out.begin_object();
  out.key("results").begin_array();
  for (const FileResult& r : b.results) write_json(out, r);
  out.end_array();
  out.key("total_original").unsigned_integer(b.total_original);
  out.key("total_output").unsigned_integer(b.total_output);
  out.key("total_savings_percent").number(b.total_savings_percent);
  out.end_object();
}

}  // namespace orveth
