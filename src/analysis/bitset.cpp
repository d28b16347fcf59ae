/*
 * Builds, counts and combines bit sets word by word, in parallel over the word list. The three set
 * operations share one routine, which refuses operands of different length, applies the operator
 * to each pair of words and then masks the last word. That mask and the zero words of a new set
 * keep the rule that bits past the length are zero, on which the plain popcount depends.
 */
#include "analysis/bitset.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/pool.hpp"

namespace orbel::analysis {

namespace {

constexpr std::size_t kWordGrain = 4096;

// Rounds up: 64 bits need (64 + 63) / 64 = 1 word, 65 bits need 2, and 0 bits need none.
std::size_t word_count(std::uint64_t len) { return static_cast<std::size_t>((len + 63) / 64); }

// Mismatched lengths mean two sets of different datasets were mixed up inside
// the program; reading past the shorter word list would be worse than stopping.
void require_same_len(BitSet const& a, BitSet const& b) {
  if (a.len != b.len || a.words.size() != b.words.size()) {
    std::fputs("bit sets of different length\n", stderr);
    std::abort();
  }
}

template <class Op>
BitSet combine(BitSet const& a, BitSet const& b, Op op) {
  require_same_len(a, b);
  BitSet out;
  out.len = a.len;
  out.words.resize(a.words.size());
  core::parallel_for(0, out.words.size(), kWordGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) out.words[w] = op(a.words[w], b.words[w]);
  });
  // For 70 bits, 70 % 64 = 6 and the mask 2^6 - 1 = 63 keeps the low six. A multiple of 64 is left
  // out, since its mask would be 0 and wipe a full word.
  if (out.len % 64 != 0 && !out.words.empty()) {
    out.words.back() &= (std::uint64_t{1} << (out.len % 64)) - 1;
  }
  return out;
}

}  // namespace

BitSet bitset_with_len(std::uint64_t len) {
  BitSet set;
  set.len = len;
  set.words.assign(word_count(len), 0);
  return set;
}

std::uint64_t bitset_count(BitSet const& set) {
  std::size_t const n = set.words.size();
  if (n == 0) return 0;
  std::size_t const pieces = std::min<std::size_t>(n, core::thread_count() * 4);
  std::vector<std::uint64_t> partial(pieces, 0);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint64_t c = 0;
    for (std::size_t w = lo; w < hi; ++w) c += static_cast<std::uint64_t>(std::popcount(set.words[w]));
    // Each piece writes its own slot once, so no atomic is needed.
    partial[p] = c;
  });
  std::uint64_t total = 0;
  for (auto c : partial) total += c;
  return total;
}

BitSet bitset_union(BitSet const& a, BitSet const& b) {
  return combine(a, b, [](std::uint64_t x, std::uint64_t y) { return x | y; });
}

BitSet bitset_intersection(BitSet const& a, BitSet const& b) {
  return combine(a, b, [](std::uint64_t x, std::uint64_t y) { return x & y; });
}

BitSet bitset_difference(BitSet const& a, BitSet const& b) {
  return combine(a, b, [](std::uint64_t x, std::uint64_t y) { return x & ~y; });
}

}  // namespace orbel::analysis
