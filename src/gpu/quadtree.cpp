/*
 * Drives the tree kernels from the host in two phases after the points are sorted and gathered.
 * Going down, each level flags cell starts, scans the flags, reads the count back, and only then
 * assigns and links the children; going up, each level is aggregated after the one below it. The
 * solver's buffers carry all state between kernels, so the order of dispatches matters. When a
 * level outgrows the cell buffers, they are enlarged and the whole attempt starts again.
 */
#include "gpu/quadtree.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/try.hpp"
#include "gpu/scan_sort.hpp"

namespace orbel::gpu {

namespace {

// The cell records of `capacity` cells against the storage binding limit.
std::optional<BudgetTooLarge> cells_too_large(GpuBarnesHutSolver const& solver, std::uint64_t capacity) {
  // A cell record takes 16 bytes, so a capacity of 1,048,576 cells needs a binding of 16 MiB.
  std::uint64_t const bytes = 16 * capacity;
  if (bytes <= solver.limits().max_binding) return std::nullopt;
  return BudgetTooLarge{"storage binding", bytes, solver.limits().max_binding};
}

}  // namespace

core::Result<QuadtreeBuild> build_quadtree(GpuBarnesHutSolver const& solver, SolverBuffers& b, Buffer const& mass,
                                           std::uint32_t cur) {
  QuadtreeBuild out;
  std::uint32_t const n = b.n;
  if (n == 0) return out;
  if (cur > 1)
    return std::unexpected(core::CoreError::validation(fmt::format("positions side {} of a GPU solve", cur)));
  if (mass.size() < 4 * std::uint64_t{n})
    return std::unexpected(core::CoreError::validation(
        fmt::format("GPU tree build: {} bytes of masses for {} nodes", mass.size(), n)));
  // Exceeding the limit is reported in `check` of a successful result, not as an error, so callers
  // must look at it before using the levels.
  if (auto too_large = cells_too_large(solver, b.capacity)) {
    out.check = *too_large;
    return out;
  }
  GpuThreadContext const& tc = solver.thread_context();
  Buffer const& positions = b.pos[cur];
  // One group handles up to 256 points: 256 points make one part, 257 make two.
  std::uint32_t const nparts = std::max<std::uint32_t>(1, (n + 255) / 256);
  auto const grid = solver.grid_of_groups(nparts);
  auto const [gx, gy] = grid;

  // Each turn is one complete attempt at the build; only a capacity increase leads to another
  // turn.
  for (;;) {
    // Keeps the attempt's uniform and scan buffers alive while its work is issued, and releases
    // them when the attempt ends.
    ScratchArena arena;
    NP const np{n, 0, gx, nparts};
    NP const ip{n, 256 * gx, gx, nparts};
    ORBEL_TRY(Buffer np_made, Buffer::create_from<NP>(tc, BufferUsage::Uniform, std::span(&np, 1), "np"));
    ORBEL_TRY(Buffer ip_made, Buffer::create_from<NP>(tc, BufferUsage::Uniform, std::span(&ip, 1), "ip"));
    Buffer const& np_buf = arena.keep(std::move(np_made));
    Buffer const& ip_buf = arena.keep(std::move(ip_made));

    ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::BboxPartial, np_buf, {positions, b.bb_parts}, grid));
    ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::BboxFinal, np_buf, {b.bb_parts, b.bb}, {1, 1}));
    ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::Morton, ip_buf, {positions, b.bb, b.keys[0], b.vals[0]}, grid));
    // Must come before Gather, which reads the sorted order from `vals[0]`, the side where the
    // sort leaves its result.
    ORBEL_TRY_VOID(encode_radix_sort(solver, b, n, arena));
    ORBEL_TRY_VOID(
        solver.run_kernel(SolverKernel::Gather, ip_buf, {positions, mass, b.vals[0], b.spos, b.smass}, grid));

    LP const init{n, 256 * gx, 0, 0, 1, 1, kTreeLeafSize, gx};
    ORBEL_TRY_VOID(solver.run(SolverKernel::LvlInit, init, "lvl-p", {b.cell_of[0], b.cell_b, b.cell_o, b.bb}, grid,
                              arena));
    std::vector<TreeLevel> levels{{0, 1}};
    // The side of `cell_of` that holds the points' current cells. LvlAssign reads this side and
    // writes the other, after which the index flips.
    std::uint32_t cur_of = 0;
    bool restart = false;

    for (std::uint32_t level = 0; level < kTreeMaxDepth; ++level) {
      TreeLevel const here = levels[level];
      // Children are placed directly behind their parents' level: a level with base 1 and 4 cells
      // puts the next one at 5.
      std::uint32_t const nbase = here.base + here.ncells;
      LP const lp{n, 256 * gx, level, here.base, nbase, here.ncells, kTreeLeafSize, gx};
      ORBEL_TRY(Buffer lp_made, Buffer::create_from<LP>(tc, BufferUsage::Uniform, std::span(&lp, 1), "lvl-p"));
      Buffer const& lp_buf = arena.keep(std::move(lp_made));
      ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::LvlFlag, lp_buf,
                                       {b.keys[0], b.cell_of[cur_of], b.cell_b, b.flags}, grid));
      // small = (last flag, scanned last flag): their sum counts the flags.
      std::uint64_t const last = 4 * (std::uint64_t{n} - 1);
      // The scan overwrites the flags in place, so the last flag is saved first. Flags 1, 0, 1, 1
      // scan to 0, 1, 1, 2, and 1 + 2 gives 3 children.
      ORBEL_TRY_VOID(copy_buffer(tc, b.flags, last, b.small, 0, 4));
      ORBEL_TRY_VOID(encode_exclusive_scan(solver, b.flags, n, arena));
      ORBEL_TRY_VOID(copy_buffer(tc, b.flags, last, b.small, 4, 4));
      submit_commands(tc);
      ORBEL_TRY(std::vector<std::uint32_t> small, read_back_as<std::uint32_t>(tc, b.small, 2));
      solver.count_read_back();
      std::uint64_t const children = std::uint64_t{small[0]} + small[1];
      // This level is already in `levels`, so stopping here makes it the deepest one.
      if (children == 0) break;
      // Tested before LvlAssign writes any child. With `nbase` 5, 12 children and a capacity of
      // 16, the 17 cells needed double it to 32.
      if (std::uint64_t{nbase} + children > b.capacity) {
        // GL has already run the passes issued so far; the restart re-issues
        // them, and they only rewrite what it writes again.
        std::uint64_t capacity = b.capacity;
        while (std::uint64_t{nbase} + children > capacity) capacity *= 2;
        // The second condition protects the cast to 32 bits below.
        if (auto too_large = cells_too_large(solver, capacity); too_large || capacity > 0xFFFFFFFFull) {
          out.check = too_large.value_or(BudgetTooLarge{"storage binding", 16 * capacity, solver.limits().max_binding});
          return out;
        }
        ORBEL_TRY_VOID(b.resize_cells(tc, static_cast<std::uint32_t>(capacity)));
        restart = true;
        break;
      }
      ORBEL_TRY_VOID(solver.run_kernel(
          SolverKernel::LvlAssign, lp_buf,
          {b.keys[0], b.cell_of[cur_of], b.cell_b, b.flags, b.cell_of[1 - cur_of], b.cell_o, b.bb}, grid));
      cur_of = 1 - cur_of;
      ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::LvlCount, lp_buf, {b.cell_of[cur_of], b.cell_b}, grid));
      // From here the work is per cell instead of per point, so the grid and stride are computed
      // again from the cell count.
      auto const cgrid = solver.grid(here.ncells, 256);
      LP const lc{n, 256 * cgrid.first, level, here.base, nbase, here.ncells, kTreeLeafSize, cgrid.first};
      ORBEL_TRY_VOID(
          solver.run(SolverKernel::LvlChildren, lc, "lvl-p", {b.cell_b, b.cell_of[cur_of]}, cgrid, arena));
      levels.push_back({nbase, static_cast<std::uint32_t>(children)});
    }
    if (restart) {
      ++out.restarts;
      continue;
    }

    // None of the last level's cells splits: they all become leaves.
    std::uint32_t const deepest = static_cast<std::uint32_t>(levels.size() - 1);
    // The test happens before the decrement, so the unsigned counter runs from `deepest` down to 0
    // and stops without wrapping in the body.
    for (std::uint32_t level = deepest + 1; level-- > 0;) {
      TreeLevel const here = levels[level];
      auto const cgrid = solver.grid(here.ncells, 256);
      LP const lc{n,           256 * cgrid.first, level, here.base, here.base + here.ncells, here.ncells,
                  kTreeLeafSize, cgrid.first};
      // Upper levels had LvlChildren run on the way down. The deepest one did not, either because
      // the loop broke off first or because it was added by the last permitted iteration.
      if (level == deepest)
        ORBEL_TRY_VOID(
            solver.run(SolverKernel::LvlChildren, lc, "lvl-p", {b.cell_b, b.cell_of[cur_of]}, cgrid, arena));
      ORBEL_TRY_VOID(solver.run(SolverKernel::Aggregate, lc, "lvl-p",
                                {b.cell_b, b.cell_a, b.spos, b.smass, b.bb, b.cell_o}, cgrid, arena));
    }
    submit_commands(tc);
    out.levels = std::move(levels);
    return out;
  }
}

}  // namespace orbel::gpu
