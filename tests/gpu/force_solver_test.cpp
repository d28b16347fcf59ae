/*
 * Checks what a solve needs before its loop can start: the compiled kernels, the shader texts they
 * are built from, and the buffers of one level. The kernel list, the spec list and the source list
 * share one order, that of SolverKernel, so a test can damage one text by its enum value and
 * expect the error to name that kernel. The buffer tests make SolverBuffers without a solver,
 * compare byte sizes with formulas in the node count, and read some contents back from the GPU.
 */
#include "gpu/force_solver.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gpu/buffer.hpp"
#include "gpu_support.hpp"

namespace orbel::gpu {
namespace {

TEST(GpuBarnesHutSolver, BuildsEveryKernelWithItsEntryPointAndWorkgroupSize) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 20000);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  auto const specs = solver_kernel_specs();
  ASSERT_EQ(solver->kernels().size(), specs.size());
  std::set<std::string_view> modules;
  // Walks both lists by the same index, so a kernel built in the wrong place shows up as a wrong
  // label.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    ComputeKernel const& k = solver->kernels()[i];
    EXPECT_EQ(k.label(), specs[i].entry);
    EXPECT_EQ(k.workgroup_size(), (std::array<std::uint32_t, 3>{specs[i].workgroup, 1, 1})) << specs[i].entry;
    modules.insert(specs[i].module);
  }
  // The set counts a module once however many entry points it holds.
  EXPECT_EQ(modules.size(), 19u);
  EXPECT_EQ(solver->kernel(SolverKernel::StepUpdate).label(), "step_update");
  EXPECT_EQ(solver->min_nodes(), 20000u);
  EXPECT_EQ(solver->split(), 256u);
  EXPECT_EQ(solver->chunk(), 262144u);
  // A new solver already has a pause flag, and it is down, so a solve does not wait unless someone
  // raises it.
  ASSERT_NE(solver->pause_flag(), nullptr);
  EXPECT_FALSE(solver->pause_flag()->load());
}

TEST(GpuBarnesHutSolver, AModuleThatDoesNotCompileNamesItsEntryPoint) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  struct Case {
    SolverKernel kernel;
    char const* entry;
  };
  // A level kernel (prelude + body) and the second entry point of a shared module.
  Case const cases[] = {{SolverKernel::LvlFlag, "lvl_flag"}, {SolverKernel::ScanAdd, "scan_add"}};
  for (auto const& c : cases) {
    // A fresh copy for each case, so only one text is broken at a time.
    std::vector<std::string> sources = solver_kernel_sources();
    // The broken function goes at the end, which leaves the version line and the entry point's
    // define in place. The compiler then fails on the syntax alone.
    sources[static_cast<std::size_t>(c.kernel)] += "\nvoid broken( {\n";
    auto solver = GpuBarnesHutSolver::create_from_sources(tc, 1, sources);
    ASSERT_FALSE(solver.has_value()) << c.entry;
    // Only the part up to the colon is compared, since what follows is the driver's own compile
    // log.
    EXPECT_NE(solver.error().text().find(std::string("GPU kernel `") + c.entry + "` did not compile: "),
              std::string::npos)
        << solver.error().display();
  }
}

TEST(GpuBarnesHutSolver, LevelKernelsAreThePreludeANewlineAndTheBody) {
  std::vector<std::string> const sources = solver_kernel_sources();
  std::string const& flag = sources[static_cast<std::size_t>(SolverKernel::LvlFlag)];
  std::string const& init = sources[static_cast<std::size_t>(SolverKernel::LvlInit)];
  // The offset of the body's first line is also the length of the prelude with its newline, which
  // is how both kernels can be cut at the same place.
  std::size_t const body = flag.find("// Flags the first point");
  ASSERT_NE(body, std::string::npos);
  // Both share the same prelude text up to their bodies.
  EXPECT_EQ(init.substr(0, body), flag.substr(0, body));
  // rfind from position 0 can match only at the start. GLSL wants the version line ahead of all
  // other code, so nothing may be put before the prelude.
  EXPECT_EQ(flag.rfind("#version 430", 0), 0u);
  EXPECT_NE(sources[static_cast<std::size_t>(SolverKernel::ScanAdd)].find("#define ENTRY_scan_add"),
            std::string::npos);
}

TEST(GpuSolverBuffers, AreSizedForTheLevelAndHoldTheInitialState) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  struct Case {
    std::uint64_t n;
    bool positions;
    bool pins;
  };
  // The cases cover a level without nodes, the smallest one, one with pins and positions, and one
  // of many blocks that gets no positions.
  Case const cases[] = {{0, false, false}, {1, true, false}, {1000, true, true}, {70000, false, false}};
  for (auto const& c : cases) {
    std::vector<float> pos(c.positions ? 2 * c.n : 0, 0.5f);
    std::vector<std::uint8_t> pins(c.pins ? c.n : 0, 0);
    // Any nonzero flag means pinned. The 7 has to arrive on the GPU as a 32-bit 1, and its
    // neighbour as 0.
    if (c.pins) pins[3] = 7;
    State const state{2.0f, 3.0e38f, 0, 0, 0.9f, 0.01f, 0, 0};
    auto made = SolverBuffers::create(tc, c.n, pos, pins, state);
    ASSERT_TRUE(made.has_value()) << made.error().display();
    SolverBuffers const& b = *made;
    std::uint64_t const n1 = std::max<std::uint64_t>(c.n, 1);
    // These buffers have a floor of 16 bytes: one node needs 8 bytes of force but gets 16.
    auto at16 = [](std::uint64_t v) { return std::max<std::uint64_t>(v, 16); };
    std::uint64_t const cap = c.n / 2 + 4096;
    EXPECT_EQ(b.capacity, cap);
    // Given positions fix the size exactly, 8 bytes for one node and without the floor. With none
    // given it is a 16-byte placeholder, even for 70,000 nodes.
    EXPECT_EQ(b.pos[0].size(), c.positions ? 8 * c.n : 16);
    EXPECT_EQ(b.pos[1].size(), at16(8 * n1));
    EXPECT_EQ(b.force.size(), at16(8 * n1));
    EXPECT_EQ(b.keys[1].size(), at16(4 * n1));
    // 64 bytes for each block of 128 nodes, rounded up, and at least one block: 1,000 nodes make 8
    // blocks and 512 bytes, 70,000 make 547 and 35,008.
    EXPECT_EQ(b.hist.size(), 64 * std::max<std::uint64_t>(1, (c.n + 127) / 128));
    EXPECT_EQ(b.cell_a.size(), 16 * cap);
    EXPECT_EQ(b.cell_b.size(), 16 * cap);
    EXPECT_EQ(b.cell_o.size(), 8 * cap);
    // One 16-byte part for each 256 nodes, rounded up: 1,000 nodes need 4 parts, so 64 bytes. An
    // empty level still gets one part.
    EXPECT_EQ(b.bb_parts.size(), 16 * ((n1 + 255) / 256));
    EXPECT_EQ(b.eparts.size(), at16(4 * ((n1 + 255) / 256)));
    EXPECT_EQ(b.state.size(), 32u);
    // Without pins a single zero word stands in for the array.
    EXPECT_EQ(b.pinned.size(), c.pins ? 4 * c.n : 4);
    EXPECT_EQ(b.small.size(), 16u);
    auto st = read_back_as<State>(tc, b.state, 1);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ((*st)[0].step, 2.0f);
    EXPECT_EQ((*st)[0].tol_step, 0.01f);
    EXPECT_EQ((*st)[0].cooling, 0.9f);
    if (c.pins) {
      auto p = read_back_as<std::uint32_t>(tc, b.pinned, c.n);
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ((*p)[3], 1u);
      EXPECT_EQ((*p)[4], 0u);
    } else {
      auto p = read_back_as<std::uint32_t>(tc, b.pinned, 1);
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ((*p)[0], 0u);
    }
  }
}

TEST(GpuSolverBuffers, RefuseArraysThatDoNotMatchTheNodeCount) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // Three nodes need six coordinates, so five cannot be split into points.
  std::vector<float> const pos(5, 0.0f);
  std::vector<std::uint8_t> const pins(2, 0);
  auto odd = SolverBuffers::create(tc, 3, pos, {}, State{});
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().text(), "GPU solver buffers: 5 coordinates for 3 nodes");
  // The positions are left out, which is allowed, so the pin count is the only thing wrong.
  auto short_pins = SolverBuffers::create(tc, 3, {}, pins, State{});
  ASSERT_FALSE(short_pins.has_value());
  EXPECT_EQ(short_pins.error().text(), "GPU solver buffers: 2 pin flags for 3 nodes");
}

}  // namespace
}  // namespace orbel::gpu
