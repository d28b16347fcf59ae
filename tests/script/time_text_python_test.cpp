// The time text beside Python's datetime, run under Debian's interpreter.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "script/time_text.hpp"

namespace orbel::script {
namespace {

// A fixed path, not a search through PATH; where it does not exist the test is skipped, not
// failed.
constexpr char const* kPython = "/usr/bin/python3";

// Python's isoformat with no fraction, milliseconds or microseconds as the
// value needs, and "Z" for the UTC offset.
constexpr char const* kPeerScript = R"(
import datetime, sys
epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
for line in sys.stdin:
    us = int(line)
    t = epoch + datetime.timedelta(microseconds=us)
    spec = "seconds" if us % 1000000 == 0 else "milliseconds" if us % 1000 == 0 else "microseconds"
    print(t.isoformat(timespec=spec).replace("+00:00", "Z"))
)";

TEST(TimeTextPeer, FormatMatchesPythonDatetimeAndReadsBack) {
  if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "python3 peer missing: " << kPython << " not found";
  // Python's datetime covers years 1 to 9999.
  std::mt19937_64 rng(1970);
  // The bounds are the first microsecond of year 1 and the last of year 9999. One step beyond
  // either makes the Python addition raise OverflowError, which would end the script with a
  // non-zero status.
  std::uniform_int_distribution<std::int64_t> any(-62'135'596'800'000'000, 253'402'300'799'999'999);
  std::vector<std::int64_t> values = {0, -1, 1500, 1000, -62'135'596'800'000'000, 253'402'300'799'999'999};
  for (int i = 0; i < 3000; ++i) {
    std::int64_t v = any(rng);
    // Cutting a third of the values to whole milliseconds and a third to whole seconds brings up
    // all three fraction widths; a plain draw is a whole second about once in a million. Division
    // truncates toward zero, so the values stay in range.
    if (i % 3 == 1) v = v / 1000 * 1000;
    if (i % 3 == 2) v = v / 1'000'000 * 1'000'000;
    values.push_back(v);
  }
  auto dir = std::filesystem::temp_directory_path() / ("orbel-time-peer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // Both files are closed before the child starts, so the buffered text is on disk when Python
    // reads it.
    std::FILE* script = std::fopen((dir / "peer.py").c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fputs(kPeerScript, script);
    std::fclose(script);
    std::FILE* input = std::fopen((dir / "in.txt").c_str(), "w");
    ASSERT_NE(input, nullptr);
    for (auto v : values) std::fprintf(input, "%lld\n", static_cast<long long>(v));
    std::fclose(input);
  }
  std::string const command = std::string(kPython) + " " + (dir / "peer.py").string() + " < " +
                              (dir / "in.txt").string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  int const status = ::pclose(pipe);
  // Comes after pclose, which waits for the child, and before the status check, so a failed Python
  // run removes its folder too.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(status, 0) << output;

  std::istringstream lines(output);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line) && i < values.size(); ++i) {
    EXPECT_EQ(format_timestamp_micros(values[i]), line) << values[i];
    EXPECT_EQ(parse_time_micros(line), std::optional<std::int64_t>(values[i])) << line;
  }
  // Catches output that ends early, which the loop alone would accept.
  EXPECT_EQ(i, values.size());
}

}  // namespace
}  // namespace orbel::script
