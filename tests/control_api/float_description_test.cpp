// The digits of "floating point `…`" in decoding messages, checked against
// numpy's shortest positional formatting.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "control_api/peer_run.hpp"
#include "core/json/error.hpp"
#include "core/random.hpp"

namespace orbel::json {
namespace {

// Takes what lies between the first and last backquote: for "floating point `1.5`" these are at 15
// and 19, so three characters are copied.
std::string described_digits(double x) {
  const std::string d = Found::of_float(x).describe(Style::Protocol);
  const auto open = d.find('`');
  return d.substr(open + 1, d.rfind('`') - open - 1);
}

TEST(FloatDescriptionTest, DigitsMatchNumpyPositionalPeer) {
  // A non-empty string is the reason the module cannot be used, and it becomes the skip message.
  if (auto missing = control_api::testing::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << missing;
  std::vector<double> xs = {1e21, 5e-324, 9007199254740994.0, -0.0, 0.0, 2.0, 0.1, 1.5, -1e-7, 1e300,
                            std::numeric_limits<double>::max(), 123456789012345678.0};
  // The fixed seed makes a failing value come up again on the next run.
  core::Xoshiro256 rng(42);
  while (xs.size() < 2000) {
    // Random bits reach all exponents but can also form infinities or NaN, which are dropped.
    const double d = std::bit_cast<double>(rng.next());
    if (std::isfinite(d)) xs.push_back(d);
    // Values of every-day size, where the point falls inside the digits.
    xs.push_back((rng.unit() - 0.5) * std::pow(10.0, static_cast<double>(rng.below(30)) - 10.0));
  }
  std::string input;
  // Seventeen significant digits are enough to identify any double, so the peer reads back exactly
  // the same value.
  for (double x : xs) input += fmt::format("{:.17g}\n", x);
  const auto text = control_api::testing::run_python_peer("float_positional.py", input);
  ASSERT_TRUE(text.has_value()) << "float_positional.py failed";
  std::istringstream lines(*text);
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    ASSERT_LT(i, xs.size());
    EXPECT_EQ(described_digits(xs[i]), line) << fmt::format("{:.17g}", xs[i]);
  }
  // Output lines pair with inputs by position; this catches a peer that stopped early, as the
  // bound inside the loop catches extra lines.
  EXPECT_EQ(i, xs.size());
}

}  // namespace
}  // namespace orbel::json
