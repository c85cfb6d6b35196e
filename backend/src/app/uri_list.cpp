/*
 * Splits the list at line feeds, drops a trailing CR, blank lines and comment lines, and keeps
 * each usable file URI as a decoded path. local_path strips the scheme and host and cuts any query
 * or fragment. percent_decoded then turns escapes into bytes. One short or non-hex escape, or one
 * that decodes to NUL, drops that whole URI rather than the list.
 */
#include "app/uri_list.h"

#include <optional>

namespace orveth::app {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after '%'. In "ab%4" (size 4, '%' at 2), i+2 is 4, not below
    // the size, so the URI is dropped.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    // "%00" is refused so that no path carries a NUL byte. Upper- and lower-case hex digits are
    // both accepted.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::string> local_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = uri.substr(slash);
  // A query or fragment is not part of a file name ('?' and '#' in names arrive escaped).
  path = path.substr(0, path.find_first_of("?#"));
  return percent_decoded(path);
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto path = local_path(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace orveth::app
