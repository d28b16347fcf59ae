/*
 * Checks the coverage map, dictionary parser, hash and mutator directly, without running a fuzz
 * target. The mutator tests use fixed seeds and loop many times, so each random edit gets a chance
 * to occur while the outcome stays the same from run to run.
 */
#include "mutator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orbel::fuzz {
namespace {

TEST(FuzzCoverage, BucketsAndNewCoverage) {
  struct Case {
    int hits;
    int bucket;
  };
  // Both ends of each range are listed, so a boundary that moves by one fails here.
  for (auto [hits, bucket] : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 8}, Case{7, 8}, Case{8, 16},
                              Case{15, 16}, Case{16, 32}, Case{31, 32}, Case{32, 64}, Case{127, 64}, Case{128, 128},
                              Case{255, 128}}) {
    EXPECT_EQ(hit_bucket(static_cast<std::uint8_t>(hits)), bucket) << hits;
  }

  CoverageMap map;
  std::vector<std::uint8_t> hits(kMapSize, 0);
  EXPECT_FALSE(map.merge(hits)) << "no hits are no coverage";
  hits[5] = 1;
  // The last slot shows that merge covers the whole map.
  hits[kMapSize - 1] = 200;
  EXPECT_TRUE(map.merge(hits));
  EXPECT_EQ(map.edges(), 2u);
  EXPECT_FALSE(map.merge(hits)) << "the same run again adds nothing";
  hits[5] = 3;  // same edge, new count class
  EXPECT_TRUE(map.merge(hits));
  EXPECT_EQ(map.edges(), 2u);
  hits[kMapSize - 1] = 130;  // same class as 200
  // Count 1 was recorded by the first merge and must survive the later 3, because the map keeps
  // every class seen and not just the latest.
  hits[5] = 1;
  EXPECT_FALSE(map.merge(hits));
}

TEST(FuzzDictionary, TokensEscapesAndErrors) {
  // Covers a comment, a bare token, a named one, then an indented line with escapes, trailing
  // spaces and a carriage return, and a blank line. The doubled backslashes leave the escapes for
  // the parser to decode.
  auto tokens = parse_dictionary("# keywords\n\"<graph\"\nkw_edge=\"edge\"\n  \"a\\\"b\\\\\\x00\\xfF\"  \r\n\n");
  ASSERT_TRUE(tokens.has_value()) << tokens.error();
  ASSERT_EQ(tokens->size(), 3u);
  EXPECT_EQ(std::string((*tokens)[0].begin(), (*tokens)[0].end()), "<graph");
  EXPECT_EQ(std::string((*tokens)[1].begin(), (*tokens)[1].end()), "edge");
  EXPECT_EQ((*tokens)[2], (Bytes{'a', '"', 'b', '\\', 0x00, 0xff}));

  struct Bad {
    const char* text;
    const char* message;
  };
  // The first case puts the fault after a good line, to show that one bad line fails the whole
  // text and is reported by its number. In the \x4 case only one digit is left before the closing
  // quote.
  for (auto [text, message] : {Bad{"\"ok\"\nno quotes\n", "line 2: expected a quoted token"},
                               Bad{"\"\"\n", "line 1: empty token"}, Bad{"\"a\\q\"", "line 1: bad escape"},
                               Bad{"\"a\\x4\"", "line 1: bad escape"}, Bad{"\"unterminated\n", "line 1: expected"}}) {
    auto r = parse_dictionary(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_NE(r.error().find(message), std::string::npos) << r.error();
  }
}

TEST(FuzzMutator, StaysWithinLengthAndIsRepeatableForASeed) {
  const Bytes seed_input = {'<', 'a', '>', '1', '2', '3', '<', '/', 'a', '>'};
  const Bytes other = {'x', 'y', 'z', 'w', 'v', 'u', 't', 's'};
  // Limits of 1 and 8 are below the 10-byte seed input, so trimming is tested as well as growth;
  // 64 leaves room to grow.
  for (std::size_t max_len : {std::size_t{1}, std::size_t{8}, std::size_t{64}}) {
    Mutator m(42);
    m.add_token({'<', 'g', 'r', 'a', 'p', 'h', '>'});
    Bytes data = seed_input;
    bool changed = false;
    for (int i = 0; i < 2000; ++i) {
      m.mutate(data, max_len, other);
      ASSERT_LE(data.size(), max_len);
      changed = changed || data != seed_input;
      // The last round may have erased everything; a single byte lets the next call begin with an
      // ordinary edit.
      if (data.empty()) data = {'q'};
    }
    EXPECT_TRUE(changed);
  }
  // A new Mutator per call starts from the same state, so equal seeds must replay the same 50
  // edits.
  const auto run = [&](std::uint64_t seed) {
    Mutator m(seed);
    Bytes data = seed_input;
    for (int i = 0; i < 50; ++i) m.mutate(data, 256, other);
    return data;
  };
  EXPECT_EQ(run(9), run(9));
  EXPECT_NE(run(9), run(10));
}

TEST(FuzzMutator, TokensAndSplicesReachTheInput) {
  const auto contains = [](Bytes const& hay, std::string const& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
  };
  Mutator m(3);
  m.add_compared(std::vector<std::uint8_t>{'M', 'A', 'G', 'I', 'C'});
  m.add_compared(std::vector<std::uint8_t>{'M', 'A', 'G', 'I', 'C'});  // kept once
  EXPECT_EQ(m.token_count(), 1u);
  const Bytes other = {'S', 'P', 'L', 'I', 'C', 'E', 'D'};
  bool token_seen = false, splice_seen = false;
  for (int i = 0; i < 5000 && !(token_seen && splice_seen); ++i) {
    // Reset on each pass, so the token or the splice has to arrive within a single mutate call.
    Bytes data = {'a', 'b', 'c', 'd'};
    m.mutate(data, 4096, other);
    token_seen = token_seen || contains(data, "MAGIC");
    // Four of the seven possible suffixes, those starting at S, P, L or I, contain ICED.
    splice_seen = splice_seen || contains(data, "ICED");
  }
  EXPECT_TRUE(token_seen);
  EXPECT_TRUE(splice_seen);
  // With no bytes the loop does not run, so the starting value comes back unchanged.
  EXPECT_EQ(input_hash(Bytes{}), 0xcbf29ce484222325ull);
  EXPECT_NE(input_hash(Bytes{'a'}), input_hash(Bytes{'b'}));
}

}  // namespace
}  // namespace orbel::fuzz
