/*
 * Checks set operations on bits packed into 64-bit words, where the length fixes the number of
 * words and the bits allowed in the last one. Sets are built by insertion or by writing words
 * directly, then combined, counted and compared whole.
 */
#include "analysis/bitset.hpp"

#include <gtest/gtest.h>

#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

BitSet with_members(std::uint64_t len, std::initializer_list<std::uint64_t> members) {
  BitSet s = bitset_with_len(len);
  for (auto i : members) bitset_insert(s, i);
  return s;
}

TEST(BitSet, LengthDecidesWordsAndEmptySetsCombine) {
  for (auto [len, words] : {std::pair<std::uint64_t, std::size_t>{0, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}}) {
    BitSet s = bitset_with_len(len);
    EXPECT_EQ(s.words.size(), words) << len;
    EXPECT_EQ(bitset_count(s), 0u) << len;
  }
  BitSet empty = bitset_with_len(0);
  BitSet u = bitset_union(empty, empty);
  EXPECT_EQ(u.len, 0u);
  EXPECT_TRUE(u.words.empty());
}

TEST(BitSet, CombinationsKeepTheMembersTheyShould) {
  // Length 130 needs three words, and members 63, 64 and 129 sit on both sides of the word
  // borders.
  BitSet a = with_members(130, {0, 5, 64, 129});
  BitSet b = with_members(130, {5, 63, 129});
  EXPECT_EQ(bitset_union(a, b), with_members(130, {0, 5, 63, 64, 129}));
  EXPECT_EQ(bitset_intersection(a, b), with_members(130, {5, 129}));
  EXPECT_EQ(bitset_difference(a, b), with_members(130, {0, 64}));
  EXPECT_EQ(bitset_difference(b, a), with_members(130, {63}));  // not symmetric
  EXPECT_TRUE(bitset_contains(a, 129));
  EXPECT_FALSE(bitset_contains(a, 128));
}

TEST(BitSet, ResultsClearBitsPastTheLength) {
  // Operands with stray high bits (as a caller writing words directly could
  // leave) still give results whose last word holds only len % 64 bits.
  BitSet a = bitset_with_len(65);
  BitSet b = bitset_with_len(65);
  // Length 65 leaves one valid bit in word 1. The difference there is ~0b110, which still has bit
  // 0 set, so masking leaves 1; the intersection 0b110 masks to 0.
  a.words[1] = ~std::uint64_t{0};
  b.words[1] = 0b110;
  EXPECT_EQ(bitset_union(a, b).words[1], 1u);
  EXPECT_EQ(bitset_intersection(a, b).words[1], 0u);
  EXPECT_EQ(bitset_difference(a, b).words[1], 1u);
}

TEST(BitSet, CountIsTheSameForAnyThreadCount) {
  // Gives 20,001 words, the last holding 17 bits, and 426,673 members at every third position.
  std::uint64_t const len = 64 * 20'000 + 17;
  BitSet s = bitset_with_len(len);
  std::uint64_t expected = 0;
  for (std::uint64_t i = 0; i < len; i += 3) {
    bitset_insert(s, i);
    ++expected;
  }
  EXPECT_EQ(core::PrivatePool(1).run([&] { return bitset_count(s); }), expected);
  EXPECT_EQ(core::PrivatePool(4).run([&] { return bitset_count(s); }), expected);
}

TEST(BitSetDeathTest, DifferentLengthsStopTheProgram) {
  BitSet a = bitset_with_len(10);
  // Lengths 10 and 11 both take one word, so comparing word counts would not tell these sets
  // apart.
  BitSet b = bitset_with_len(11);
  EXPECT_DEATH(bitset_union(a, b), "bit sets of different length");
}

}  // namespace
}  // namespace orbel::analysis
