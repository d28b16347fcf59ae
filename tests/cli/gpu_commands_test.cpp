// gpu-report and layout --gpu through orbel-graph: on the machine's GPU
// (llvmpipe in CI), and in a child process whose GL driver search path is an
// empty folder, so that no GPU context can be made.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_fixture.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// A 3,000-node planted-partition bundle: its largest component is above the
// 1,000 nodes the tests hand to the GPU.
fs::path generated_bundle(ScratchDir const& dir) {
  fs::path const out = dir.path() / "b";
  auto r = run({"generate", "--topology", "sbm", "--nodes", "3000", "--edges", "12000", "--out", out.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

std::vector<std::string> slot_names(fs::path const& bundle) {
  auto ds = store::open_dataset(bundle);
  EXPECT_TRUE(ds.has_value());
  std::vector<std::string> names;
  if (ds)
    for (auto const& m : store::list_layout_slots(**ds)) names.push_back(m.slot);
  return names;
}

TEST(GpuCommands, LayoutOnTheGpuRecordsTheBackends) {
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  // Community-first lays out the Leiden communities.
  auto analyzed = run({"analyze", bundle.string(), "--only", "leiden"});
  ASSERT_EQ(analyzed.status, 0) << analyzed.err;
  struct Case {
    char const* algorithm;
    char const* backend;
    char const* run_backend;  // of the largest component; empty: not recorded
  } const cases[] = {
      {"graph-ne", "gpu (lock-free) for the largest component, cpu for the rest", "gpu (lock-free, 1 part)"},
      {"snap-tfdp", "gpu (lock-free) for the largest component, cpu for the rest", "gpu (lock-free, 1 part)"},
      // Communities go to the GPU from 20,000 nodes: these stay on the CPU.
      {"community-first", "cpu stress + gpu for large communities", ""},
  };
  for (auto const& c : cases) {
    auto r = run({"layout", bundle.string(), "--gpu", "--algorithm", c.algorithm, "--gpu-min-nodes", "1000",
                  "--epochs", "40", "--slot", std::string("gpu-") + c.algorithm});
    ASSERT_EQ(r.status, 0) << c.algorithm << ": " << r.err;
    EXPECT_NE(r.out.find(fmt::format("\n  \"backend\": \"{}\"", c.backend)), std::string::npos) << r.out;
    if (*c.run_backend) {
      auto ds = store::open_dataset(bundle);
      ASSERT_TRUE(ds.has_value());
      auto slot = store::load_layout_slot(**ds, std::string("gpu-") + c.algorithm);
      ASSERT_TRUE(slot.has_value()) << slot.error().display();
      json::Value const* backend = slot->meta.giant.find("run") ? slot->meta.giant.find("run")->find("backend") : nullptr;
      ASSERT_NE(backend, nullptr) << c.algorithm;
      EXPECT_EQ(*backend->as_string(), c.run_backend);
    }
  }

  auto multilevel = run({"layout", bundle.string(), "--gpu", "--algorithm", "multilevel", "--slot", "ml"});
  EXPECT_EQ(multilevel.status, 1);
  EXPECT_NE(multilevel.err.find("Error: the GPU force solver is not available yet\n"), std::string::npos)
      << multilevel.err;
  EXPECT_EQ(multilevel.out, "");
  // Other slots are listed by name.
  EXPECT_EQ(slot_names(bundle), (std::vector<std::string>{"gpu-community-first", "gpu-graph-ne", "gpu-snap-tfdp"}));
}

TEST(GpuCommands, WithoutAGpuDriverTheContextsErrorEndsTheCommand) {
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  fs::path const no_drivers = dir.path() / "no-drivers";
  fs::create_directories(no_drivers);
  std::map<std::string, std::string> const env = {{"LIBGL_DRIVERS_PATH", no_drivers.string()}};
  std::vector<std::string> const commands[] = {
      {ORBEL_GRAPH_BIN, "gpu-report"},
      {ORBEL_GRAPH_BIN, "layout", bundle.string(), "--gpu", "--gpu-min-nodes", "1000", "--epochs", "5"},
  };
  for (auto const& args : commands) {
    auto ran = test::run_program(args, env);
    ASSERT_TRUE(ran.has_value()) << ORBEL_GRAPH_BIN << " did not start";
    EXPECT_EQ(ran->status, 1) << args[1];
    EXPECT_EQ(ran->out, "") << args[1];
    // Mesa's loader warns on standard error before the error line.
    bool const named = ran->err.find("Error: unsupported: no GPU adapter: ") != std::string::npos ||
                       ran->err.find("Error: unsupported: request_device failed: ") != std::string::npos;
    EXPECT_TRUE(named) << args[1] << ":\n" << ran->err;
  }
  EXPECT_TRUE(slot_names(bundle).empty());
}

}  // namespace
}  // namespace orbel::cli
