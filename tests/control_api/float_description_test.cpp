// The digits of "floating point `…`" in decoding messages, checked against
// numpy's shortest positional formatting.

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json/error.hpp"
#include "core/random.hpp"

namespace orbel::json {
namespace {

std::filesystem::path source_dir() {
  if (const char* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

std::string described_digits(double x) {
  const std::string d = Found::of_float(x).describe(Style::Protocol);
  const auto open = d.find('`');
  return d.substr(open + 1, d.rfind('`') - open - 1);
}

TEST(FloatDescriptionTest, DigitsMatchNumpyPositionalPeer) {
  if (std::system("/usr/bin/python3 -c 'import numpy' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python module numpy is missing under /usr/bin/python3 (scripts/install-deps.sh)";
  std::vector<double> xs = {1e21, 5e-324, 9007199254740994.0, -0.0, 0.0, 2.0, 0.1, 1.5, -1e-7, 1e300,
                            std::numeric_limits<double>::max(), 123456789012345678.0};
  core::Xoshiro256 rng(42);
  while (xs.size() < 2000) {
    const double d = std::bit_cast<double>(rng.next());
    if (std::isfinite(d)) xs.push_back(d);
    // Values of every-day size, where the point falls inside the digits.
    xs.push_back((rng.unit() - 0.5) * std::pow(10.0, static_cast<double>(rng.below(30)) - 10.0));
  }
  const auto in = std::filesystem::temp_directory_path() / fmt::format("orbel-float-peer-{}.txt", ::getpid());
  {
    std::ofstream out(in);
    for (double x : xs) out << fmt::format("{:.17g}\n", x);
  }
  const std::string cmd =
      "/usr/bin/python3 '" + (source_dir() / "tests/control_api/peers/float_positional.py").string() + "' '" +
      in.string() + "'";
  std::string text;
  int status = -1;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) text.append(buf, k);
    status = ::pclose(p);
  }
  std::filesystem::remove(in);
  ASSERT_EQ(status, 0) << cmd;
  std::istringstream lines(text);
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    ASSERT_LT(i, xs.size());
    EXPECT_EQ(described_digits(xs[i]), line) << fmt::format("{:.17g}", xs[i]);
  }
  EXPECT_EQ(i, xs.size());
}

}  // namespace
}  // namespace orbel::json
