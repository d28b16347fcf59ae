// The GPU capability report: key orders of its two forms as Python's JSON
// reader sees them, its content for a constructed record and for the
// llvmpipe context, the memory setting, and the adapter name against
// glxinfo's renderer string for the same Mesa driver.

#include "gpu/gpu_report.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json/writer.hpp"
#include "gpu_support.hpp"
#include "peer_script.hpp"
#include "scoped_env.hpp"
#include "spawn_program.hpp"

namespace orbel::gpu {
namespace {

// Writes the report key by key, so its keys keep the order of the calls. A failed finish is noted
// with EXPECT and gives an empty string, because ASSERT cannot be used in a function that returns
// a value.
std::string streamed(GpuInfo const& info) {
  json::Writer w(json::Layout::Pretty);
  gpu_report_to_json(w, info);
  auto text = w.finish();
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

// Goes through a value tree instead of the stream. The content is the same, but the keys come out
// sorted by name.
std::string value_text(GpuInfo const& info) {
  json::Writer w(json::Layout::Pretty);
  w.value(gpu_report_to_value(info));
  auto text = w.finish();
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string();
}

// A record independent of the machine. The quotes in the name test escaping, and the empty driver
// must still be written as an empty string.
GpuInfo constructed() {
  GpuInfo info;
  info.adapter_name = "Test \"adapter\"";
  info.backend = "Gl";
  info.device_type = GpuDeviceType::DiscreteGpu;
  info.driver = "";
  info.driver_info = "4.6";
  info.adapter_limits = {1ull << 32, 1ull << 31, 32, 65535, 1024, 49152, 32768, 256, 4, 1024};
  // Derived from the adapter's limits rather than typed in, so the cap is tested too: the binding
  // size of 2^31 bytes comes out as 2^30.
  info.granted_limits = granted_limits(info.adapter_limits);
  info.memory_budget = {4294967296ull, "dedicated memory, size not reported (4 GB assumed)", false};
  return info;
}

// Lets Python parse the text and returns one line of comma-joined keys for each object. If the
// script fails, the failure is noted and the list is empty, so the caller's comparison fails as
// well.
std::vector<std::string> key_orders(std::string const& json_text) {
  auto out = test::run_peer(test::kPython, "gpu", "json_key_order.py", json_text);
  EXPECT_TRUE(out.has_value()) << "json_key_order.py refused:\n" << json_text;
  std::vector<std::string> lines;
  std::istringstream in(out.value_or(""));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(GpuReport, KeyOrdersOfBothFormsPeerPython) {
  if (auto missing = test::python_module_missing("json"); !missing.empty()) GTEST_SKIP() << missing;
  GpuInfo const info = constructed();
  std::string const limits =
      "max_buffer_size,max_storage_buffer_binding_size,max_storage_buffers_per_shader_stage,"
      "max_compute_workgroups_per_dimension,max_compute_invocations_per_workgroup,"
      "max_compute_workgroup_storage_size,max_texture_dimension_2d,min_storage_buffer_offset_alignment,"
      "max_bind_groups";
  // Innermost objects first, in document order.
  EXPECT_EQ(key_orders(streamed(info)),
            (std::vector<std::string>{limits, limits, "bytes,basis,known",
                                      "adapter_name,backend,device_type,driver,driver_info,adapter_limits,"
                                      "granted_limits,timestamp_query,subgroups,features,memory_budget"}));
  // The same nine limits as above in alphabetical order, which puts max_bind_groups first instead
  // of last.
  std::string const sorted_limits =
      "max_bind_groups,max_buffer_size,max_compute_invocations_per_workgroup,max_compute_workgroup_storage_size,"
      "max_compute_workgroups_per_dimension,max_storage_buffer_binding_size,max_storage_buffers_per_shader_stage,"
      "max_texture_dimension_2d,min_storage_buffer_offset_alignment";
  EXPECT_EQ(key_orders(value_text(info)),
            (std::vector<std::string>{sorted_limits, sorted_limits, "basis,bytes,known",
                                      "adapter_limits,adapter_name,backend,device_type,driver,driver_info,features,"
                                      "granted_limits,memory_budget,subgroups,timestamp_query"}));
}

TEST(GpuReport, ConstructedRecordWithoutFeatures) {
  std::string const text = streamed(constructed());
  EXPECT_EQ(text.substr(0, 2), "{\n");
  // The text ends with the closing brace; the writer adds no newline after it.
  EXPECT_EQ(text.back(), '}');
  // The indent and the comma are part of each line, so nesting and position are checked too: four
  // spaces mark a nested object, and "known" has no comma because it is the last key there.
  struct Case {
    char const* line;
  } const cases[] = {
      {"  \"adapter_name\": \"Test \\\"adapter\\\"\",\n"},
      {"  \"device_type\": \"DiscreteGpu\",\n"},
      {"  \"driver\": \"\",\n"},
      {"  \"timestamp_query\": false,\n"},
      {"  \"subgroups\": false,\n"},
      {"  \"features\": [],\n"},
      {"    \"bytes\": 4294967296,\n"},
      {"    \"known\": false\n"},
      // The granted limits are the capped ones.
      {"    \"max_storage_buffer_binding_size\": 1073741824,\n"},
  };
  for (auto const& c : cases) EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "\nin:\n" << text;
  // The workgroup x size is the layer's own and not part of the report.
  EXPECT_EQ(text.find("max_compute_workgroup_size_x"), std::string::npos);
  EXPECT_EQ(value_text(constructed()).find("max_compute_workgroup_size_x"), std::string::npos);
}

TEST(GpuReport, TheHeadlessContextDescribesItsAdapter) {
  GpuContext const* ctx = testing::headless();
  ASSERT_NE(ctx, nullptr);
  GpuInfo const& info = ctx->info();
  // The two flags repeat what the feature list says, so each must be true exactly when its name is
  // listed.
  auto listed = [&](std::string_view f) {
    return std::find(info.features.begin(), info.features.end(), f) != info.features.end();
  };
  EXPECT_EQ(info.timestamp_query, listed("TIMESTAMP_QUERY"));
  EXPECT_EQ(info.subgroups, listed("SUBGROUP"));
  EXPECT_EQ(info.backend, "Gl");
  // These values hold for Mesa's software renderer alone. On other hardware the block is skipped
  // and only the general checks remain.
  if (info.adapter_name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(info.device_type, GpuDeviceType::Cpu);
    EXPECT_EQ(info.memory_budget.basis, "software renderer (a quarter of RAM)");
    EXPECT_TRUE(info.memory_budget.known);
    // 128 MiB.
    EXPECT_EQ(info.granted_limits.max_storage_buffer_binding_size, 134217728u);
  }
  std::string const text = streamed(info);
  // fmt prints a bool as true or false, which is also how JSON spells it.
  EXPECT_NE(text.find(fmt::format("\"timestamp_query\": {}", info.timestamp_query)), std::string::npos);
}

TEST(GpuReport, MemorySettingReachesTheReport) {
  char const* const names[] = {"ORBEL_GPU_MEMORY_MB"};
  // The spaces and the plus sign must be accepted around the number. The variable is set before
  // the context is made, because that is when the budget is fixed.
  test::ScopedEnv env(names, {{"ORBEL_GPU_MEMORY_MB", " +3072 "}});
  auto ctx = create_headless_gpu_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
  // 3072 MiB are 3072 · 1,048,576 = 3,221,225,472 bytes. A budget set by hand counts as known.
  EXPECT_EQ(ctx->info().memory_budget, (GpuMemoryBudget{3221225472ull, "set by ORBEL_GPU_MEMORY_MB", true}));
  json::Value const v = gpu_report_to_value(ctx->info());
  EXPECT_EQ(*v.find("memory_budget")->find("bytes")->as_unsigned(), 3221225472ull);
}

TEST(GpuReport, AdapterNameIsGlxinfosRendererStringPeerMesaUtils) {
  if (::access("/usr/bin/glxinfo", X_OK) != 0 || ::access("/usr/bin/xvfb-run", X_OK) != 0)
    GTEST_SKIP() << "glxinfo or xvfb-run is missing (Debian mesa-utils and xvfb, scripts/install-deps.sh)";
  GpuContext const* ctx = testing::headless();
  ASSERT_NE(ctx, nullptr);
  // glxinfo needs an X display, and xvfb-run gives it a virtual one; -a picks a free server
  // number, so a running display does not get in the way. -B asks for the short output.
  auto ran = test::run_program({"/usr/bin/xvfb-run", "-a", "/usr/bin/glxinfo", "-B"});
  ASSERT_TRUE(ran.has_value()) << "xvfb-run did not start";
  ASSERT_EQ(ran->status, 0) << ran->err;
  std::string const& out = ran->out;
  std::string const key = "OpenGL renderer string: ";
  auto at = out.find(key);
  ASSERT_NE(at, std::string::npos) << out;
  // The name runs from the end of the key to the line break. If the line were the last one without
  // a break, the length would be huge and substr would stop at the end of the text.
  auto end = out.find('\n', at);
  EXPECT_EQ(out.substr(at + key.size(), end - at - key.size()), ctx->info().adapter_name);
}

}  // namespace
}  // namespace orbel::gpu
