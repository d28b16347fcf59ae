/*
 * Reads and writes points in time as signed microseconds since the Unix epoch. parse_time_micros
 * tries a fixed list of strict readers; each starts again at the first character, must consume the
 * whole text, and the first success wins. The date and time readers move one cursor forward and
 * fill one Fields value, which to_micros folds into a number. format_timestamp_micros goes the
 * other way and writes text that the parser accepts again.
 */
#include "script/time_text.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/civil_date.hpp"
#include "core/text_cursor.hpp"

namespace orbel::script {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// The year range keeps to_micros within 64 bits: the far end lies about 264,113 years before 1970,
// roughly 8.33e18 microseconds, against a limit of about 9.22e18.
constexpr std::int64_t kMaxYear = 262142;
constexpr std::int64_t kMinYear = -262143;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

using Cursor = core::TextCursor;

// "." and one or more digits, as microseconds (digits past the sixth are
// dropped); 0 when there is no ".".
std::optional<std::int64_t> fraction_micros(Cursor& c) {
  if (!c.eat('.')) return 0;
  return c.fraction_digits(6);
}

// The zero time fields are what makes a date alone mean midnight, as a reader that sees no time
// leaves them untouched.
struct Fields {
  std::int64_t year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t micros = 0;
};

// Four-digit years, or a sign and four to six digits for the years the
// formatter writes with a sign.
bool read_date(Cursor& c, Fields& f) {
  int sign = c.eat('+') ? 1 : c.eat('-') ? -1 : 0;
  std::optional<std::int64_t> y = c.number(4, 4);
  // Only a signed year may have a fifth and sixth digit. For "+12025" the first four digits give
  // 1202, then 1202 * 10 + 5 = 12025. peek_digit has already seen a digit, so number(1, 1) has one
  // to read.
  for (std::size_t extra = 0; sign != 0 && y && extra < 2 && c.peek_digit(); ++extra) y = *y * 10 + *c.number(1, 1);
  if (!y || !c.eat('-')) return false;
  auto m = c.number(2, 2);
  if (!m || !c.eat('-')) return false;
  auto d = c.number(2, 2);
  if (!d) return false;
  f.year = sign < 0 ? -*y : *y;
  f.month = *m, f.day = *d;
  if (f.year < kMinYear || f.year > kMaxYear) return false;
  // The month is tested first, so days_in_month is only asked about 1 to 12. "2023-02-29" fails
  // here.
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= core::days_in_month(f.year, f.month);
}

bool read_hour_minute(Cursor& c, Fields& f) {
  auto h = c.number(2, 2);
  if (!h || !c.eat(':')) return false;
  auto mi = c.number(2, 2);
  if (!mi) return false;
  f.hour = *h, f.minute = *mi;
  return f.hour <= 23 && f.minute <= 59;
}

bool read_seconds(Cursor& c, Fields& f) {
  if (!c.eat(':')) return false;
  auto s = c.number(2, 2);
  // Second 60 is refused, so a leap second cannot be written.
  if (!s || *s > 59) return false;
  f.second = *s;
  auto fr = fraction_micros(c);
  if (!fr) return false;
  f.micros = *fr;
  return true;
}

// The offset is subtracted because local time is UTC plus offset: 1970-01-01T01:00:00+01:00 gives
// 3600 - 3600 = 0. The fields must already have passed the range checks of the readers.
std::int64_t to_micros(Fields const& f, std::int64_t offset_seconds) {
  std::int64_t const seconds = core::days_from_civil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 +
                               f.minute * 60 + f.second - offset_seconds;
  return seconds * kMicrosPerSecond + f.micros;
}

std::optional<std::int64_t> integer_micros(std::string_view s) {
  std::size_t const digits_from = !s.empty() && (s.front() == '+' || s.front() == '-') ? 1 : 0;
  if (s.size() == digits_from) return std::nullopt;
  // from_chars stops quietly at the first non-digit, so without this scan "2024-01-01" would be
  // read as the number 2024.
  for (std::size_t i = digits_from; i < s.size(); ++i)
    if (!is_digit(s[i])) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);  // from_chars takes "-" but not "+"
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value beyond 64 bits ends here; the text is then offered to the date readers, which refuse
  // it too.
  if (r.ec != std::errc{}) return std::nullopt;
  return v;
}

// YYYY-MM-DDTHH:MM:SS[.f] then Z or +HH:MM / -HH:MM.
std::optional<std::int64_t> rfc3339(std::string_view s) {
  Cursor c(s);
  Fields f;
  // The order matters, as each call moves the cursor past what it accepted.
  if (!read_date(c, f) || !(c.eat('T') || c.eat('t')) || !read_hour_minute(c, f) || !read_seconds(c, f))
    return std::nullopt;
  std::int64_t offset = 0;
  // Z means UTC, so the offset stays 0 and the branch is empty.
  if (c.eat('Z') || c.eat('z')) {
  } else {
    int sign = c.eat('+') ? 1 : c.eat('-') ? -1 : 0;
    if (sign == 0) return std::nullopt;
    auto oh = c.number(2, 2);
    if (!oh || !c.eat(':')) return std::nullopt;
    auto om = c.number(2, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800; to_micros subtracts it and so moves the time
    // 5.5 hours later.
    offset = sign * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
  }
  if (!c.done()) return std::nullopt;
  return to_micros(f, offset);
}

// Without with_seconds the text must end right after the minutes, because done() refuses anything
// left over.
std::optional<std::int64_t> naive(std::string_view s, char separator, bool with_seconds) {
  Cursor c(s);
  Fields f;
  if (!read_date(c, f) || !c.eat(separator) || !read_hour_minute(c, f)) return std::nullopt;
  if (with_seconds && !read_seconds(c, f)) return std::nullopt;
  if (!c.done()) return std::nullopt;
  return to_micros(f, 0);
}

std::optional<std::int64_t> date_only(std::string_view s) {
  Cursor c(s);
  Fields f;
  if (!read_date(c, f) || !c.done()) return std::nullopt;
  return to_micros(f, 0);
}

}  // namespace

std::optional<std::int64_t> parse_time_micros(std::string_view text) {
  // Integers come first, so "2024" means 2024 microseconds and not a year.
  if (auto v = integer_micros(text)) return v;
  if (auto v = rfc3339(text)) return v;
  if (auto v = naive(text, 'T', true)) return v;
  if (auto v = naive(text, ' ', true)) return v;
  // The form without seconds is accepted only with "T", not with a space.
  if (auto v = naive(text, 'T', false)) return v;
  return date_only(text);
}

std::string format_timestamp_micros(std::int64_t micros) {
  // Floor division, so that the microseconds within the second and the
  // seconds within the day are never negative.
  std::int64_t seconds = micros / kMicrosPerSecond;
  std::int64_t sub = micros % kMicrosPerSecond;
  // Example: -1 divides to 0 with remainder -1, which becomes sub 999999 and second -1. The same
  // step for days then gives 1969-12-31T23:59:59.999999Z.
  if (sub < 0) sub += kMicrosPerSecond, --seconds;
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t in_day = seconds % kSecondsPerDay;
  if (in_day < 0) in_day += kSecondsPerDay, --days;
  core::CivilDate const date = core::civil_from_days(days);
  // The plain integer written here is read back by integer_micros.
  if (date.year < kMinYear || date.year > kMaxYear) return fmt::format("{}", micros);
  // The width of 5 counts the sign: year -1 becomes "-0001" and year 12025 becomes "+12025".
  std::string out = date.year >= 0 && date.year <= 9999 ? fmt::format("{:04}", date.year)
                                                        : fmt::format("{:+05}", date.year);
  fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, in_day / 3600,
                 in_day / 60 % 60, in_day % 60);
  if (sub == 0) {
  } else if (sub % 1000 == 0) {
    fmt::format_to(std::back_inserter(out), ".{:03}", sub / 1000);
  } else {
    fmt::format_to(std::back_inserter(out), ".{:06}", sub);
  }
  out += 'Z';
  return out;
}

}  // namespace orbel::script
