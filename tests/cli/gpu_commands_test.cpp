// gpu-report and layout --gpu through orbel-graph: on the machine's GPU
// (llvmpipe in CI), and in a child process whose GL driver search path is an
// empty folder, so that no GPU context can be made.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "run_fixture.hpp"
#include "spawn_program.hpp"
#include "core/budget.hpp"
#include "core/json/json.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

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
    for (auto const& m : store::list_layout_slots(**ds).readable) names.push_back(m.slot);
  return names;
}

// The solved levels of the slot's largest component whose solve record does
// not name the backend expected for its size ("gpu" from `min_nodes` nodes,
// "cpu" below), one "level L (N nodes): B" line each; empty when all do. At
// least one level must have gone to the GPU.
std::string level_backends(fs::path const& bundle, std::string const& slot_name, std::uint64_t min_nodes) {
  auto ds = store::open_dataset(bundle);
  if (!ds) return "no dataset";
  auto slot = store::load_layout_slot(**ds, slot_name);
  if (!slot) return slot.error().display();
  json::Value const* levels = slot->meta.giant.find("levels");
  if (!levels || !levels->as_array()) return "no level records";
  std::string wrong;
  bool any_gpu = false;
  for (json::Value const& l : *levels->as_array()) {
    json::Value const* solve = l.find("solve");
    if (!solve || solve->is_null()) continue;
    std::uint64_t const nodes = *l.find("nodes")->as_unsigned();
    std::string const backend = *solve->find("backend")->as_string();
    std::string const want = nodes >= min_nodes ? "gpu" : "cpu";
    any_gpu = any_gpu || backend == "gpu";
    if (backend != want)
      wrong += fmt::format("level {} ({} nodes): {}\n", *l.find("level")->as_unsigned(), nodes, backend);
    if (backend == "gpu") {
      std::string const stop = *solve->find("stop")->as_string();
      if (stop != "iteration budget" && stop != "converged (step below tolerance)") wrong += "stop " + stop + "\n";
      if (*solve->find("iterations")->as_unsigned() == 0) wrong += "no GPU iterations\n";
    }
  }
  if (!any_gpu) wrong += "no level on the GPU\n";
  return wrong;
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
      // Communities go to the GPU from 20,000 nodes: these stay on the CPU,
      // and the label says so.
      {"community-first", "cpu", ""},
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

  auto multilevel = run({"layout", bundle.string(), "--gpu", "--algorithm", "multilevel", "--gpu-min-nodes", "1000",
                         "--slot", "ml"});
  ASSERT_EQ(multilevel.status, 0) << multilevel.err;
  EXPECT_NE(multilevel.out.find("\n  \"backend\": \"cpu coarse levels + gpu large levels\""), std::string::npos)
      << multilevel.out;
  EXPECT_EQ(level_backends(bundle, "ml", 1000), "");
  // Other slots are listed by name.
  EXPECT_EQ(slot_names(bundle),
            (std::vector<std::string>{"gpu-community-first", "gpu-graph-ne", "gpu-snap-tfdp", "ml"}));
}

// Options that change nothing in the run are said on stderr, not ignored.
TEST(GpuCommands, OptionsThatDoNothingAreSaid) {
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  auto analyzed = run({"analyze", bundle.string(), "--only", "leiden"});
  ASSERT_EQ(analyzed.status, 0) << analyzed.err;
  struct Case {
    char const* label;
    std::vector<std::string> options;
    char const* note;     // empty: no note at all
    char const* backend;  // the stored label; null: not checked
  } const cases[] = {
      {"budget without --gpu", {"--algorithm", "multilevel", "--gpu-iterations", "30"},
       "note: --gpu-iterations is ignored without --gpu (every level runs on the CPU)\n", "cpu"},
      {"budget with snap-tfdp", {"--algorithm", "snap-tfdp", "--epochs", "20", "--gpu", "--gpu-min-nodes", "1000",
                                 "--gpu-iterations", "30"},
       "note: --gpu-iterations sets the iterations of multilevel levels on the GPU; snap-tfdp ignores it (--epochs "
       "sets its work)\n",
       "gpu (lock-free) for the largest component, cpu for the rest"},
      {"multilevel below --gpu-min-nodes", {"--algorithm", "multilevel", "--gpu"},
       "note: --gpu: the largest component has 2999 nodes, below --gpu-min-nodes 20000; the layout ran on the CPU\n",
       "cpu"},
      {"graph-ne below --gpu-min-nodes", {"--algorithm", "graph-ne", "--epochs", "20", "--gpu"},
       "note: --gpu: the largest component has 2999 nodes, below --gpu-min-nodes 20000; the layout ran on the CPU\n",
       // Too few entries for the parallel epochs: the giant ran sequentially, as its own report says.
       "cpu (sequential)"},
      {"multilevel on the GPU", {"--algorithm", "multilevel", "--gpu", "--gpu-min-nodes", "1000"}, "",
       "cpu coarse levels + gpu large levels"},
      {"--gpu-min-nodes without --gpu", {"--algorithm", "multilevel", "--gpu-min-nodes", "1000"},
       "note: --gpu-min-nodes is ignored without --gpu (the layout runs on the CPU)\n", "cpu"},
      {"community-first on the GPU", {"--algorithm", "community-first", "--gpu", "--gpu-min-nodes", "1000"},
       "note: --gpu-min-nodes is ignored by community-first, which sends communities of at least 20000 nodes to the "
       "GPU\n",
       "cpu"},
      {"community-first that the GPU took no part in", {"--algorithm", "community-first", "--gpu"},
       "note: --gpu: the GPU took no part of this layout (community-first sends it only communities of at least "
       "20000 nodes); it ran on the CPU\n",
       "cpu"},
      {"community-first and --gpu-iterations", {"--algorithm", "community-first", "--gpu", "--gpu-iterations", "5"},
       "note: --gpu-iterations sets the iterations of multilevel levels on the GPU; community-first ignores it\n",
       "cpu"},
      // Options of another algorithm.
      {"snap options with multilevel", {"--algorithm", "multilevel", "--epochs", "5", "--init", "random"},
       "note: --epochs applies to snap-tfdp and graph-ne; multilevel ignores it\n"
       "note: --init applies to snap-tfdp and graph-ne; multilevel ignores it\n",
       "cpu"},
      {"multilevel and community-first options with graph-ne",
       {"--algorithm", "graph-ne", "--epochs", "20", "--skip-finest", "1", "--repulsion", "linear", "--hyperbolic"},
       "note: --skip-finest applies to multilevel; graph-ne ignores it\n"
       "note: --repulsion applies to multilevel; graph-ne ignores it\n"
       "note: --hyperbolic applies to community-first; graph-ne ignores it\n",
       nullptr},
      {"exaggeration with snap-tfdp", {"--algorithm", "snap-tfdp", "--epochs", "20", "--exaggeration", "4"},
       "note: --exaggeration applies to graph-ne; snap-tfdp ignores it\n", nullptr},
      {"pivots with a random start", {"--algorithm", "graph-ne", "--epochs", "20", "--init", "random", "--pivots", "9"},
       "note: --pivots sets the PivotMDS start; --init random ignores it\n", nullptr},
      // Options that refine another one, without it.
      {"leaf order without stripping", {"--algorithm", "multilevel", "--leaf-order", "degree"},
       "note: --leaf-order applies with --strip-leaves; without it nothing changes\n", nullptr},
      {"anchor slot and weight without an anchor", {"--algorithm", "multilevel", "--anchor-slot", "ml", "--anchor-weight", "0.3"},
       "note: --anchor-slot applies with --anchor-from; without it nothing changes\n"
       "note: --anchor-weight applies with --anchor-from; without it nothing changes\n",
       nullptr},
      {"category strength without regions", {"--algorithm", "multilevel", "--category-strength", "0.9"},
       "note: --category-strength applies with --category-regions; without it nothing changes\n", nullptr},
      {"--gpu with --deterministic", {"--algorithm", "graph-ne", "--epochs", "20", "--gpu", "--gpu-min-nodes", "1000",
                                      "--deterministic"},
       "note: --gpu: --deterministic runs the epochs on the CPU in a fixed order (the GPU runs them lock-free, in no "
       "fixed order); the layout ran on the CPU\n",
       "cpu (sequential, deterministic)"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args{"layout", bundle.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.note) {
      EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
    }
    if (c.backend) {
      EXPECT_NE(r.out.find(fmt::format("\n  \"backend\": \"{}\"", c.backend)), std::string::npos) << r.out;
    }
  }
}

// --gpu-iterations is the budget of every level the GPU solves, as each
// level's solve record in the slot shows (100 when not given); the CPU
// levels keep their own.
TEST(GpuCommands, GpuIterationsIsTheBudgetOfTheGpuLevels) {
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  for (std::uint32_t budget : {0u, 13u, 100u}) {
    SCOPED_TRACE(budget);
    std::string const slot = fmt::format("ml-{}", budget);
    std::vector<std::string> args{"layout", bundle.string(), "--gpu", "--algorithm", "multilevel",
                                  "--gpu-min-nodes", "1000", "--slot", slot};
    args.insert(args.end(), {"--gpu-iterations", std::to_string(budget)});
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto ds = store::open_dataset(bundle);
    ASSERT_TRUE(ds.has_value());
    auto laid = store::load_layout_slot(**ds, slot);
    ASSERT_TRUE(laid.has_value()) << laid.error().display();
    json::Value const* levels = laid->meta.giant.find("levels");
    ASSERT_TRUE(levels && levels->as_array());
    std::size_t on_gpu = 0, at_budget = 0, cpu_past_budget = 0;
    for (json::Value const& l : *levels->as_array()) {
      json::Value const* solve = l.find("solve");
      if (!solve || solve->is_null()) continue;
      std::uint64_t const iterations = *solve->find("iterations")->as_unsigned();
      if (*solve->find("backend")->as_string() != "gpu") {
        cpu_past_budget += iterations > budget;
        continue;
      }
      ++on_gpu;
      EXPECT_LE(iterations, budget);
      if (*solve->find("stop")->as_string() == "iteration budget") {
        EXPECT_EQ(iterations, budget);
        ++at_budget;
      }
    }
    EXPECT_GT(on_gpu, 0u);
    EXPECT_GT(at_budget, 0u);
    EXPECT_GT(cpu_past_budget, 0u);
  }
}

// Without --gpu-iterations the levels the GPU solves keep the budgets the
// CPU gives them (on this graph they converge past the 100 iterations a
// fixed GPU budget gave them, and lost quality by).
TEST(GpuCommands, WithoutGpuIterationsTheGpuLevelsKeepTheCpuBudgets) {
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  auto budgets = [&](std::vector<std::string> extra, std::string const& slot) {
    std::vector<std::string> args{"layout", bundle.string(), "--algorithm", "multilevel", "--slot", slot};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::tuple<std::string, std::uint64_t, std::string>> out;  // backend, iterations, stop
    auto ds = store::open_dataset(bundle);
    if (!ds) return out;
    auto laid = store::load_layout_slot(**ds, slot);
    if (!laid) return out;
    json::Value const* levels = laid->meta.giant.find("levels");
    if (!levels || !levels->as_array()) return out;
    for (json::Value const& l : *levels->as_array()) {
      json::Value const* solve = l.find("solve");
      if (!solve || solve->is_null()) continue;
      out.emplace_back(*solve->find("backend")->as_string(), *solve->find("iterations")->as_unsigned(),
                       *solve->find("stop")->as_string());
    }
    return out;
  };
  auto const cpu = budgets({}, "cpu");
  auto const gpu = budgets({"--gpu", "--gpu-min-nodes", "1000"}, "gpu");
  ASSERT_EQ(cpu.size(), gpu.size());
  std::size_t on_gpu = 0, past_a_fixed_hundred = 0;
  for (std::size_t k = 0; k < cpu.size(); ++k) {
    auto const& [cb, ci, cs] = cpu[k];
    auto const& [gb, gi, gs] = gpu[k];
    if (gb != "gpu") continue;
    ++on_gpu;
    // Where both ran to the budget, it is the same one.
    if (cs == "iteration budget" && gs == "iteration budget") {
      EXPECT_EQ(gi, ci) << "level record " << k;
    }
    past_a_fixed_hundred += gi > 100;
  }
  EXPECT_GT(on_gpu, 0u);
  EXPECT_GT(past_a_fixed_hundred, 0u) << "the GPU levels ran to their own convergence";
}

// n points uniform in the unit square, linked within the radius that gives a
// mean degree of about 10.
fs::path geometric_bundle(fs::path const& dest, std::uint32_t n) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::array<double, 2>> p(n);
  for (auto& q : p) q = {u(rng), u(rng)};
  double const radius = std::sqrt(10.0 / (3.141592653589793 * n));
  std::vector<std::uint32_t> src, dst;
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = i + 1; j < n; ++j)
      if (std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]) < radius) {
        src.push_back(i);
        dst.push_back(j);
      }
  auto b = store::new_dataset_builder(dest, "geometric", false, store::EntitySchema{}, store::EntitySchema{}, true);
  EXPECT_TRUE(b) << b.error().display();
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string const id = "n" + std::to_string(i);
    EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
  }
  for (std::size_t e = 0; e < src.size(); ++e) EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
  auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(root) << root.error().display();
  return *root;
}

double np1(fs::path const& bundle, std::string const& slot) {
  auto r = run({"layout-quality", bundle.string(), "--layout", slot, "--metrics", "np"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto v = json::parse(r.out);
  if (!v) return -1;
  json::Value const* np = v->find("quality") ? v->find("quality")->find("np") : nullptr;
  if (!np || !np->as_array() || np->as_array()->empty()) return -1;
  json::Value const* mean = (*np->as_array())[0].find("mean");
  return mean && mean->as_float() ? *mean->as_float() : -1;
}

TEST(GpuCommands, MultilevelOnTheGpuDrawsAsWellAsTheCpu) {
  ScratchDir dir;
  fs::path const planted = dir.path() / "planted";
  auto made = run({"generate", "--topology", "sbm", "--nodes", "5000", "--edges", "25000", "--out", planted.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    char const* what;
    fs::path bundle;
    double least_np;  // what the CPU run reaches at least: the comparison means something
  };
  Case const cases[] = {{"random geometric", geometric_bundle(dir.path() / "geometric", 5000), 0.5},
                        {"planted partition", planted, 0.0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // At most 30 iterations on every level of 500 nodes or more.
    std::vector<std::string> const common{"layout", c.bundle.string(), "--algorithm", "multilevel", "--level-work",
                                          "15000"};
    std::vector<std::string> cpu = common, gpu = common;
    cpu.insert(cpu.end(), {"--slot", "cpu"});
    gpu.insert(gpu.end(), {"--gpu", "--gpu-min-nodes", "500", "--gpu-iterations", "30", "--slot", "gpu"});
    auto rc = run(cpu);
    ASSERT_EQ(rc.status, 0) << rc.err;
    auto rg = run(gpu);
    ASSERT_EQ(rg.status, 0) << rg.err;
    EXPECT_EQ(level_backends(c.bundle, "gpu", 500), "");
    double const np_cpu = np1(c.bundle, "cpu"), np_gpu = np1(c.bundle, "gpu");
    EXPECT_GT(np_cpu, c.least_np);
    EXPECT_NEAR(np_gpu, np_cpu, 0.02);
  }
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

// Under an address-space limit (ulimit -v) that leaves too little for the GL
// driver, render and compose say what is short before they make a context,
// rather than crash inside the driver or blame a missing GPU; an analysis
// whose buffers would not fit is refused by admission, not ended by the
// kernel.
TEST(GpuCommands, UnderAnAddressSpaceLimitWhatIsShortIsSaid) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  ASSERT_EQ(run({"layout", bundle.string(), "--epochs", "5"}).status, 0);
  struct Case {
    std::vector<std::string> words;
    char const* said;
  };
  std::vector<Case> const cases{
      {{"render", bundle.string(), "--out", (dir.path() / "r.png").string(), "--width", "320", "--height", "200"},
       "of address space to start"},
      {{"compose", bundle.string(), "c", "--out", (dir.path() / "c.png").string(), "--width", "320", "--height",
        "200"},
       "of address space to start"},
      {{"analyze", bundle.string(), "--only", "degree,triads", "--param", "null=2000000"}, "admission refused"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.words.front());
    std::vector<std::string> args{"/usr/bin/prlimit", "--as=629145600", ORBEL_GRAPH_BIN};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto ran = test::run_program(args);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->status, 1) << ran->err;  // -1 for a crash
    EXPECT_NE(ran->err.find(c.said), std::string::npos) << ran->err;
    EXPECT_EQ(ran->err.find("no GPU adapter"), std::string::npos) << ran->err;
  }
}

}  // namespace
}  // namespace orbel::cli

namespace orbel::cli {
namespace {

// Under a data limit (ulimit -d) or an address-space limit (ulimit -v) at
// sizes from too small for anything to enough, every command either runs or
// is refused in words: never a signal, an uncaught exception from a worker
// that could not start, or a raw system error. Where the GL driver cannot
// fit, render and compose say so before they make a context.
TEST(GpuCommands, UnderADataOrAddressSpaceLimitACommandRunsOrIsRefusedInWords) {
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  ASSERT_EQ(run({"layout", bundle.string(), "--epochs", "5"}).status, 0);
  std::string const b = bundle.string();
  std::vector<std::vector<std::string>> const commands{
      {"info", b},
      {"verify", b},
      {"analyze", b, "--only", "pagerank"},
      {"render", b, "--out", (dir.path() / "r.png").string(), "--width", "1600", "--height", "1200"},
      {"compose", b, "c", "--out", (dir.path() / "c.png").string(), "--width", "1600", "--height", "1200"},
  };
  constexpr std::uint64_t kMiB = 1ull << 20;
  std::vector<std::string> const limits{
      fmt::format("--data={}", 40 * kMiB),  fmt::format("--data={}", 100 * kMiB), fmt::format("--data={}", 300 * kMiB),
      fmt::format("--data={}", 430 * kMiB), fmt::format("--as={}", 1024 * kMiB), fmt::format("--as={}", 2048 * kMiB),
  };
  for (auto const& limit : limits) {
    for (auto const& words : commands) {
      SCOPED_TRACE(limit + " " + words.front());
      fs::remove(dir.path() / "r.png");
      std::vector<std::string> args{"/usr/bin/prlimit", limit, ORBEL_GRAPH_BIN};
      args.insert(args.end(), words.begin(), words.end());
      auto ran = test::run_program(args);
      ASSERT_TRUE(ran.has_value());
      ASSERT_TRUE(ran->status == 0 || ran->status == 1) << "status " << ran->status << " (-1: a signal)\n" << ran->err;
      if (ran->status == 0) continue;
      EXPECT_NE(ran->err.find("Error: "), std::string::npos) << ran->err;
      for (char const* raw : {"os error", "terminate called", "no such folder", "no GPU adapter"})
        EXPECT_EQ(ran->err.find(raw), std::string::npos) << ran->err;
    }
  }
  // No driver starts in 100 MiB of private memory, whatever the processors.
  for (std::size_t c : {3u, 4u}) {
    std::vector<std::string> args{"/usr/bin/prlimit", limits[1], ORBEL_GRAPH_BIN};
    args.insert(args.end(), commands[c].begin(), commands[c].end());
    auto ran = test::run_program(args);
    ASSERT_TRUE(ran.has_value());
    EXPECT_EQ(ran->status, 1) << ran->err;
    EXPECT_NE(ran->err.find("of private memory to start"), std::string::npos) << ran->err;
    EXPECT_NE(ran->err.find("ulimit -d"), std::string::npos) << ran->err;
  }
}

}  // namespace
}  // namespace orbel::cli

namespace orbel::cli {
namespace {

// Compose's tile targets at the supersampled size are admitted with the
// driver, before the first step: under a data limit that holds the driver
// with one rasterizer but not the targets of a 1600×1200 picture, compose
// is refused in words naming them and what to lower, and the saved
// composition is not made; a smaller picture, or a larger limit, runs.
TEST(GpuCommands, ComposeAdmitsItsRenderTargetsWithTheDriver) {
  if (!fs::exists("/usr/bin/prlimit") || !fs::exists("/usr/bin/env")) GTEST_SKIP() << "prlimit is not installed";
  ScratchDir dir;
  fs::path const bundle = generated_bundle(dir);
  ASSERT_EQ(run({"layout", bundle.string(), "--epochs", "5"}).status, 0);
  constexpr std::uint64_t kMiB = 1ull << 20;
  struct Case {
    std::uint64_t data_mib;
    char const* width;
    char const* height;
    bool runs;
  };
  // One rasterizer: the driver asks for 136 MiB; the targets of 1600×1200
  // at 2×2 samples take about 350 MiB more, of 320×200 about 20 MiB.
  Case const cases[] = {
      {300, "1600", "1200", false},
      {300, "320", "200", true},
      {1200, "1600", "1200", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(fmt::format("{} MiB, {}×{}", c.data_mib, c.width, c.height));
    std::string const name = fmt::format("c{}x{}", c.width, c.data_mib);
    fs::path const out = dir.path() / (name + ".png");
    auto ran = test::run_program({"/usr/bin/prlimit", fmt::format("--data={}", c.data_mib * kMiB), "/usr/bin/env",
                                  "LP_NUM_THREADS=1", ORBEL_GRAPH_BIN, "compose", bundle.string(), name, "--out",
                                  out.string(), "--width", c.width, "--height", c.height});
    ASSERT_TRUE(ran.has_value());
    if (c.runs) {
      EXPECT_EQ(ran->status, 0) << ran->err;
      EXPECT_TRUE(fs::is_regular_file(out));
      continue;
    }
    EXPECT_EQ(ran->status, 1) << ran->err;
    for (char const* said : {"of private memory to start with 1 rasterizer threads",
                             "more for the render targets of a 1600×1200 picture at 2×2 samples", "ulimit -d",
                             "Raise that limit, lower --width and --height or --quality, or set LP_NUM_THREADS"})
      EXPECT_NE(ran->err.find(said), std::string::npos) << said << "\n" << ran->err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir.path() / (name + ".render.json")));
    // Refused before the save: the composition was never made.
    EXPECT_FALSE(fs::exists(bundle / "renders" / (name + ".json")));
  }
}

}  // namespace
}  // namespace orbel::cli
