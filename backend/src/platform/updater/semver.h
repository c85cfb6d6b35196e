// Semantic versions (major.minor.patch, optional "-" pre-release, optional "+"
// build metadata) and their order.
//
// Order: major, minor and patch numerically; then pre-release, where a
// version without one ranks above the same version with one and identifiers
// compare as semantic versioning prescribes (numeric ones numerically and below
// alphanumeric ones, alphanumeric ones by ASCII, a shorter list below a longer
// one it prefixes); then build metadata, so that versions differing only there
// are not equal: no build metadata ranks lowest, and two build strings compare
// identifier by identifier under the pre-release rules, numeric identifiers of
// equal value falling back to their text ("01" above "1").
//
// Errors: parse_version describes the first offending character or part, e.g.
// "unexpected end of input while parsing patch version number".
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace orveth::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
};

// Reads a version; the error text describes the first offending character.
Result<Version> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace orveth::updater
