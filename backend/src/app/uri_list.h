// Dropped files arrive as a text/uri-list: one URI per line, CR LF between
// lines, lines starting with "#" are comments. This turns it into the local
// absolute paths it names, in order.
//
// Only "file:" URIs with an empty host or "localhost" count; any other URI
// (http:, a remote host, a relative or malformed one) is left out, as is a
// path whose percent-escapes are broken or decode to a NUL byte. The paths are
// byte strings as the file system spells them (not necessarily UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orveth::app {

std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace orveth::app
