#pragma once
// The Barnes-Hut quadtree built on the GPU, one tree level per group of
// dispatches: points sorted by Morton key, cells as a flat array with
// consecutive children over consecutive point runs, and each cell's mass,
// centre of mass and width aggregated bottom-up. The host learns the size of
// each next level from an 8-byte read-back; the points never leave the GPU.

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "gpu/budget.hpp"
#include "gpu/buffer.hpp"
#include "gpu/force_solver.hpp"

namespace orbel::gpu {

inline constexpr std::uint32_t kTreeLeafSize = 8;  // a cell of at most this many points is a leaf
inline constexpr std::uint32_t kTreeMaxDepth = 16;  // cells of this level are never split
inline constexpr std::uint32_t kTreeNone = 0xFFFFFFFFu;

// The uniform record of the point kernels outside the levels.
struct NP {
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t gx = 0;
  std::uint32_t nparts = 0;
};
static_assert(sizeof(NP) == 16);

// The uniform record of the level kernels.
struct LP {
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t level = 0;
  std::uint32_t base = 0;
  std::uint32_t nbase = 0;
  std::uint32_t ncells = 0;
  std::uint32_t leaf = kTreeLeafSize;
  std::uint32_t gx = 0;
};
static_assert(sizeof(LP) == 32);

// Level L's cells occupy [base, base + ncells).
struct TreeLevel {
  std::uint32_t base = 0;
  std::uint32_t ncells = 0;
  bool operator==(TreeLevel const&) const = default;
};

struct QuadtreeBuild {
  // Fits when the tree was built; TooLarge { "storage binding", 16 · C,
  // limit } when it needs a cell capacity C whose cell records exceed the
  // storage binding limit (nothing usable was built then).
  BudgetCheck check = BudgetFits{};
  std::vector<TreeLevel> levels;  // root first; empty unless built
  std::uint32_t restarts = 0;     // builds restarted after doubling the capacity
};

// Builds the tree over positions[cur] of the buffer set and `mass` (one f32
// per node). Afterwards the cells are in "cell_a", "cell_b" and "cell_o", the
// Morton order in "vals0", the sorted keys in "keys0", and the sorted
// positions and masses in "spos" and "smass"; all work has been submitted.
// Grows the cell capacity (doubling, re-creating the cell buffers) as often
// as a level needs. n = 0 builds nothing.
core::Result<QuadtreeBuild> build_quadtree(GpuBarnesHutSolver const& solver, SolverBuffers& buffers,
                                           Buffer const& mass, std::uint32_t cur);

}  // namespace orbel::gpu
