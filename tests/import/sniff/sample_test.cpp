#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "import/sniff/state.hpp"

namespace orbel::import::sniff {
namespace {

TEST(SniffSampleTest, WholeLinesDropsALineCutShort) {
  struct Case {
    std::string sample;
    std::string kept;
  };
  const Case cases[] = {
      {"a b\nc d", "a b\n"},
      {"a b\nc d\n", "a b\nc d\n"},
      {"a b\r\nc", "a b\r\n"},
      // A sample of one line without its end is all the file has.
      {"a b", "a b"},
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(whole_lines(c.sample), c.kept) << c.sample;
}

TEST(SniffSampleTest, EncodingRefusalsNameTheEncodingAndTheFix) {
  struct Case {
    std::string sample;
    std::optional<std::string> refusal;  // a prefix of the refusal
  };
  const Case cases[] = {
      {"a,b\nc,d\n", std::nullopt},
      {"caf\xC3\xA9,b\n", std::nullopt},
      // The replacement character written as UTF-8 is text like any other.
      {"\xEF\xBF\xBD,b\n", std::nullopt},
      {std::string("1 2\n3\0 4\n", 9), "the file contains NUL bytes (the first on line 2), so it is not text"},
      {std::string("a\0,\0b\0\n\0c\0,\0d\0\n\0", 16), "the file is UTF-16 text (as Excel saves \"Unicode Text\")"},
      {"a,b\nc,caf\xE9\n", "line 2: the byte 0xE9 is not UTF-8; the file is likely Windows-1252 or Latin-1"},
      {"a,b\rc,d\re,f\r", "the lines end in a carriage return alone (as old Mac programs write them)"},
      // One carriage return alone is no evidence of Mac line ends.
      {"a,b\rc,d", std::nullopt},
  };
  for (auto const& c : cases) {
    auto const got = encoding_refusal(c.sample);
    if (!c.refusal) {
      EXPECT_FALSE(got) << c.sample << ": " << got.value_or("");
      continue;
    }
    ASSERT_TRUE(got) << c.sample;
    EXPECT_TRUE(got->starts_with(*c.refusal)) << *got;
  }
}

}  // namespace
}  // namespace orbel::import::sniff
