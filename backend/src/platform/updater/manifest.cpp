/*
 * Parses a release server's update manifest in two stages. parse_json runs with a callback that
 * feeds every parse event to DuplicateFieldCheck, which tracks the nesting of objects and arrays
 * and records the first listed field given twice, either in the top-level object or in an entry
 * under "platforms". Only if parsing and that check both pass does read_manifest walk the finished
 * JSON value. It strips the version's leading "v"s, checks the optional notes and pub_date, and
 * reads either the platforms map or the top-level url and signature. choose_package then picks
 * this build's package from the result.
 */
#include "platform/updater/manifest.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "lib/fill.h"
#include "lib/json.h"
#include "platform/updater/rfc3339.h"

namespace orveth::updater {
namespace {

// The top-level fields whose repeats are errors; "name" is folded into "version" before this list
// is consulted.
constexpr std::array<std::string_view, 6> kManifestFields = {"version",   "notes", "pub_date",
                                                             "platforms", "url",   "signature"};
// The fields of one "platforms" entry whose repeats are errors.
constexpr std::array<std::string_view, 2> kPackageFields = {"url", "signature"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& fields, std::string_view key) {
  return std::find(fields.begin(), fields.end(), key) != fields.end();
}

// The JSON reader keeps only the last of two equal keys, so duplicates of the
// manifest's and the package entries' fields are caught while parsing.
class DuplicateFieldCheck {
 public:
  bool on_event(Json::parse_event_t event, const Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // The key read just before this container becomes its key_in_parent, then is cleared so
        // that a container that is an array element gets an empty key.
        frames_.push_back(Frame{event == Json::parse_event_t::object_start, pending_key_, {}});
        pending_key_.clear();
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        break;
      case Json::parse_event_t::key:
        pending_key_ = parsed.get<std::string>();
        on_key(pending_key_);
        break;
      // The pending key is dropped once its value has been read, so a later container is not filed
      // under it.
      case Json::parse_event_t::value:
        pending_key_.clear();
        break;
    }
    return true;
  }

  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  struct Frame {
    bool is_object;
    std::string key_in_parent;
    std::set<std::string> seen;
  };

  void on_key(const std::string& key) {
    Frame& frame = frames_.back();
    // Only keys directly inside an object count. Once a duplicate is found nothing more is
    // recorded, so the reported field is the first one found.
    if (!frame.is_object || duplicate_) return;
    std::string field = key;
    if (in_manifest()) {
      // For example, {"version":"1.0","name":"1.0"} reports "version" as the duplicate.
      if (field == "name") field = "version";  // an alias: both count as one field
      if (!listed(kManifestFields, field)) return;
    } else if (in_platform_entry()) {
      if (!listed(kPackageFields, field)) return;
    } else {
      return;
    }
    // A repeat of an unlisted key never reaches this line, so it goes unreported.
    if (!frame.seen.insert(field).second) duplicate_ = field;
  }

  bool in_manifest() const { return frames_.size() == 1; }
  bool in_platform_entry() const {
    // Depth 3 is the root object, the "platforms" object and one entry object, as in
    // {"platforms":{"k":{"url":"a","url":"b"}}}; the keys of "platforms" itself are not checked.
    return frames_.size() == 3 && frames_[0].is_object && frames_[1].is_object &&
           frames_[1].key_in_parent == "platforms";
  }

  std::vector<Frame> frames_;
  std::string pending_key_;
  std::optional<std::string> duplicate_;
};

// A key given with null is the same as a key not given.
const Json* field(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// "scheme://rest": a package address must be absolute.
bool is_absolute_url(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == 0 || colon == std::string_view::npos || colon + 3 == url.size()) return false;
  const auto scheme = url.substr(0, colon);
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  return std::isalpha(static_cast<unsigned char>(scheme[0])) &&
         std::all_of(scheme.begin(), scheme.end(), scheme_char);
}

Result<std::string> read_url(const Json& value) {
  auto text = read_string(value);
  if (!text) return text;
  if (!is_absolute_url(*text)) {
    return invalid_value(value, "an absolute URL");
  }
  return text;
}

// Entry fields are looked up with find, not field(), so a null url or signature counts as given
// and then fails in read_url or read_string instead of being reported missing.
Result<PlatformPackage> read_package(const Json& entry) {
  if (!entry.is_object()) return invalid_type(entry, "struct PlatformPackage");
  const auto url = entry.find("url");
  if (url == entry.end()) return make_error(fill(kMissingField, {"url"}));
  const auto signature = entry.find("signature");
  if (signature == entry.end()) return make_error(fill(kMissingField, {"signature"}));
  auto url_text = read_url(*url);
  if (!url_text) return make_error(url_text.error());
  auto signature_text = read_string(*signature);
  if (!signature_text) return make_error(signature_text.error());
  return PlatformPackage{std::move(*url_text), std::move(*signature_text)};
}

Result<UpdateManifest> read_manifest(const Json& json) {
  if (!json.is_object()) return invalid_type(json, "struct UpdateManifest");
  UpdateManifest m;

  auto version_it = json.find("version");
  // The duplicate check has already refused a manifest with both keys, so at most one of them is
  // found here.
  if (version_it == json.end()) version_it = json.find("name");
  if (version_it == json.end()) return make_error(fill(kMissingField, {"version"}));
  auto version = read_string(*version_it);
  if (!version) return make_error(version.error());
  // All leading 'v's are removed, so "vv1.2.3" becomes "1.2.3". A string made only of 'v's becomes
  // empty and is left for parse_version to refuse.
  const std::size_t first = version->find_first_not_of('v');
  m.version = first == std::string::npos ? std::string() : version->substr(first);
  auto parsed = parse_version(m.version);
  if (!parsed) return make_error(parsed.error());
  m.parsed_version = std::move(*parsed);

  auto notes = read_optional_field(json, "notes", &read_string);
  if (!notes) return make_error(notes.error());
  m.notes = std::move(*notes);

  auto pub_date = read_optional_field(json, "pub_date", &read_string);
  if (!pub_date) return make_error(pub_date.error());
  if (*pub_date) {
    // pub_date is checked only when present, and check_rfc3339's message is wrapped in
    // kInvalidPubDate.
    if (auto valid = check_rfc3339(**pub_date); !valid) {
      return make_error(fill(kInvalidPubDate, {valid.error()}));
    }
  }
  m.pub_date = std::move(*pub_date);

  if (const Json* platforms = field(json, "platforms")) {
    if (!platforms->is_object()) return invalid_type(*platforms, "a map");
    std::map<std::string, PlatformPackage> packages;
    for (const auto& [key, entry] : platforms->items()) {
      auto package = read_package(entry);
      // One malformed entry fails the whole manifest, even if it is not this build's platform.
      if (!package) return make_error(package.error());
      packages.emplace(key, std::move(*package));
    }
    m.platforms = std::move(packages);
    return m;  // a static manifest: the top-level url and signature are not read
  }

  // A dynamic manifest names the package itself, so a manifest without it is
  // refused here, whatever its version, and the check can go on to the next
  // endpoint.
  const Json* url = field(json, "url");
  // url is checked before signature, so a manifest lacking both reports kUrlNotSet.
  if (!url) return make_error(std::string(kUrlNotSet));
  auto url_text = read_url(*url);
  if (!url_text) return make_error(url_text.error());
  m.url = std::move(*url_text);
  const Json* signature = field(json, "signature");
  if (!signature) return make_error(std::string(kSignatureNotSet));
  auto signature_text = read_string(*signature);
  if (!signature_text) return make_error(signature_text.error());
  m.signature = std::move(*signature_text);
  return m;
}

std::string key_list(const std::array<std::string, 2>& keys) {
  // For example, {"a","b"} gives ["a", "b"]. Quotes inside a key are not escaped.
  return "[\"" + keys[0] + "\", \"" + keys[1] + "\"]";
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  DuplicateFieldCheck duplicates;
  Result<Json> json = parse_json(body, [&duplicates](int, Json::parse_event_t event, Json& parsed) {
    return duplicates.on_event(event, parsed);
  });
  // A syntax error is reported ahead of any duplicate, and a duplicate ahead of any bad field
  // value.
  if (!json) return make_error(std::move(json).error());
  if (duplicates.duplicate()) return make_error(fill(kDuplicateField, {*duplicates.duplicate()}));
  return read_manifest(*json);
}

Result<PlatformPackage> choose_package(const UpdateManifest& manifest,
                                       const std::array<std::string, 2>& keys) {
  if (!manifest.platforms) {
    // read_manifest gives every dynamic manifest both fields, so these checks only matter for a
    // manifest built some other way.
    if (!manifest.url) return make_error(std::string(kUrlNotSet));
    if (!manifest.signature) return make_error(std::string(kSignatureNotSet));
    return PlatformPackage{*manifest.url, *manifest.signature};
  }
  // The order of keys sets the priority: the first key present in platforms wins.
  for (const auto& key : keys) {
    if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
      return it->second;
    }
  }
  return make_error(fill(kNoFallbackPlatform, {key_list(keys)}));
}

}  // namespace orveth::updater
