/*
 * Writes each report through a JsonWriter into a returned string. write_result puts the record's
 * own fields first and "source" last; batch_json and totals_json share write_totals, so the totals
 * line of --json-lines has the same keys as the end of the --json object.
 */
#include "frontends/cli/json_report.h"

#include "lib/json_writer.h"

namespace orveth::cli {
namespace {

constexpr std::string_view kSourceKey = "source";

void write_result(JsonWriter& out, const FileResult& result, const std::string& source) {
  out.begin_object();
  write_fields(out, result);
  out.key(kSourceKey).string(source);
  out.end_object();
}

void write_totals(JsonWriter& out, const BatchResult& batch) {
  out.key("total_original").unsigned_integer(batch.total_original);
  out.key("total_output").unsigned_integer(batch.total_output);
  out.key("total_savings_percent").number(batch.total_savings_percent);
}

}  // namespace

std::string result_json(const FileResult& result, const std::string& source) {
  std::string text;
  JsonWriter out(text);
  write_result(out, result, source);
  return text;
}

std::string batch_json(const BatchResult& batch, const Sources& sources) {
  std::string text;
  JsonWriter out(text);
  out.begin_object().key("results").begin_array();
  for (const FileResult& result : batch.results) {
    const auto found = sources.find(result.id);
    // A result whose id is not in `sources` gets an empty source string.
    write_result(out, result, found == sources.end() ? std::string() : found->second);
  }
  out.end_array();
  write_totals(out, batch);
  out.end_object();
  return text;
}

std::string totals_json(const BatchResult& batch) {
  std::string text;
  JsonWriter out(text);
  out.begin_object();
  write_totals(out, batch);
  out.end_object();
  return text;
}

}  // namespace orveth::cli
