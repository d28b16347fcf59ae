/*
 * Checks the text written for scale values against a fixed table, and then the same table against
 * python3's own formatting. The table pairs each value with its expected text and with the number
 * of decimals that python3 is told to use, so a wrong entry in the table shows up too.
 */
#include "app/scale_editor/scale_format.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "peer_script.hpp"

namespace orbel::app::scale_editor {
namespace {

// The decimals each value takes; -1 is the scientific form, -2 is "0".
struct FormatCase {
  double value;
  // Read by the python3 check alone; the table test compares the text.
  int decimals;
  char const* text;
};
// Exact ties go to the even digit: 2.125 gives 2.12 and 100.25 gives 100.2. 123.45 is no tie, as
// its nearest double lies slightly above, so it gives 123.5. The pair 999999.5 and 1e6 marks the
// change to scientific form.
constexpr FormatCase kCases[] = {
    {0.0, -2, "0"},           {0.0005, -1, "5.00e-4"},   {0.001, 3, "0.001"},      {0.025, 3, "0.025"},
    {0.0625, 3, "0.062"},     {0.1234, 3, "0.123"},      {2.5, 2, "2.50"},         {2.125, 2, "2.12"},
    {12.0, 0, "12"},          {42.0, 0, "42"},           {100.25, 1, "100.2"},     {123.45, 1, "123.5"},
    {1234.56, 1, "1234.6"},   {999999.5, 1, "999999.5"}, {1e6, -1, "1.00e6"},      {2000000.0, -1, "2.00e6"},
    {-7.25, 2, "-7.25"},      {0.000045, -1, "4.50e-5"}, {12300000.0, -1, "1.23e7"}, {-0.0625, 3, "-0.062"},
};

TEST(ScaleFormat, WritesEachRangeWithItsDecimals) {
  for (auto const& c : kCases) EXPECT_EQ(format_scale_value(c.value), c.text) << fmt::format("{:a}", c.value);
}

TEST(ScaleFormat, NonFiniteValuesAreNamed) {
  EXPECT_EQ(format_scale_value(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(format_scale_value(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_scale_value(-std::numeric_limits<double>::infinity()), "-inf");
}

// Test-only outside check: python3's format(x, '.Nf') and format(x, '.2e')
// (exponent without sign padding) for every case of the table.
TEST(ScaleFormat, MatchesPython3FormatOutsideCheck) {
  if (test::find_on_path("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  std::string input;
  // Hexadecimal floats hand python3 the exact bits, so ties stay ties.
  for (auto const& c : kCases) input += fmt::format("{} {:a}\n", c.decimals, c.value);
  std::string const script =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      " d, x = line.split(); d = int(d); v = float.fromhex(x)\n"
      " if d == -2: print('0')\n"
      " elif d >= 0: print(format(v, '.%df' % d))\n"
      " else:\n"
      "  m, e = format(v, '.2e').split('e'); print(m + 'e' + str(int(e)))\n";
  auto const printed = test::run_python_over(script, input);
  ASSERT_TRUE(printed);
  std::istringstream lines(*printed);
  std::string expect;
  std::size_t i = 0;
  // The bound on i keeps surplus output from reading past the table.
  while (std::getline(lines, expect) && i < std::size(kCases)) {
    if (!expect.empty() && expect.back() == '\r') expect.pop_back();
    EXPECT_EQ(format_scale_value(kCases[i].value), expect) << fmt::format("{:a}", kCases[i].value);
    ++i;
  }
  // Output that ends early would otherwise pass, with the remaining cases never compared.
  EXPECT_EQ(i, std::size(kCases));
}

}  // namespace
}  // namespace orbel::app::scale_editor
