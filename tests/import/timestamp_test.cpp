/*
 * Runs one table of cell texts through parse_timestamp, each with a unit name, and compares the
 * int64 or the error text that comes back. An integer is taken as it stands, while a date or
 * date-time becomes a count of the unit since 1970 in UTC.
 */
#include "import/timestamp.hpp"

#include <gtest/gtest.h>

namespace orbel::import {
namespace {

TEST(TimestampTest, FormsUnitsAndLimits) {
  // 2021-03-04T05:06:07Z
  constexpr std::int64_t t = 1614834367;
  // want holds either the count or the full error message. Comparing two std::expected values
  // checks both, so a change of wording fails the test too.
  struct Case {
    const char* text;
    const char* unit;
    std::expected<std::int64_t, std::string> want;
  };
  // The unit matters only for dates: "-42" passes with "minutes", "2021-03-04" does not. An offset
  // is subtracted, so +01:00 takes off 3600 s and -02 adds 7200 s. Fractions round down, not
  // towards zero: half a second before 1970 is -1 in s and -500 in ms. Digits past the ninth are
  // dropped. Space around a date is accepted, but not before an integer.
  const Case cases[] = {
      // Integers are already in the column's unit, whatever it is.
      {"1614834367000", "ms", 1614834367000},
      {"+42", "ms", 42},
      {"-42", "minutes", -42},
      {"-9223372036854775808", "ns", INT64_MIN},
      // Dates and date-times.
      {"2021-03-04", "ms", 1614816000000},
      {"2021-3-4", "s", 1614816000},
      {"2021-03-04T05:06:07Z", "s", t},
      {"2021-03-04t05:06:07z", "s", t},
      {"2021-03-04 05:06:07", "s", t},
      {"2021-03-04T05:06:07", "ms", t * 1000},
      {"  2021-03-04T05:06:07Z\u2003", "s", t},
      {"2021-03-04T05:06:07.5+01:00", "ms", (t - 3600) * 1000 + 500},
      {"2021-03-04 05:06:07.25+0130", "ms", (t - 5400) * 1000 + 250},
      {"2021-03-04T05:06:07-02", "s", t + 7200},
      {"2021-03-04T05:06:07.123456789Z", "us", t * 1000000 + 123456},
      {"2021-03-04T05:06:07.123456789Z", "ns", t * 1000000000 + 123456789},
      {"2021-03-04T05:06:07.1234567891Z", "ns", t * 1000000000 + 123456789},
      {"1969-12-31T23:59:59.5Z", "s", -1},
      {"1969-12-31T23:59:59.5Z", "ms", -500},
      {"2000-02-29", "s", 951782400},
      {"-0001-01-01", "s", -62198755200},
      {"2262-04-11T23:47:16.854775807Z", "ns", INT64_MAX},
      // Failures.
      {"2300-01-01", "ns", std::unexpected("`2300-01-01` does not fit an int64 in ns")},
      {"2262-04-11T23:47:16.854775808Z", "ns",
       std::unexpected("`2262-04-11T23:47:16.854775808Z` does not fit an int64 in ns")},
      {"2021-03-04", "minutes", std::unexpected("timestamp unit `minutes`")},
      {"2021-02-29", "s", std::unexpected("`2021-02-29` is not an integer or ISO-8601 timestamp")},
      {"2021-03-04T24:00:00Z", "s", std::unexpected("`2021-03-04T24:00:00Z` is not an integer or ISO-8601 timestamp")},
      {"2021-03-04T05:06:07.Z", "s", std::unexpected("`2021-03-04T05:06:07.Z` is not an integer or ISO-8601 timestamp")},
      {"2021-03-04T05:06", "s", std::unexpected("`2021-03-04T05:06` is not an integer or ISO-8601 timestamp")},
      {"9223372036854775808", "s",
       std::unexpected("`9223372036854775808` is not an integer or ISO-8601 timestamp")},
      {"", "s", std::unexpected("`` is not an integer or ISO-8601 timestamp")},
      {" 42", "s", std::unexpected("` 42` is not an integer or ISO-8601 timestamp")},
      {"+", "s", std::unexpected("`+` is not an integer or ISO-8601 timestamp")},
  };
  for (auto const& c : cases) EXPECT_EQ(parse_timestamp(c.text, c.unit), c.want) << c.text << " in " << c.unit;
}

}  // namespace
}  // namespace orbel::import
