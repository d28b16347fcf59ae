/*
 * Pins the text forms of timestamps counted in microseconds from 1970 UTC, in both directions.
 * parse_time_micros takes a plain integer or an ISO 8601 date and gives nullopt for other text,
 * while arg_time turns that into an error with the token's position. format_timestamp_micros
 * writes a date, or a plain integer when the year is out of range. Each row of the format table is
 * also parsed back, so both functions must agree on the written forms.
 */
#include "script/time_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "script/literals.hpp"

namespace orbel::script {
namespace {

constexpr std::int64_t kMay2024 = 1'714'521'600'000'000;  // 2024-05-01T00:00:00Z

TEST(ParseTimeMicros, AcceptedForms) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> micros;
  };
  // A time without a zone counts as UTC, and an offset is subtracted: 02:00 at +02:00 is midnight
  // UTC. Fraction digits after the sixth are cut, so .123456789 adds 123456. An integer too large
  // for 64 bits fails and is not clamped. The `12:00Z` row shows that a zone needs the seconds
  // before it.
  std::vector<Case> const cases = {
      {"0", 0},
      {"-5", -5},
      {"+17", 17},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"99999999999999999999", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"2024-05-01", kMay2024},
      {"2024-05-01T00:00:00Z", kMay2024},
      {"2024-05-01T12:00", kMay2024 + 12 * 3'600'000'000LL},
      {"2024-05-01 12:00:00.5", kMay2024 + 12 * 3'600'000'000LL + 500'000},
      {"2024-05-01T12:00:00.5", kMay2024 + 12 * 3'600'000'000LL + 500'000},
      {"2024-05-01T02:00:00+02:00", kMay2024},
      {"2024-04-30T21:30:00-02:30", kMay2024},
      {"2024-05-01T00:00:00.123456789Z", kMay2024 + 123'456},
      {"1969-12-31T23:59:59.999999Z", -1},
      {"1970-01-01T00:00:00.001500Z", 1500},
      {"0000-01-01T00:00:00Z", -62'167'219'200'000'000},
      {"2024-02-29", 1'709'164'800'000'000},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-05-01T24:00", std::nullopt},
      {"2024-05-01T12:00Z", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"2024-5-1", std::nullopt},
      {"2024-05-01T", std::nullopt},
      {" 2024-05-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(parse_time_micros(c.text), c.micros) << c.text;
  EXPECT_EQ(arg_time(ScriptToken{3, "soon"}).error().display(),
            "at 3: `soon` is not a time (ISO 8601 date or \xC2\xB5s integer)");
}

TEST(FormatTimestampMicros, FractionRuleAndCalendarRange) {
  struct Case {
    std::int64_t micros;
    std::string text;
  };
  // The fraction has no digits, three or six, whichever is the shortest that is exact: 1000 gives
  // .001 and 1500 gives .001500. 45'296'700'000 is 12 h 34 min 56.7 s. A negative value counts
  // back from the second above, so -1 ends in 59.999999. Years outside 0000 to 9999 carry a sign.
  std::vector<Case> const cases = {
      {0, "1970-01-01T00:00:00Z"},
      {1500, "1970-01-01T00:00:00.001500Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
      {1000, "1970-01-01T00:00:00.001Z"},
      {-1000, "1969-12-31T23:59:59.999Z"},
      {kMay2024, "2024-05-01T00:00:00Z"},
      {kMay2024 + 45'296'700'000, "2024-05-01T12:34:56.700Z"},
      {-62'167'219'200'000'000, "0000-01-01T00:00:00Z"},
      {253'402'300'799'999'999, "9999-12-31T23:59:59.999999Z"},
      {253'402'300'800'000'000, "+10000-01-01T00:00:00Z"},
      {-62'167'219'200'000'001, "-0001-12-31T23:59:59.999999Z"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(format_timestamp_micros(c.micros), c.text) << c.micros;
    EXPECT_EQ(parse_time_micros(c.text), std::optional<std::int64_t>(c.micros)) << c.text;
  }
}

// Years -262143 and 262142 are the first and last written as dates.
TEST(FormatTimestampMicros, SwitchesToIntegersAtTheYearLimits) {
  // Each limit is tested together with the value one microsecond beyond it, so a switch that comes
  // too early or too late fails.
  std::int64_t const last = 8'210'266'876'799'999'999;    // 262142-12-31T23:59:59.999999Z
  std::int64_t const first = -8'334'601'228'800'000'000;  // -262143-01-01T00:00:00Z
  EXPECT_EQ(format_timestamp_micros(last), "+262142-12-31T23:59:59.999999Z");
  EXPECT_EQ(format_timestamp_micros(last + 1), "8210266876800000000");
  EXPECT_EQ(format_timestamp_micros(first), "-262143-01-01T00:00:00Z");
  EXPECT_EQ(format_timestamp_micros(first - 1), "-8334601228800000001");
}

}  // namespace
}  // namespace orbel::script
