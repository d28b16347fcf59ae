/*
 * Runs compute work on a live GPU context, from splitting an item count into a workgroup grid to
 * compiling kernels, binding buffers, dispatching and reading back. The counting kernels take the
 * item count and a row stride from a uniform block, flatten their two-dimensional invocation id
 * with that stride and return early past the count. The stride therefore has to be the grid width
 * times the kernel's local size. Oversized or broken kernels and ranges outside a buffer must come
 * back as error values.
 */
#include "gpu/compute.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/program.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

TEST(GpuDispatchDims, FoldsLargeCountsIntoRows) {
  struct Case {
    std::uint64_t count;
    std::uint32_t w;
    std::uint32_t max;
    std::uint32_t gx;
    std::uint32_t gy;
  };
  // The counts sit on the edges of the split. 16776960 is 65535 * 256 and still fits one row; one
  // item more needs 65536 groups, which become 2 rows of 32768. For 65537 items in groups of 64,
  // 1025 groups are needed; at most 256 per row means 5 rows, and 1025 / 5 gives 205 columns. A
  // count of 0 still yields a 1 by 1 grid.
  Case const cases[] = {
      {0, 256, 65535, 1, 1},
      {1, 256, 65535, 1, 1},
      {257, 256, 65535, 2, 1},
      {16776960, 256, 65535, 65535, 1},
      {16776961, 256, 65535, 32768, 2},
      {4294967295ull, 256, 65535, 65281, 257},
      {65537, 64, 256, 205, 5},
  };
  for (auto const& c : cases) {
    auto [gx, gy] = dispatch_dims(c.count, c.w, c.max);
    EXPECT_EQ(gx, c.gx) << c.count;
    EXPECT_EQ(gy, c.gy) << c.count;
    // Widened before multiplying: for the largest count, 65281 * 257 * 256 is 4294967552, which
    // would wrap in 32 bits and look far too small.
    EXPECT_GE(std::uint64_t{gx} * gy * c.w, c.count);
  }
}

// The atomic add records each visit: an index the grid skips stays 0 and one reached twice becomes
// 2, where a plain store of 1 would hide the repeat.
constexpr char kCountHits[] = R"(#version 430
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Hits { uint hits[]; };
layout(std140, binding = 0) uniform Params { uint count; uint stride; };
void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * stride;
  if (i >= count) return;
  atomicAdd(hits[i], 1u);
}
)";

// Reads the first kernel's writes: out[i] = hits[i] + 2 i.
constexpr char kUseHits[] = R"(#version 430
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Hits { uint hits[]; };
layout(std430, binding = 1) writeonly buffer Out { uint result[]; };
layout(std140, binding = 0) uniform Params { uint count; uint stride; };
void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * stride;
  if (i >= count) return;
  result[i] = hits[i] + 2u * i;
}
)";

TEST(GpuCompute, GridDispatchWritesEachIndexOnceAndTheNextDispatchSeesIt) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto count_hits = create_compute_kernel(tc, "count_hits", kCountHits);
  ASSERT_TRUE(count_hits.has_value()) << count_hits.error().display();
  auto use_hits = create_compute_kernel(tc, "use_hits", kUseHits);
  ASSERT_TRUE(use_hits.has_value()) << use_hits.error().display();
  EXPECT_EQ(count_hits->workgroup_size(), (std::array<std::uint32_t, 3>{64, 1, 1}));

  // 65537 is 1024 * 64 + 1, so the last item needs a 1025th group in which a single invocation has
  // work. With the limit of 256 the grid is 205 by 5, or 65600 invocations, and the last 63 return
  // early.
  std::uint32_t const n = 65537;
  // With the device's own limit and with a small one that forces rows.
  std::uint32_t const maxima[] = {tc.info().granted_limits.max_compute_workgroups_per_dimension, 256};
  for (std::uint32_t max : maxima) {
    auto [gx, gy] = dispatch_dims(n, 64, max);
    auto hits = Buffer::create_zeroed(tc, BufferUsage::Storage, std::uint64_t{n} * 4, "hits");
    auto out = Buffer::create_zeroed(tc, BufferUsage::Storage, std::uint64_t{n} * 4, "out");
    ASSERT_TRUE(hits.has_value() && out.has_value());
    // The kernels read the first two words, count and stride; the zeros pad the uniform block to
    // 16 bytes. The stride counts invocations, not groups: 205 groups of 64 give 13120.
    std::uint32_t const params[4] = {n, gx * 64, 0, 0};
    auto uniform = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Uniform, params, "params");
    ASSERT_TRUE(uniform.has_value());

    BindingSet first;
    first.storage(0, *hits).uniform(0, *uniform);
    ASSERT_TRUE(dispatch(tc, *count_hits, first, gx, gy).has_value());
    BindingSet second;
    second.storage(0, *hits).storage(1, *out).uniform(0, *uniform);
    // The test issues no barrier or submit between the two dispatches, so the first one's writes
    // have to become visible through dispatch alone.
    ASSERT_TRUE(dispatch(tc, *use_hits, second, gx, gy).has_value());

    auto h = read_back_as<std::uint32_t>(tc, *hits, n);
    auto o = read_back_as<std::uint32_t>(tc, *out, n);
    ASSERT_TRUE(h.has_value() && o.has_value());
    std::uint32_t wrong_hits = 0;
    std::uint32_t wrong_out = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      wrong_hits += (*h)[i] != 1u;
      // Had the second kernel read the zeroed buffer instead of the first kernel's output, each
      // value would be 2 i, one too small.
      wrong_out += (*o)[i] != 1u + 2u * i;
    }
    EXPECT_EQ(wrong_hits, 0u) << "grid " << gx << "x" << gy;
    EXPECT_EQ(wrong_out, 0u) << "grid " << gx << "x" << gy;
  }
}

// Adding instead of storing exposes a repeated visit: index 5 would hold 30 instead of 15. This
// needs a buffer whose items start at zero.
constexpr char kTimesThree[] = R"(#version 430
layout(local_size_x = 256) in;
layout(std430, binding = 0) buffer Out { uint result[]; };
layout(std140, binding = 0) uniform Params { uint count; uint stride; };
void main() {
  uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * stride;
  if (i >= count) return;
  result[i] += 3u * i;
}
)";

TEST(GpuCompute, ATwoDimensionalGridCoversTheCountExactly) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto kernel = create_compute_kernel(tc, "times_three", kTimesThree);
  ASSERT_TRUE(kernel.has_value()) << kernel.error().display();
  // A million items with at most 100 workgroups per dimension: 3907 groups
  // in 40 rows of 98, so the grid holds more invocations than items.
  std::uint32_t const count = 1000000;
  auto [gx, gy] = dispatch_dims(count, 256, 100);
  ASSERT_EQ(gy, 40u);
  // 98 * 40 * 256 is 1003520, so 3520 invocations lie past the count and must return without
  // writing.
  ASSERT_GT(std::uint64_t{gx} * gy * 256, count);
  // A guard of 1024 words past the count must stay as it was.
  std::vector<std::uint32_t> start(count + 1024, 0);
  // The first 1024 surplus invocations would add to these words if the kernel's count check let
  // them through.
  for (std::size_t i = count; i < start.size(); ++i) start[i] = 0xA5A5A5A5u;
  auto out = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, start, "out");
  std::uint32_t const params[4] = {count, gx * 256, 0, 0};
  auto uniform = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Uniform, params, "params");
  ASSERT_TRUE(out.has_value() && uniform.has_value());
  BindingSet set;
  set.storage(0, *out).uniform(0, *uniform);
  ASSERT_TRUE(dispatch(tc, *kernel, set, gx, gy).has_value());
  submit_commands(tc);
  auto got = read_back_as<std::uint32_t>(tc, *out, start.size());
  ASSERT_TRUE(got.has_value()) << got.error().display();
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < start.size(); ++i) wrong += (*got)[i] != (i < count ? 3u * i : 0xA5A5A5A5u);
  EXPECT_EQ(wrong, 0u);

  // Pairs come back in buffer order.
  std::vector<std::array<float, 2>> const pairs = {{1.5f, -2.0f}, {3.25f, 4.0f}, {-0.0f, 1e30f}};
  auto pair_buffer = Buffer::create_from<std::array<float, 2>>(tc, BufferUsage::Storage, pairs, "pairs");
  ASSERT_TRUE(pair_buffer.has_value());
  EXPECT_EQ(pair_buffer->size(), 24u);
  auto back = read_back_as<std::array<float, 2>>(tc, *pair_buffer, pairs.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, pairs);
}

TEST(GpuCompute, RefusesWhatExceedsTheGrantedLimits) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  constexpr char kWide[] = R"(#version 430
layout(local_size_x = 512) in;
void main() {}
)";
  auto wide = create_compute_kernel(tc, "wide", kWide);
  // Drivers take 512 (GL requires 1024 invocations), the granted limit does
  // not.
  ASSERT_FALSE(wide.has_value());
  EXPECT_TRUE(wide.error().is(core::CoreError::Kind::LimitExceeded)) << wide.error().display();
  EXPECT_EQ(wide.error().text(),
            "compute kernel \"wide\" declares a workgroup of 512x1x1; this GPU allows 256 invocations and an x size "
            "of 256");

  constexpr char kBroken[] = "#version 430\nlayout(local_size_x = 64) in;\nvoid main() { undefined_call(); }\n";
  auto broken = create_compute_kernel(tc, "broken", kBroken);
  ASSERT_FALSE(broken.has_value());
  // Only the prefix is compared, since the wording of a compile log differs between drivers.
  EXPECT_TRUE(broken.error().text().starts_with("GPU kernel `broken` did not compile: "))
      << broken.error().text();

  auto kernel = create_compute_kernel(tc, "count_hits", kCountHits);
  ASSERT_TRUE(kernel.has_value());
  auto hits = Buffer::create_zeroed(tc, BufferUsage::Storage, 64, "hits");
  ASSERT_TRUE(hits.has_value());
  std::uint32_t const max = tc.info().granted_limits.max_compute_workgroups_per_dimension;
  BindingSet set;
  set.storage(0, *hits);
  // One group over the limit in x with y at 1, so x alone has to cause the refusal.
  auto too_many = dispatch(tc, *kernel, set, max + 1u, 1);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_TRUE(too_many.error().is(core::CoreError::Kind::LimitExceeded));

  // A GL error while dispatching fails the dispatch instead of passing
  // silently: a kernel emptied by a move leaves no compute program current.
  {
    auto doomed = create_compute_kernel(tc, "doomed", kCountHits);
    ASSERT_TRUE(doomed.has_value());
    // The move takes the name along with the program, which is why the message below shows an
    // empty kernel name.
    ComputeKernel const kept = std::move(*doomed);
    // The sink may already have counted errors, so the check is relative to this point.
    std::uint64_t const before = tc.sink().error_count();
    BindingSet one;
    one.storage(0, *hits);
    auto r = dispatch(tc, *doomed, one, 1, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(tc.sink().error_count(), before + 1);
    EXPECT_TRUE(r.error().text().starts_with("compute kernel \"\" failed with 1 GPU error: GL_INVALID_OPERATION"))
        << r.error().text();
    EXPECT_TRUE(dispatch(tc, kept, one, 1, 1).has_value());
  }

  // A storage binding past the buffer's end, and one at an offset the device
  // cannot bind.
  BindingSet outside;
  // The buffer has 64 bytes and the range asks for 65 from offset 0.
  outside.storage(0, *hits, 0, 65);
  EXPECT_FALSE(dispatch(tc, *kernel, outside, 1, 1).has_value());
  // With an alignment of 1 the offset 1 would be valid, so this runs only where the device demands
  // more. The 16 bytes from offset 1 lie inside the buffer, which leaves the offset as the only
  // reason to refuse.
  if (tc.info().granted_limits.min_storage_buffer_offset_alignment > 1) {
    BindingSet misaligned;
    misaligned.storage(0, *hits, 1, 16);
    EXPECT_FALSE(dispatch(tc, *kernel, misaligned, 1, 1).has_value());
  }
}

TEST(GpuBuffers, CreateGrowWriteCopyAndReadBack) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto empty = Buffer::create(tc, BufferUsage::Storage, {}, "empty");
  ASSERT_TRUE(empty.has_value());
  // An empty request still yields a buffer of 16 zero bytes, so there is something to bind.
  EXPECT_EQ(empty->size(), 16u);
  auto zeros = read_back(tc, *empty, 16);
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(*zeros, std::vector<std::byte>(16, std::byte{0}));

  std::vector<std::uint32_t> const start = {1, 2, 3};
  auto b = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, start, "grown");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->size(), 12u);
  ASSERT_TRUE(b->grow(tc, 24).has_value());
  EXPECT_EQ(b->size(), 24u);
  std::uint32_t const patch[] = {40, 50};
  // Offset 16 is word 4. Word 3 stays unwritten, to show that growing keeps the first 12 bytes and
  // fills the new part with zeros.
  ASSERT_TRUE(b->write(tc, 16, std::as_bytes(std::span(patch))).has_value());
  auto values = read_back_as<std::uint32_t>(tc, *b, 6);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (std::vector<std::uint32_t>{1, 2, 3, 0, 40, 50}));

  auto dst = Buffer::create_zeroed(tc, BufferUsage::Storage, 8, "copy");
  ASSERT_TRUE(dst.has_value());
  ASSERT_TRUE(copy_buffer(tc, *b, 16, *dst, 0, 8).has_value());
  auto copied = read_back_as<std::uint32_t>(tc, *dst, 2);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, (std::vector<std::uint32_t>{40, 50}));
  EXPECT_TRUE(read_back_as<std::uint32_t>(tc, *dst, 0)->empty());

  // Ranges outside a buffer are refused before GL sees them.
  std::uint64_t const errors_before = tc.sink().error_count();
  // The patch is 8 bytes, and 20 + 8 runs past the 24 bytes here and in the copy source below. For
  // the 8-byte destination, 4 + 8 is too far and a read of 9 is one byte too long.
  EXPECT_FALSE(b->write(tc, 20, std::as_bytes(std::span(patch))).has_value());
  EXPECT_FALSE(copy_buffer(tc, *b, 20, *dst, 0, 8).has_value());
  EXPECT_FALSE(copy_buffer(tc, *b, 0, *dst, 4, 8).has_value());
  EXPECT_FALSE(read_back(tc, *dst, 9).has_value());
  EXPECT_EQ(tc.sink().error_count(), errors_before);

  // One byte above 2^31, the largest buffer size that the granted limits allow.
  auto huge = Buffer::create_zeroed(tc, BufferUsage::Storage, (1ull << 31) + 1, "huge");
  ASSERT_FALSE(huge.has_value());
  EXPECT_TRUE(huge.error().is(core::CoreError::Kind::LimitExceeded));
}

}  // namespace
}  // namespace orbel::gpu
