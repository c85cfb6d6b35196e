/*
 * Parses semantic version strings into Version and orders them. parse_version first splits off
 * build metadata at the first '+', then the pre-release at the first '-' of what remains, reads
 * the three dot-separated numbers, and then validates each identifier list. compare_versions
 * compares the numbers, then uses compare_identifiers on the pre-release lists and then on the
 * build lists. Numeric identifiers are compared as digit strings, so they may exceed 64 bits.
 */
#include "platform/updater/semver.h"
#include "lib/fill.h"
#include "platform/updater/updater_messages.h"

#include <algorithm>
#include <charconv>

namespace orveth::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The checks run in a fixed order (empty, non-digit, leading zero, overflow), so the error names
// the first rule broken; "00" fails for its leading zero.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return make_error(fill(kVersionNumberEmpty, {what}));
  if (!is_digits(part)) {
    return make_error(fill(kVersionNumberCharacter, {what, part}));
  }
  if (part.size() > 1 && part[0] == '0') {
    return make_error(fill(kVersionNumberLeadingZero, {what}));
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only overflow can fail here because the digits were already checked; 18446744073709551616 is
  // one beyond the range.
  if (ec != std::errc() || end != part.data() + part.size()) {
    return make_error(fill(kVersionNumberTooLarge, {what}));
  }
  return value;
}

// Splits dot-separated identifiers; pre-release numbers may not have leading zeros.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view what,
                                                   bool numeric_leading_zero_allowed) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty identifier comes from a leading, trailing or doubled dot, or from nothing after the
    // '-' or '+'.
    if (id.empty()) return make_error(fill(kIdentifierEmpty, {what}));
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return make_error(fill(kIdentifierCharacter, {what, id}));
    }
    // Only all-digit identifiers are checked, so "0a" and "0" pass while "01" fails when leading
    // zeros are not allowed.
    if (!numeric_leading_zero_allowed && id.size() > 1 && id[0] == '0' && is_digits(id)) {
      return make_error(fill(kIdentifierLeadingZero, {what}));
    }
    ids.emplace_back(id);
    if (dot == std::string_view::npos) return ids;
    start = dot + 1;
  }
}

// All zeros give an empty view, so "0" and "000" compare as the same length and value.
std::string_view without_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Two numeric identifiers compare by value and, only when equal in value, by their full text. A
// numeric identifier ranks below an alphanumeric one, and two alphanumeric ones compare by bytes.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Without leading zeros the longer number is the larger one.
    const std::string_view a_digits = without_leading_zeros(a);
    const std::string_view b_digits = without_leading_zeros(b);
    // With zeros stripped, a shorter digit string is a smaller number ("9" below "10"). Equal
    // lengths then compare digit by digit, which matches numeric order without any conversion.
    if (const auto c = a_digits.size() <=> b_digits.size(); c != 0) return c;
    if (const auto c = a_digits <=> b_digits; c != 0) return c;
    return a <=> b;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

// The lists are compared pairwise until one runs out; a list that is a prefix of the other ranks
// lower, e.g. ["alpha"] below ["alpha", "1"].
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  if (text.empty()) return make_error(std::string(kVersionEmpty));
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // '+' is split first so that a '-' inside the build metadata ("1.0.0+a-b") stays part of it.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  Version v;
  // parts and names are indexed together by the loop below.
  std::uint64_t* const parts[] = {&v.major, &v.minor, &v.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    const bool last = i == 2;
    // A missing dot reports the part still expected: "1.2" names patch, and "1" names minor.
    if (!last && dot == std::string_view::npos) {
      return make_error(fill(kVersionEndedEarly, {names[i + 1]}));
    }
    const std::string_view part = core.substr(start, last ? std::string_view::npos : dot - start);
    auto number = parse_number(part, names[i]);
    if (!number) return make_error(number.error());
    *parts[i] = *number;
    // After the last part dot is npos and start wraps, but start is not read again.
    start = dot + 1;
  }
  if (has_pre) {
    // Pre-release identifiers refuse leading zeros, while build metadata accepts them ("+01").
    auto ids = parse_identifiers(pre, "pre-release", false);
    if (!ids) return make_error(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, "build metadata", true);
    if (!ids) return make_error(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  // Build metadata breaks the remaining ties, and an empty list ranks below any non-empty one.
  return compare_identifiers(a.build, b.build);
}

}  // namespace orveth::updater
