#pragma once
// A fixed-length set of bits packed into 64-bit words: node sets and edge
// masks sized to a dataset's node or edge count.
//
// Invariant: words.size() == ceil(len / 64) and the bits of the last word at
// positions len % 64 and above are zero, so whole-word counting, comparing and
// iterating never see stray members.

#include <cstdint>
#include <vector>

namespace orbel::analysis {

struct BitSet {
  std::vector<std::uint64_t> words;  // bit i is bit (i % 64) of words[i / 64]
  std::uint64_t len = 0;

  bool operator==(BitSet const&) const = default;
};

// ceil(len / 64) zero words.
BitSet bitset_with_len(std::uint64_t len);

// i must be below len (a caller error otherwise; checked by assertion only,
// these are the hot reads of every masked walk).
inline bool bitset_contains(BitSet const& set, std::uint64_t i) {
  return (set.words[i >> 6] >> (i & 63)) & 1u;
}
inline void bitset_insert(BitSet& set, std::uint64_t i) { set.words[i >> 6] |= std::uint64_t{1} << (i & 63); }

// Number of members; parallel over pieces of the word list.
std::uint64_t bitset_count(BitSet const& set);

// Word-wise combinations into a fresh set. Both operands must have the same
// length; combining sets of different lengths is a programming error and
// stops the program with "bit sets of different length".
BitSet bitset_union(BitSet const& a, BitSet const& b);
BitSet bitset_intersection(BitSet const& a, BitSet const& b);
BitSet bitset_difference(BitSet const& a, BitSet const& b);  // a AND NOT b

}  // namespace orbel::analysis
