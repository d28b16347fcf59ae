#pragma once
// The CPU force solver: spring-electrical forces on one weighted working
// graph, repulsion through a Barnes-Hut quadtree rebuilt each pass, and an
// adaptive step that shrinks when the force energy stops falling and grows
// after five consecutive decreases. It stops when the step falls below
// tol × k (k the natural spring length) or the iteration budget is spent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"
#include "layout/graph.hpp"
#include "layout/kernels.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

using store::ForceParams;
using store::Repulsion;

inline constexpr char kStopConverged[] = "converged (step below tolerance)";
inline constexpr char kStopBudget[] = "iteration budget";

struct SolverReport {
  std::uint32_t iterations = 0;
  float final_step = 0;
  float mean_displacement = 0;  // +inf when no iteration ran
  std::string stop;
  double seconds = 0;
  std::string backend = "cpu";
};

// The report as a value tree: "backend", "final_step", "iterations",
// "mean_displacement", "seconds", "stop"; f32 widened, non-finite as null.
json::Value solver_report_value(SolverReport const& r);

// Repulsion charges of one force evaluation: pass 1 always, pass 2 for the
// "linear" rule, and a scale applied to both.
struct RepulsionCharges {
  std::vector<float> charges1, multipliers1;
  std::vector<float> charges2, multipliers2;  // empty when there is no second pass
  float scale = 1.0f;
};

// The degree of node i: the stored degree when the graph carries one per
// node, else its weighted degree.
float node_degree(LayoutGraph const& g, std::size_t i);

RepulsionCharges repulsion_charges(LayoutGraph const& g, ForceParams const& p);

// sqrt(kr × m² / ka), m the mean node weight (mean of weight + degree for
// "fa2"), floored at 0.001.
float natural_spring_length(LayoutGraph const& g, ForceParams const& p);

// Fills `forces` with every node's total force: repulsion (kr × scale × the
// Barnes-Hut force), attraction along the entries and gravity towards `centre`.
void force_step(LayoutGraph const& g, std::span<Point const> positions, ForceParams const& p, Point centre,
                std::span<Point> forces);

// Writes (assign) or adds kr × scale × the Barnes-Hut force of every node.
void repulsion_pass(std::span<Point const> positions, std::span<float const> charges,
                    std::span<float const> multipliers, ForceParams const& p, float scale, bool add,
                    std::span<Point> forces);

// Adds node i's attraction and gravity to forces[i].
void attraction_force_at(LayoutGraph const& g, std::span<Point const> positions, ForceParams const& p, Point centre,
                         std::size_t i, std::span<Point> forces);

// Refuses force parameters the solver cannot use: a non-finite coefficient,
// or ka, cooling or tol not above zero. Validation error naming the field.
core::Status check_force_params(ForceParams const& p);

// Runs up to `budget` iterations from `positions` (changed in place). Nodes
// with a non-zero `pinned` byte (empty: none) never move but still exert
// forces. Fails with "cancelled", or "solver produced non-finite coordinates"
// when a coordinate is NaN or infinite at the end.
core::Result<SolverReport> cpu_force_solve(LayoutGraph const& g, std::span<Point> positions, ForceParams const& p,
                                           std::uint32_t budget, float initial_step,
                                           std::span<std::uint8_t const> pinned, core::CancelFlag const* cancel);

}  // namespace orbel::layout
