/*
 * Checks how a GPU memory budget is chosen and then applied to a drawing request. A usable setting
 * decides the budget; otherwise the adapter's type, backend and name decide it, partly from the
 * RAM size. The request is then held against the granted buffer and binding limits, which are hard
 * errors, and against the budget, which gives only a warning. The remaining tests cover what feeds
 * those steps: the OpenGL version check, the device type read from driver strings and the caps on
 * adapter limits. Cases are tables of inputs with exact expected values or messages, so rewording
 * a message means changing it here.
 */
#include "gpu/budget.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orbel::gpu {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

// A setting counts in MiB: 3072 x 1,048,576 is 3,221,225,472 bytes. Surrounding whitespace and one
// leading plus are accepted. Zero, signs such as -1, inner spaces, suffixes and values that don't
// fit 64 bits are ignored in favour of the device rule, with no error.
TEST(GpuBudget, SettingParsesTrimmedUnsignedDecimalsAndFallsBackOtherwise) {
  GpuAdapterDescription const cpu{GpuDeviceType::Cpu, "Gl", "llvmpipe"};
  std::uint64_t const ram = 16 * kGiB;
  // A quarter of the 16 GiB given as RAM, so a rejected setting is easy to tell from the accepted
  // 3 GiB.
  GpuMemoryBudget const fallback{4 * kGiB, "software renderer (a quarter of RAM)", true};
  struct Case {
    std::optional<std::string> setting;
    std::optional<std::uint64_t> bytes;  // none: the device-type rule
  };
  Case const cases[] = {
      {"3072", 3221225472ull},
      {" +3072 ", 3221225472ull},
      {"\t3072\n", 3221225472ull},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"3k", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++3", std::nullopt},
      {"3 072", std::nullopt},
      {"18446744073709551616", std::nullopt},  // 2^64
      {std::nullopt, std::nullopt},
  };
  for (auto const& c : cases) {
    // The view points into the case's own string, which outlives the call; an unset case passes no
    // view at all, which differs from passing an empty one.
    std::optional<std::string_view> setting;
    if (c.setting) setting = *c.setting;
    GpuMemoryBudget const b = gpu_memory_budget(cpu, ram, setting);
    std::string const what = c.setting ? "\"" + *c.setting + "\"" : "unset";
    if (c.bytes)
      EXPECT_EQ(b, (GpuMemoryBudget{*c.bytes, "set by ORBEL_GPU_MEMORY_MB", true})) << what;
    else
      EXPECT_EQ(b, fallback) << what;
  }
  // The parser alone takes the full 64-bit range, since the conversion to bytes is not part of it.
  // Leading zeros don't switch to octal: 00012 is 12.
  EXPECT_EQ(parse_gpu_memory_mb("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(parse_gpu_memory_mb("00012"), 12u);
}

// Runs with no setting, so the device rule alone decides. The 60% rule needs both the Metal
// backend and the right adapter name; changing either one falls back to half of RAM. The last
// budget field is true where the figure is derived from RAM and false where a size is merely
// assumed, and assumed sizes ignore RAM.
TEST(GpuBudget, DeviceTypeTableOverRamSizes) {
  struct Case {
    GpuDeviceType type;
    std::string_view backend;
    std::string_view name;
    std::uint64_t ram;
    GpuMemoryBudget expected;
  };
  // Large enough that the RAM shares, 16 and 32 GiB, can't be confused with the fixed 2 and 4 GiB
  // assumptions.
  std::uint64_t const big = 64 * kGiB;
  // In the 17-byte row, 17 / 10 is 1 and 1 x 6 is 6; multiplying first would give 102 / 10 = 10.
  // The same order of operations is used for the 64 GiB row.
  Case const cases[] = {
      {GpuDeviceType::Other, "Gl", "AMD Radeon", big, {2 * kGiB, "unknown GPU type (2 GB assumed)", false}},
      {GpuDeviceType::IntegratedGpu, "Gl", "Intel UHD", big, {32 * kGiB, "shared system memory (half of RAM)", true}},
      {GpuDeviceType::IntegratedGpu, "Metal", "Apple M2", big,
       {big / 10 * 6, "unified memory (60% of RAM)", true}},
      {GpuDeviceType::IntegratedGpu, "Gl", "Apple M2", big, {32 * kGiB, "shared system memory (half of RAM)", true}},
      {GpuDeviceType::IntegratedGpu, "Metal", "Appl", big, {32 * kGiB, "shared system memory (half of RAM)", true}},
      {GpuDeviceType::DiscreteGpu, "Gl", "NVIDIA", big,
       {4 * kGiB, "dedicated memory, size not reported (4 GB assumed)", false}},
      {GpuDeviceType::VirtualGpu, "Gl", "virgl", big,
       {2 * kGiB, "virtual GPU, size not reported (2 GB assumed)", false}},
      {GpuDeviceType::Cpu, "Gl", "llvmpipe", big, {16 * kGiB, "software renderer (a quarter of RAM)", true}},
      // RAM not reported counts as 8 GiB.
      {GpuDeviceType::IntegratedGpu, "Gl", "Intel UHD", 0, {4 * kGiB, "shared system memory (half of RAM)", true}},
      {GpuDeviceType::Cpu, "Gl", "llvmpipe", 0, {2 * kGiB, "software renderer (a quarter of RAM)", true}},
      {GpuDeviceType::DiscreteGpu, "Gl", "NVIDIA", 0,
       {4 * kGiB, "dedicated memory, size not reported (4 GB assumed)", false}},
      // The unified-memory rule floors the tenth before multiplying.
      {GpuDeviceType::IntegratedGpu, "Metal", "Apple", 17, {6, "unified memory (60% of RAM)", true}},
  };
  for (auto const& c : cases)
    EXPECT_EQ(gpu_memory_budget({c.type, c.backend, c.name}, c.ram, std::nullopt), c.expected)
        << device_type_name(c.type) << " " << c.backend << " " << c.name << " " << c.ram;
}

// Below 1 GiB, sizes round up to whole MB, so one byte shows as 1 MB and one byte under 1 GiB as
// 1024 MB. From 1 GiB on, they show GB with one decimal.
TEST(GpuBudget, FormatGpuSize) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  };
  Case const cases[] = {
      {0, "0 MB"},         {1, "1 MB"},           {1048576, "1 MB"},         {1048577, "2 MB"},
      {kGiB - 1, "1024 MB"}, {kGiB, "1.0 GB"},    {6442450944ull, "6.0 GB"}, {kGiB + kGiB / 2, "1.5 GB"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_gpu_size(c.bytes), c.text) << c.bytes;
}

// Builds adapter info with only the values the fit check uses; the other limits keep their
// defaults. The adapter name appears in the expected messages.
GpuInfo info_with(std::uint64_t max_buffer, std::uint64_t max_binding, std::uint64_t budget) {
  GpuInfo info;
  info.adapter_name = "llvmpipe (test)";
  info.granted_limits.max_buffer_size = max_buffer;
  info.granted_limits.max_storage_buffer_binding_size = max_binding;
  info.memory_budget = {budget, "software renderer (a quarter of RAM)", true};
  return info;
}

// The order is buffer, then storage binding, then budget, and a value equal to its limit still
// fits. The hard limits come first, so a request that breaks them is never reported as a mere
// budget warning.
TEST(GpuBudget, FitCheckOrderAndStrictComparisons) {
  // Limits are a 2 GiB buffer, a 128 MiB binding and a 1 GiB budget.
  GpuInfo const info = info_with(8 * kGiB / 4, 128u << 20, kGiB);
  std::uint64_t const buf = info.granted_limits.max_buffer_size;
  std::uint64_t const bind = info.granted_limits.max_storage_buffer_binding_size;
  struct Case {
    GpuFitRequest request;
    BudgetCheck check;
  };
  Case const cases[] = {
      {{kGiB, buf, bind}, BudgetFits{}},                          // all equal: fits
      {{kGiB + 1, buf, bind}, BudgetOverBudget{kGiB + 1, kGiB}},  // one byte over the budget
      {{kGiB, buf, bind + 1}, BudgetTooLarge{"storage binding", bind + 1, bind}},
      {{kGiB, buf + 1, bind}, BudgetTooLarge{"buffer", buf + 1, buf}},
      // Everything over: the buffer is reported first.
      {{10 * kGiB, buf + 1, bind + 1}, BudgetTooLarge{"buffer", buf + 1, buf}},
      {{10 * kGiB, buf, bind + 1}, BudgetTooLarge{"storage binding", bind + 1, bind}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(budget_check(c.request, info.granted_limits, info.memory_budget), c.check)
        << budget_check_text(c.check);
  }

  // The result has two layers: an error when a hard limit is exceeded, otherwise an optional
  // warning text. An empty optional means the request fits.
  auto fits = check_gpu_fit(info, "Drawing this graph", {kGiB, buf, bind});
  ASSERT_TRUE(fits.has_value());
  EXPECT_FALSE(fits->has_value());

  // One byte too many is enough for the warning, but both sizes print as 1.0 GB because the text
  // keeps one decimal.
  auto warned = check_gpu_fit(info, "Drawing this graph", {kGiB + 1, buf, bind});
  ASSERT_TRUE(warned.has_value());
  EXPECT_EQ(warned->value_or(""),
            "Drawing this graph needs about 1.0 GB of GPU memory; this GPU (llvmpipe (test)) has about 1.0 GB "
            "(software renderer (a quarter of RAM)). It may be slow or fail with an out-of-memory error.");

  auto too_big = check_gpu_fit(info, "Drawing this graph", {10 * kGiB, buf + 1, bind + 1});
  ASSERT_FALSE(too_big.has_value());
  EXPECT_TRUE(too_big.error().is(core::CoreError::Kind::LimitExceeded));
  EXPECT_EQ(too_big.error().text(),
            "Drawing this graph needs a GPU buffer of 2.0 GB, more than this GPU (llvmpipe (test)) allows (2.0 GB)");

  // Zero memory and a 16-byte buffer leave the binding as the only limit exceeded. One byte over
  // 128 MiB rounds up to 129 MB in the message.
  auto binding = check_gpu_fit(info, "Drawing this graph", {0, 16, bind + 1});
  ASSERT_FALSE(binding.has_value());
  EXPECT_EQ(binding.error().text(),
            "Drawing this graph needs a GPU storage binding of 129 MB, more than this GPU (llvmpipe (test)) allows "
            "(128 MB)");
}

TEST(GpuBudget, BudgetCheckText) {
  EXPECT_EQ(budget_check_text(BudgetFits{}), "Fits");
  EXPECT_EQ(budget_check_text(BudgetOverBudget{5, 4}), "OverBudget { need: 5, budget: 4 }");
  EXPECT_EQ(budget_check_text(BudgetTooLarge{"buffer", 9, 8}), "TooLarge { what: \"buffer\", bytes: 9, limit: 8 }");
}

// The version and the core profile are checked before the storage blocks: the 3.3 and 4.2 cases
// offer no blocks, yet the message names the version. Without a core profile, 4.5 is refused
// although it is new enough, and the text drops the word core. Exactly 8 blocks are accepted.
TEST(GpuCapabilities, RequiresGl43CoreAndEightVertexStorageBlocks) {
  struct Case {
    GlCapabilities caps;
    std::optional<std::string_view> error;  // none: accepted
  };
  Case const cases[] = {
      {{4, 3, true, 16}, std::nullopt},
      {{4, 6, true, 8}, std::nullopt},
      {{3, 3, true, 0},
       "no GPU adapter: OpenGL 4.3 core profile with compute shaders is required, the driver offers 3.3 core"},
      {{4, 2, true, 0},
       "no GPU adapter: OpenGL 4.3 core profile with compute shaders is required, the driver offers 4.2 core"},
      {{4, 5, false, 16},
       "no GPU adapter: OpenGL 4.3 core profile with compute shaders is required, the driver offers 4.5"},
      {{4, 3, true, 4}, "no GPU adapter: 8 vertex-stage storage blocks are required, the driver offers 4"},
  };
  for (auto const& c : cases) {
    auto r = check_gl_capabilities(c.caps);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << c.caps.major << "." << c.caps.minor;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << *c.error;
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Unsupported));
    EXPECT_EQ(r.error().text(), *c.error);
  }
}

// OpenGL reports no device type, so it is inferred from the strings. Software renderers are found
// by the renderer text, whatever the vendor. One hardware row mentions LLVM in its renderer text
// and must not count as software. Strings that don't settle the type give Other, which the budget
// rule treats as 2 GB.
TEST(GpuInfoFromGl, DeviceTypeFromRendererAndVendor) {
  struct Case {
    std::string_view renderer;
    std::string_view vendor;
    GpuDeviceType type;
  };
  Case const cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", GpuDeviceType::Cpu},
      {"softpipe", "Mesa/X.org", GpuDeviceType::Cpu},
      {"swrast", "Mesa", GpuDeviceType::Cpu},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", GpuDeviceType::IntegratedGpu},
      {"NVIDIA GeForce RTX 3080/PCIe/SSE2", "NVIDIA Corporation", GpuDeviceType::DiscreteGpu},
      {"AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49)", "AMD", GpuDeviceType::Other},
      {"AMD Radeon Graphics (radeonsi, renoir)", "AMD", GpuDeviceType::Other},
      {"virgl", "Mesa/X.org", GpuDeviceType::Other},
  };
  for (auto const& c : cases) EXPECT_EQ(device_type_from_gl(c.renderer, c.vendor), c.type) << c.renderer;
}

// Each capped limit becomes the smaller of the adapter's value and a fixed ceiling: a 1 TiB buffer
// limit comes down to 2 GiB, a 4 GiB binding to 1 GiB. The offset alignment is a minimum the
// adapter demands, so it passes through unchanged.
TEST(GpuInfoFromGl, GrantedLimitsCapLargeAdapters) {
  GpuLimitsSummary big;
  big.max_buffer_size = 1ull << 40;
  big.max_storage_buffer_binding_size = 4 * kGiB;
  big.max_storage_buffers_per_shader_stage = 96;
  big.max_compute_workgroups_per_dimension = 1u << 31;
  big.max_compute_invocations_per_workgroup = 1024;
  big.max_compute_workgroup_storage_size = 49152;
  big.max_texture_dimension_2d = 32768;
  big.min_storage_buffer_offset_alignment = 16;
  big.max_bind_groups = 4;
  big.max_compute_workgroup_size_x = 1024;
  GpuLimitsSummary const g = granted_limits(big);
  EXPECT_EQ(g.max_buffer_size, 1ull << 31);
  EXPECT_EQ(g.max_storage_buffer_binding_size, kGiB);
  EXPECT_EQ(g.max_storage_buffers_per_shader_stage, 16u);
  EXPECT_EQ(g.max_compute_workgroups_per_dimension, 1u << 31);  // not capped
  EXPECT_EQ(g.max_compute_invocations_per_workgroup, 256u);
  EXPECT_EQ(g.max_compute_workgroup_storage_size, 32768u);
  EXPECT_EQ(g.max_texture_dimension_2d, 16384u);
  EXPECT_EQ(g.min_storage_buffer_offset_alignment, 16u);
  EXPECT_EQ(g.max_compute_workgroup_size_x, 256u);

  // Values already below their ceilings must come back as they are. Raising them to the ceiling
  // would promise more than the adapter offers.
  GpuLimitsSummary small = big;
  small.max_storage_buffer_binding_size = 128u << 20;
  small.max_compute_invocations_per_workgroup = 128;
  EXPECT_EQ(granted_limits(small).max_storage_buffer_binding_size, 128u << 20);
  EXPECT_EQ(granted_limits(small).max_compute_invocations_per_workgroup, 128u);
}

}  // namespace
}  // namespace orbel::gpu
