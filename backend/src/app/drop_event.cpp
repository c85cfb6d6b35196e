/*
 * Builds the JSON payload for one drag-and-drop event, and picks the launch files out of the
 * program's arguments.
 */
#include "app/drop_event.h"

#include "lib/json_writer.h"

namespace orveth::app {

std::string drop_event_payload(std::string_view type, const std::vector<std::string>* paths) {
  std::string payload;
  JsonWriter out(payload);
  out.begin_object().key("type").string(type);
  // A null pointer leaves out the "paths" key, so "over" and "leave" carry only their type; an
  // empty vector still writes "paths": [].
  if (paths) {
    out.key("paths").begin_array();
    for (const std::string& path : *paths) out.string(path);
    out.end_array();
  }
  out.end_object();
  return payload;
}

std::vector<std::string> launch_files(std::span<char* const> args) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.starts_with("--")) {
      // Skips the option's value as well: for ["--x", "/a", "/b"] only "/b" is taken.
      ++i;
    } else if (arg.starts_with('/')) {
      files.emplace_back(arg);
    }
  }
  return files;
}

}  // namespace orveth::app
