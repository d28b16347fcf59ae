/*
 * Runs the GPU prefix sum and radix sort and compares them with std::exclusive_scan,
 * std::stable_sort and std::sort. Work is first encoded, then handed over by submit_commands, and
 * only then read back; the scratch arena stays in scope throughout. Dispatch counts check how deep
 * the scan recursed, and a lowered workgroup limit forces folded grids. The refusal tests stop at
 * encoding and compare the error text.
 */
#include "gpu/scan_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gpu/buffer.hpp"
#include "gpu/compute.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Bits in `mask` are random and bits in `set` are forced to 1, so mask 0 makes all keys equal. The
// value is the input index, which makes any reordering of equal keys visible.
Pairs random_pairs(std::size_t n, std::uint32_t mask, std::uint32_t set, std::mt19937& rng) {
  Pairs out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = {(static_cast<std::uint32_t>(rng()) & mask) | set, static_cast<std::uint32_t>(i)};
  return out;
}

TEST(GpuPrefixSum, MatchesTheExclusiveScanAcrossRecursionLevels) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  // 256: one block, no block sums to add back; 257: element 256 receives
  // the first block's total; 65,537: the block totals are scanned in turn.
  struct Case {
    std::uint64_t n;
    std::uint32_t max_value;
  };
  // With a million values up to 3000 the sum stays at or below 3e9, which fits 32 unsigned bits
  // but would overflow a signed integer.
  Case const cases[] = {{1, 100}, {255, 1}, {256, 100}, {257, 100}, {65537, 100}, {1000000, 3000}};
  std::mt19937 rng(7);
  for (auto const& c : cases) {
    std::uniform_int_distribution<std::uint32_t> value(0, c.max_value);
    // Eight words past n must stay untouched.
    std::vector<std::uint32_t> data(c.n + 8);
    // The extra words are random too, so a stray write is unlikely to go unnoticed.
    for (auto& v : data) v = value(rng);
    auto buf = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, data, "scan data");
    ASSERT_TRUE(buf.has_value());
    ScratchArena arena;
    solver->reset_counts();
    ASSERT_TRUE(encode_exclusive_scan(*solver, *buf, c.n, arena).has_value()) << c.n;
    submit_commands(tc);
    auto got = read_back_as<std::uint32_t>(tc, *buf, data.size());
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // Starting from a copy of the input leaves the eight words past n as the values expected
    // there.
    std::vector<std::uint32_t> want(data);
    std::exclusive_scan(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.n), want.begin(), 0u);
    auto const diff = std::mismatch(got->begin(), got->end(), want.begin());
    // The message is evaluated only on failure, when diff.first points at a real element; at the
    // end of the range it could not be dereferenced.
    EXPECT_TRUE(diff.first == got->end()) << "n = " << c.n << ": first difference at "
                                          << (diff.first - got->begin()) << ", " << *diff.first << " for "
                                          << *diff.second;
    // One "scan_local" per recursion level, one "scan_add" per level above the last.
    std::uint64_t levels = 1;
    // Each level reduces the count to its number of blocks, rounded up. 65537 becomes 257 and then
    // 2, so there are three levels and 2 * 3 - 1 = 5 dispatches; 256 needs a single one.
    for (std::uint64_t m = c.n; m > 256; m = (m + 255) / 256) ++levels;
    EXPECT_EQ(solver->counts().dispatches, 2 * levels - 1) << "n = " << c.n;
  }
}

// Three workgroups per grid dimension at most: blocks are folded into rows,
// and kernels must find their block from both grid coordinates.
TEST(GpuScanSort, FoldedGridsGiveTheSameResults) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  ComputeLimits limits = granted_compute_limits(tc);
  // 2000 elements make 8 scan blocks of 256, which do not fit one row of three groups.
  limits.max_groups = 3;
  auto solver = GpuBarnesHutSolver::create(tc, 1, limits);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::mt19937 rng(5);
  std::uint64_t const n = 2000;
  std::vector<std::uint32_t> data(n);
  for (auto& v : data) v = rng() % 1000;
  auto buf = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, data, "scan data");
  ASSERT_TRUE(buf.has_value());
  ScratchArena arena;
  ASSERT_TRUE(encode_exclusive_scan(*solver, *buf, n, arena).has_value());

  Pairs const pairs = random_pairs(n, 0xFFFFFFFFu, 0, rng);
  // The empty spans supply no graph or positions; only the key and value buffers filled below
  // matter to the sort.
  auto made = SolverBuffers::create(tc, n, {}, {}, State{});
  ASSERT_TRUE(made.has_value());
  std::vector<std::uint32_t> keys(n), vals(n);
  for (std::size_t i = 0; i < n; ++i) std::tie(keys[i], vals[i]) = pairs[i];
  ASSERT_TRUE(made->keys[0].write(tc, 0, std::as_bytes(std::span(keys))).has_value());
  ASSERT_TRUE(made->vals[0].write(tc, 0, std::as_bytes(std::span(vals))).has_value());
  // Scan and sort share one arena and one submission, so the scratch space of the first must not
  // disturb the second.
  ASSERT_TRUE(encode_radix_sort(*solver, *made, static_cast<std::uint32_t>(n), arena).has_value());
  submit_commands(tc);

  auto scanned = read_back_as<std::uint32_t>(tc, *buf, n);
  ASSERT_TRUE(scanned.has_value());
  std::vector<std::uint32_t> want(n);
  std::exclusive_scan(data.begin(), data.end(), want.begin(), 0u);
  EXPECT_EQ(*scanned, want);
  auto got_keys = read_back_as<std::uint32_t>(tc, made->keys[0], n);
  ASSERT_TRUE(got_keys.has_value());
  // Only the keys are compared here, so an unstable std::sort is enough for the expected order.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(*got_keys, keys);
}

TEST(GpuPrefixSum, RefusesACountBeyondTheBuffer) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  auto buf = Buffer::create_zeroed(tc, BufferUsage::Storage, 64, "small data");
  ASSERT_TRUE(buf.has_value());
  ScratchArena arena;
  // 64 bytes hold 16 words, so 17 is the smallest count that must be refused.
  auto r = encode_exclusive_scan(*solver, *buf, 17, arena);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "prefix sum of 17 elements over GPU buffer \"small data\" of 64 bytes");
}

TEST(GpuRadixSort, SortsPairsStablyLikeStableSort) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::mt19937 rng(11);
  struct Case {
    std::string what;
    Pairs pairs;
  };
  std::vector<Case> cases;
  // Sizes just around 128 test partly filled blocks. A million keys of 16 random bits repeat about
  // 15 times each, so this case tests stability as well.
  for (std::size_t n : {1, 127, 128, 129, 1000000}) cases.push_back({"random keys", random_pairs(n, 0xFFFFu, 0, rng)});
  // With all keys equal, a stable sort must return the pairs exactly as they came.
  cases.push_back({"all keys equal", random_pairs(3000, 0, 0xABCD1234u, rng)});
  // Every pass sees one digit across the whole block: ranks 1 … 128.
  cases.push_back({"one digit per block", random_pairs(128, 0, 0xFFFFFFFFu, rng)});
  // The lowest four bits are always 15, while the rest vary over three blocks of 128.
  cases.push_back({"low digit shared", random_pairs(384, 0xFFFFFFF0u, 0xFu, rng)});
  cases.push_back({"all 32 bits", random_pairs(5000, 0xFFFFFFFFu, 0, rng)});
  // Few distinct keys among many pairs: stability shows in the values.
  cases.push_back({"few keys", random_pairs(20000, 0x80000003u, 0, rng)});
  // Three free bits allow 8 distinct keys, about 2500 pairs each. The top bit also shows that keys
  // are ordered as unsigned numbers.
  for (auto const& c : cases) {
    std::size_t const n = c.pairs.size();
    auto made = SolverBuffers::create(tc, n, {}, {}, State{});
    ASSERT_TRUE(made.has_value()) << made.error().display();
    std::vector<std::uint32_t> keys(n), vals(n);
    for (std::size_t i = 0; i < n; ++i) std::tie(keys[i], vals[i]) = c.pairs[i];
    ASSERT_TRUE(made->keys[0].write(tc, 0, std::as_bytes(std::span(keys))).has_value());
    ASSERT_TRUE(made->vals[0].write(tc, 0, std::as_bytes(std::span(vals))).has_value());
    ScratchArena arena;
    ASSERT_TRUE(encode_radix_sort(*solver, *made, static_cast<std::uint32_t>(n), arena).has_value());
    submit_commands(tc);
    // The sorted pairs are expected back in side 0, where the input was written.
    auto got_keys = read_back_as<std::uint32_t>(tc, made->keys[0], n);
    auto got_vals = read_back_as<std::uint32_t>(tc, made->vals[0], n);
    ASSERT_TRUE(got_keys.has_value() && got_vals.has_value());
    Pairs want = c.pairs;
    // Compares keys only; including the value would hide whether equal keys kept their input
    // order.
    std::stable_sort(want.begin(), want.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    Pairs got(n);
    for (std::size_t i = 0; i < n; ++i) got[i] = {(*got_keys)[i], (*got_vals)[i]};
    EXPECT_TRUE(got == want) << c.what << ", n = " << n;
  }
}

TEST(GpuRadixSort, RefusesMorePairsThanTheBuffersHold) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  auto made = SolverBuffers::create(tc, 10, {}, {}, State{});
  ASSERT_TRUE(made.has_value());
  ScratchArena arena;
  // One pair more than the 10 nodes the buffers were created for is refused during encoding, so
  // nothing is submitted.
  auto r = encode_radix_sort(*solver, *made, 11, arena);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "radix sort of 11 pairs in GPU buffers for 10 nodes");
}

}  // namespace
}  // namespace orbel::gpu
