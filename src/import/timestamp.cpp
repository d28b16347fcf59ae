/*
 * Parses date-time texts into an instant and scales it to the column's unit. parse_timestamp tries
 * an integer first, then parse_date_time runs the accepted forms in turn. Each form reads the text
 * from its start with its own cursor, collects the parts in a Fields, and leaves the range checks
 * and calendar arithmetic to to_instant. The result is nanoseconds counted forward from a whole
 * second, which is what makes the rounding in scaled come out the same way before and after 1970.
 */
#include "import/timestamp.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/civil_date.hpp"
#include "core/text_cursor.hpp"
#include "import/numbers.hpp"
#include "import/text.hpp"

namespace orbel::import {

namespace {

// The instant as whole seconds (toward -inf) and nanoseconds in [0, 1e9).
struct Instant {
  std::int64_t seconds;
  std::int64_t nanos;
};

constexpr std::int64_t kMaxYear = 262143;

using Cursor = core::TextCursor;

// The defaults stand for what a form leaves out: a date alone is midnight, and a text without an
// offset is UTC.
struct Fields {
  std::int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
  std::int64_t offset_seconds = 0;
};

std::optional<Instant> to_instant(Fields const& f) {
  if (f.year < -kMaxYear || f.year > kMaxYear) return std::nullopt;
  if (f.month < 1 || f.month > 12 || f.day < 1) return std::nullopt;
  auto const month = static_cast<unsigned>(f.month);
  if (f.day > static_cast<std::int64_t>(core::days_in_month(f.year, month))) return std::nullopt;
  // Second 60 is let through for leap seconds and runs into the next minute: 23:59:60 gives the
  // same count as 00:00:00 of the following day.
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  // The offset is subtracted because local time runs ahead of UTC by it: 1970-01-01T02:00:00+02:00
  // gives 0 * 86400 + 7200 - 7200 = 0.
  std::int64_t s = core::days_from_civil(f.year, month, static_cast<unsigned>(f.day)) * 86400 + f.hour * 3600 +
                   f.minute * 60 + f.second - f.offset_seconds;
  return Instant{s, f.nanos};
}

// RFC 3339: YYYY-MM-DD, T/t/space, hh:mm:ss[.f], then Z/z or +hh:mm.
std::optional<Instant> rfc3339(std::string_view s) {
  Cursor c(s);
  Fields f;
  auto y = c.number(4, 4);
  if (!y || !c.eat('-')) return std::nullopt;
  auto mo = c.number(2, 2);
  if (!mo || !c.eat('-')) return std::nullopt;
  auto d = c.number(2, 2);
  if (!d) return std::nullopt;
  if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;
  auto h = c.number(2, 2);
  if (!h || !c.eat(':')) return std::nullopt;
  auto mi = c.number(2, 2);
  if (!mi || !c.eat(':')) return std::nullopt;
  auto se = c.number(2, 2);
  if (!se) return std::nullopt;
  if (c.eat('.')) {
    auto n = c.fraction_digits(9);
    if (!n) return std::nullopt;
    f.nanos = *n;
  }
  if (c.eat('Z') || c.eat('z')) {
  } else {
    auto sign = c.peek();
    // At the end of the text there is no character to compare, so a missing offset fails here too.
    if (sign != '+' && sign != '-') return std::nullopt;
    c.eat(*sign);
    auto oh = c.number(2, 2);
    if (!oh || !c.eat(':')) return std::nullopt;
    auto om = c.number(2, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // The sign covers hours and minutes together: -05:30 gives -(18000 + 1800) = -19800.
    f.offset_seconds = (*sign == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
  }
  if (!c.done()) return std::nullopt;
  f.year = *y, f.month = *mo, f.day = *d, f.hour = *h, f.minute = *mi, f.second = *se;
  return to_instant(f);
}

// %Y-%m-%d: a year of up to four digits, or a signed year of any length;
// month and day of one or two digits.
bool strftime_date(Cursor& c, Fields& f) {
  std::optional<std::int64_t> y;
  if (c.peek() == '+' || c.peek() == '-') {
    bool neg = c.peek() == '-';
    c.eat(*c.peek());
    y = c.number(1, 7);  // seven digits already lie outside the year range
    if (y && neg) *y = -*y;
  } else {
    y = c.number(1, 4);
  }
  if (!y || !c.eat('-')) return false;
  auto mo = c.number(1, 2);
  if (!mo || !c.eat('-')) return false;
  auto d = c.number(1, 2);
  if (!d) return false;
  f.year = *y, f.month = *mo, f.day = *d;
  return true;
}

enum class Offset { Required, None };

// %Y-%m-%d<sep>%H:%M:%S%.f, then %#z when an offset is required.
std::optional<Instant> strftime_date_time(std::string_view s, char sep, Offset offset) {
  Cursor c(s);
  Fields f;
  if (!strftime_date(c, f) || !c.eat(sep)) return std::nullopt;
  auto h = c.number(1, 2);
  if (!h || !c.eat(':')) return std::nullopt;
  auto mi = c.number(1, 2);
  if (!mi || !c.eat(':')) return std::nullopt;
  auto se = c.number(1, 2);
  if (!se) return std::nullopt;
  f.hour = *h, f.minute = *mi, f.second = *se;
  if (c.eat('.')) {
    auto n = c.fraction_digits(9);
    if (!n) return std::nullopt;
    f.nanos = *n;
  }
  if (offset == Offset::Required) {
    if (c.eat('Z') || c.eat('z')) {
    } else {
      auto sign = c.peek();
      if (sign != '+' && sign != '-') return std::nullopt;
      c.eat(*sign);
      auto oh = c.number(2, 2);
      if (!oh) return std::nullopt;
      std::int64_t om = 0;
      bool colon = c.eat(':');
      // Minutes may be left out only if no colon announced them: "+05", "+0530" and "+05:30" pass,
      // "+05:" does not.
      if (auto m = c.number(2, 2)) {
        om = *m;
      } else if (colon) {
        return std::nullopt;
      }
      if (*oh > 23 || om > 59) return std::nullopt;
      f.offset_seconds = (*sign == '-' ? -1 : 1) * (*oh * 3600 + om * 60);
    }
  }
  // Anything left over refuses the form. This keeps a text with an offset from matching a form
  // without one and being read as UTC.
  if (!c.done()) return std::nullopt;
  return to_instant(f);
}

std::optional<Instant> date_only(std::string_view s) {
  Cursor c(s);
  Fields f;
  if (!strftime_date(c, f) || !c.done()) return std::nullopt;
  return to_instant(f);
}

// "2024-1-5 3:04:05" shows the fall-through: RFC 3339 wants two-digit months, both forms with an
// offset find none after the seconds, the "T" form meets a space, and the last date-time form
// takes it.
std::optional<Instant> parse_date_time(std::string_view s) {
  if (auto r = rfc3339(s)) return r;
  if (auto r = strftime_date_time(s, ' ', Offset::Required)) return r;
  if (auto r = strftime_date_time(s, 'T', Offset::Required)) return r;
  if (auto r = strftime_date_time(s, 'T', Offset::None)) return r;
  if (auto r = strftime_date_time(s, ' ', Offset::None)) return r;
  return date_only(s);
}

std::optional<std::int64_t> scaled(Instant t, std::int64_t per_second, std::int64_t nanos_per_unit) {
  std::int64_t out;
  if (__builtin_mul_overflow(t.seconds, per_second, &out)) return std::nullopt;
  // The nanoseconds are never negative, so the division rounds toward -inf: 23:59:59.9995 on
  // 1969-12-31 is -1 s and 999500000 ns, in "ms" -1000 + 999 = -1. The overflow checks matter most
  // for "ns": the year 3000 lies about 3.25e10 s after 1970, and times 1e9 that exceeds an int64.
  if (__builtin_add_overflow(out, t.nanos / nanos_per_unit, &out)) return std::nullopt;
  return out;
}

}  // namespace

std::expected<std::int64_t, std::string> parse_timestamp(std::string_view text, std::string_view unit) {
  // Integers come first, so a bare "2024" is a count in the column's unit and not a year.
  if (auto v = parse_i64_text(text)) return *v;
  auto instant = parse_date_time(detail::trim_unicode(text));
  if (!instant) return std::unexpected(fmt::format("`{}` is not an integer or ISO-8601 timestamp", text));
  std::optional<std::int64_t> out;
  if (unit == "s") {
    out = instant->seconds;
  } else if (unit == "ms") {
    out = scaled(*instant, 1000, 1'000'000);
  } else if (unit == "us") {
    out = scaled(*instant, 1'000'000, 1000);
  } else if (unit == "ns") {
    out = scaled(*instant, 1'000'000'000, 1);
  } else {
    return std::unexpected(fmt::format("timestamp unit `{}`", unit));
  }
  if (!out) return std::unexpected(fmt::format("`{}` does not fit an int64 in {}", text, unit));
  return *out;
}

}  // namespace orbel::import
