/*
 * Validates an RFC 3339 date-time in one left-to-right pass. A small cursor class reads
 * fixed-width digit groups and single literal characters, and check_rfc3339 drives it field by
 * field, returning the first failure's message. Nothing is converted into a time value: the result
 * only says whether the text is valid and, if not, which part failed.
 */
#include "platform/updater/rfc3339.h"
#include "lib/fill.h"
#include "platform/updater/updater_messages.h"

#include <string>

namespace orveth::updater {
namespace {

// A view of the text plus a cursor. accept consumes only on a match, while number leaves the
// cursor after whatever digits it read before failing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads exactly `digits` decimal digits within [min, max].
  Result<int> number(std::size_t digits, int min, int max, std::string_view what) {
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      // A short or non-digit group reports the component as unparsed; e.g. "2025-1-31" fails on
      // month because '-' follows the single digit.
      if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') {
        return make_error(fill(kDateComponentUnparsed, {what}));
      }
      value = value * 10 + (text_[pos_++] - '0');
    }
    if (value < min || value > max) {
      return make_error(fill(kDateComponentOutOfRange, {what}));
    }
    return value;
  }

  // options lists every acceptable character, so "Tt" takes either case and "+-" either sign.
  bool accept(std::string_view options) {
    if (pos_ < text_.size() && options.find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool digit_next() const {
    return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9';
  }
  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month is already known to be 1–12 here. Examples: February 2024 gives 29, 1900 gives 28 (a
  // century) and 2000 gives 29 (divisible by 400).
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

Error literal_missing(std::string_view what) {
  return make_error(fill(kDateLiteralMissing, {what}));
}

}  // namespace

Status check_rfc3339(std::string_view text) {
  Reader r(text);
  auto year = r.number(4, 0, 9999, "year");
  if (!year) return make_error(year.error());
  if (!r.accept("-")) return literal_missing("'-'");
  auto month = r.number(2, 1, 12, "month");
  if (!month) return make_error(month.error());
  if (!r.accept("-")) return literal_missing("'-'");
  // The day's upper bound depends on the year and month read first, so "2023-02-29" is out of
  // range but "2024-02-29" passes.
  auto day = r.number(2, 1, days_in_month(*year, *month), "day");
  if (!day) return make_error(day.error());
  if (!r.accept("Tt")) return literal_missing("'T'");
  // Hour and minute share one shape, two digits then ':', and the ':' after the minute separates
  // it from the seconds.
  for (const auto& [what, max] : {std::pair<std::string_view, int>{"hour", 23}, {"minute", 59}}) {
    auto n = r.number(2, 0, max, what);
    if (!n) return make_error(n.error());
    if (!r.accept(":")) return literal_missing("':'");
  }
  auto second = r.number(2, 0, 60, "second");
  if (!second) return make_error(second.error());
  // A fraction needs at least one digit and may have any number of them.
  if (r.accept(".")) {
    if (!r.digit_next()) return make_error(fill(kDateComponentUnparsed, {"subsecond"}));
    while (r.digit_next()) r.accept("0123456789");
  }
  // Without Z the offset must be a sign, two digits, ':' and two digits; "+0200" fails at the
  // missing ':'.
  if (!r.accept("Zz")) {
    if (!r.accept("+-")) return literal_missing("'Z' or an offset");
    auto hours = r.number(2, 0, 23, "offset hour");
    if (!hours) return make_error(hours.error());
    if (!r.accept(":")) return literal_missing("':'");
    auto minutes = r.number(2, 0, 59, "offset minute");
    if (!minutes) return make_error(minutes.error());
  }
  // Anything after the zone, even a space, is rejected.
  if (!r.at_end()) return make_error(std::string(kDateTrailing));
  return {};
}

}  // namespace orveth::updater
