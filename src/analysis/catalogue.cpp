// The catalogue: the 35 registry entries with their titles, descriptions,
// flags, requirements and parameter lists, in catalogue order. Each entry's
// run is the adapter listed in runs.cpp; an entry whose kernel is not built
// yet refuses to run.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "analysis/leiden_runs.hpp"
#include "analysis/closeness.hpp"
#include "analysis/infomap.hpp"
#include "analysis/maglap.hpp"
#include "analysis/mixing.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/ppr.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/registry.hpp"
#include "analysis/temporal_run.hpp"
#include "core/numeric.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

namespace {

using Params = std::vector<ParamSpec> (*)();
using core::CoreError;

// Fixes the argument's type before the JSON value is made, so an int literal such as 200 in a
// parameter list becomes an unsigned 64-bit number.
json::Value integer(std::uint64_t v) { return json::Value(v); }
// Keeps a whole default such as 1.0 a floating-point number.
json::Value number(double v) { return json::Value(v); }

// The ranges outside which a value runs but means nothing: a probability
// above 1, a negative count or tolerance, a seed below 0. Every Integer and
// Number parameter below has a range (refused outside) or a clamp (run at the
// nearest bound, with a note), and every Text parameter a form.
constexpr double kU32Max = 4294967295.0;
// No upper end: used for seeds and for counts that may pass 32 bits.
constexpr ParamRange kCount = ParamRange::at_least(0);
// Tops out at 2^32 - 1, the largest unsigned 32-bit value, which a double holds exactly.
constexpr ParamRange kCount32 = ParamRange::at_least(0).at_most(kU32Max);
constexpr ParamRange kTolerance = ParamRange::at_least(0);
// Both ends belong to the range, so 0 and 1 are accepted.
constexpr ParamRange kProbability = ParamRange::at_least(0).at_most(1);
// Neither end belongs to it. Katz needs this for `alpha_share`: at a share of 1 the damping would
// equal 1/λmax, where the sum over walk lengths need not converge.
constexpr ParamRange kOpenShare = ParamRange::above(0).below(1);
constexpr ParamRange kResolution = ParamRange::at_least(0);
// Has no bound on either side. The charge q of the magnetic Laplacian uses it, since it multiplies
// an angle and a negative value has a meaning too.
constexpr ParamRange kAnyFinite{};

// These wrappers take the spec last, so that they can be nested around param_spec_new in the lists
// below and read from the outside in. The spec is taken by value and moved on, so nesting adds no
// copies.
ParamSpec in(ParamRange range, ParamSpec spec) { return param_spec_in(std::move(spec), range); }
ParamSpec clamped(ParamRange clamp, ParamSpec spec) { return param_spec_clamped(std::move(spec), clamp); }
// Attaches a byte estimator to a parameter. The estimator gets the parameter values, two graph
// sizes and the dataset, and leaves unnamed those it does not use.
ParamSpec sizing(ParamAdmission admission, ParamSpec spec) { return param_spec_sizing(std::move(spec), admission); }

// ---- The memory a parameter's value sizes -----------------------------------------
// Each is the buffer its run reserves (or the part that grows with the
// value), saturated so that an overflow is refused by the budget.

using core::saturating_mul;
// ~b is the largest value that can still be added to b, so a > ~b holds exactly when the sum would
// wrap. With b = 1 and a = 2^64 - 1, ~b is 2^64 - 2 and the result stays at 2^64 - 1.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > ~b ? ~std::uint64_t{0} : a + b; }
// An absent value reads as 0, which makes its estimate small and does not fail; the estimators
// below rely on that.
std::uint64_t value_u64(ParamValues const& v, std::string_view name) { return param_u64(v, name).value_or(0); }

std::uint64_t fastrp_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const*) {
  // With the default 64 dimensions this is 6 × 64 + 192 = 576 bytes per node, or 576,000,000 for a
  // million nodes. At the upper clamp of 512 it is 3,264 per node.
  return saturating_mul(sat_add(saturating_mul<std::uint64_t>(6, value_u64(v, "dim")), 192), n);
}
std::uint64_t cands_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const*) {
  // The same product that run_cands reserves, with the classes asked for in place of those found.
  // The run's k cannot exceed a request within the clamp, so this is the larger or equal figure.
  // The default of 16 classes gives 384 bytes per node.
  return saturating_mul<std::uint64_t>(saturating_mul<std::uint64_t>(value_u64(v, "classes"), n), 24);
}
std::uint64_t hyperball_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const*) {
  // Two bytes per register and node: 128 per node at the default 64 registers. `method` is not
  // read, so the amount is the same when the exact search is asked for.
  return saturating_mul(saturating_mul<std::uint64_t>(2, value_u64(v, "registers")), n);
}
// A flag row and a status per replicate, held until the events are scored.
std::uint64_t bootstrap_bytes(ParamValues const& v, std::uint64_t, std::uint64_t, store::Dataset const*) {
  // Does not grow with the graph: the default of 10 replicates gives 1,280 bytes.
  return saturating_mul<std::uint64_t>(value_u64(v, "bootstrap"), 128);
}
std::uint64_t maglap_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const*) {
  // At least one eigenvector is counted, also where the value is absent and reads 0; this agrees
  // with the lower clamp of 1 declared for it.
  return maglap_reservation_bytes(n, std::max<std::uint64_t>(value_u64(v, "eigenvectors"), 1), value_u64(v, "steps"), n);
}
std::uint64_t stability_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const*) {
  return leiden_stability_bytes(value_u64(v, "runs"), n);
}
// Every replica's values (up to five statistics, a replica number and a
// seed) are kept until the table is built.
std::uint64_t null_bytes(ParamValues const& v, std::uint64_t, std::uint64_t, store::Dataset const*) {
  // Seven values at 64 bytes each make 448 bytes per replica, so the default 10 replicas come to
  // 4,480.
  return saturating_mul<std::uint64_t>(value_u64(v, "replicas"), 64 * 7);
}
// Two censuses and sixteen doubles per replica.
std::uint64_t triads_null_bytes(ParamValues const& v, std::uint64_t, std::uint64_t, store::Dataset const*) {
  // At the default of 0 replicas the product is 0, so a plain census claims nothing here.
  return saturating_mul<std::uint64_t>(value_u64(v, "null"), 640);
}
// One u32 column per rung: as many rungs as the text has pieces.
std::uint64_t ladder_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const*) {
  auto const text = param_text(v, "resolutions").value_or("");
  // Counts commas without parsing, so a malformed piece still counts as a rung. The default list
  // has five commas, hence six rungs and 6 × 4 = 24 bytes per node.
  std::uint64_t const rungs = 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), ','));
  return saturating_mul<std::uint64_t>(saturating_mul<std::uint64_t>(rungs, n), 4);
}
// One node index per seed given, duplicates kept.
std::uint64_t seeds_bytes(ParamValues const& v, std::uint64_t, std::uint64_t, store::Dataset const*) {
  auto const text = param_text(v, "seeds").value_or("");
  // For a text such as "a,b,c" two commas make three seeds, 24 bytes.
  std::uint64_t count = 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.end(), ','));
  // Seeds may also come as a JSON list, whose length then replaces the comma count. The lookup is
  // tested against end() before it is dereferenced, and a value that is no list leaves the count
  // alone.
  if (auto const* list = v.find("seeds") != v.end() ? v.find("seeds")->second.as_array() : nullptr)
    count = list->size();
  return saturating_mul<std::uint64_t>(count, 8);
}
// The kept groups' matrix, on as many groups as the grouping has where it is
// stored already (else as many as there are nodes).
std::uint64_t mixing_bytes(ParamValues const& v, std::uint64_t n, std::uint64_t, store::Dataset const* dataset) {
  // Every node in a group of its own is the worst case. It stands when there is no dataset or the
  // grouping cannot be resolved; a failed resolution is not reported from here, it merely leaves
  // the larger figure.
  std::uint64_t groups = n;
  if (dataset)
    if (auto const resolved = resolve_node_groups(*dataset, param_text(v, "groups").value_or("")))
      groups = resolved->labels.size();
  return mixing_matrix_bytes(groups, value_u64(v, "top"));
}

// ---- The work a parameter's value bounds -------------------------------------------
// Each is the most elementary steps its run takes, as a double so that a
// bound past every integer reads as itself; +infinity where there is none.

double as_steps(std::uint64_t v) { return static_cast<double>(v); }

double ppr_steps(ParamValues const& v, std::uint64_t n, std::uint64_t) {
  // With the defaults 1/(ε·(1 − damping)) is 1 / (1e-7 × 0.15), about 6.7e7 edge visits whatever
  // the size of the graph; one step per node is added to it. Halving ε doubles the first part.
  return ppr_edge_visit_bound(param_f64(v, "epsilon"), param_f64(v, "damping")) + as_steps(n);
}
double katz_steps(ParamValues const& v, std::uint64_t n, std::uint64_t m) {
  return katz_step_bound(value_u64(v, "max_iterations"), n, m);
}
// Each replica: its swap attempts (sweeps × edges), then its measures, the
// transitivity's triangle count about m^1.5.
double null_steps(ParamValues const& v, std::uint64_t, std::uint64_t m) {
  double const edges = as_steps(m);
  // The 1 added to the root keeps the triangle term at or above the plain pass over the edges. For
  // 10,000 edges it is 10,000 × (100 + 1) = 1,010,000 steps, against 10,000 without transitivity.
  double const measures = param_bool(v, "transitivity") ? edges * (std::sqrt(edges) + 1) : edges;
  // With 10,000 edges, 2 sweeps, 10 replicas and no transitivity: 10 × (20,000 + 10,000 + 1) =
  // 300,010. The 1 keeps the number of replicas in the bound even for a graph without edges, where
  // the other terms are 0.
  return as_steps(value_u64(v, "replicas")) * (std::ceil(param_f64(v, "sweeps") * edges) + measures + 1);
}
// Correction and smoothing: `iterations` rounds each, every round a class
// row per node and per edge end.
double cands_steps(ParamValues const& v, std::uint64_t n, std::uint64_t m) {
  // The leading 2 stands for the two phases, the one beside m for the two ends of an edge. Thirty
  // iterations, 16 classes, 1,000,000 edges and 100,000 nodes give 960 × 2,100,000, about 2.0e9
  // steps.
  return 2 * as_steps(value_u64(v, "iterations")) * as_steps(value_u64(v, "classes")) * (2 * as_steps(m) + as_steps(n));
}
// The flow: at most kInfomapFlowIterations power-iteration sweeps over the
// links and nodes, whatever the teleportation.
double infomap_steps(ParamValues const&, std::uint64_t n, std::uint64_t m) {
  // The parameter values are left unnamed because none of them changes the bound; it grows with
  // the graph alone.
  return as_steps(kInfomapFlowIterations) * (as_steps(m) + as_steps(n));
}
// Lanczos takes at most one step per node in view, each a product over the
// edges both ways and a reorthogonalisation against the basis so far; then
// the tridiagonal eigenproblem.
double maglap_steps(ParamValues const& v, std::uint64_t n, std::uint64_t m) {
  // A basis cannot hold more vectors than there are nodes, so asking for 500 steps on 100 nodes
  // counts 100.
  double const s = as_steps(std::min(n, value_u64(v, "steps")));
  // Products with the matrix, reorthogonalisation and the small eigenproblem, in that order. For s
  // = 100, 5,000 edges and 1,000 nodes they are 1.1e6, 1e7 and 6.4e7, so on a small graph the
  // cubic term rules; on a large one the first two take over.
  return s * (2 * as_steps(m) + as_steps(n)) + s * s * as_steps(n) + 64 * s * s * s;
}

// Attaches a step estimator as sizing() does a byte estimator. A spec can carry both, as the
// `steps` of the magnetic Laplacian does.
ParamSpec working(ParamWork work, ParamSpec spec) { return param_spec_working(std::move(spec), work); }

// The three parts are what the steps consist of, what the user can change to have fewer, and the
// estimator. One constant may serve several parameters of an entry, so its advice names them all:
// here both `epsilon` and `damping` carry it.
constexpr ParamWork kPprWork{"edge visits of the local push, 1/(ε·(1 − damping))",
                             "raise `epsilon` or lower `damping`", &ppr_steps};
constexpr ParamWork kKatzWork{"Katz sweeps over the graph", "lower `max_iterations`", &katz_steps};
constexpr ParamWork kNullWork{"swap attempts and measures over the replicas", "lower `replicas` or `sweeps`",
                              &null_steps};
constexpr ParamWork kCandsWork{"correction and smoothing rounds", "lower `iterations` or `classes`", &cands_steps};
// Since infomap_steps reads no parameter, a smaller scope is the one remedy its advice can offer.
constexpr ParamWork kInfomapWork{"the flow's power iteration", "scope the run to fewer nodes", &infomap_steps};
constexpr ParamWork kMaglapWork{"Lanczos steps with reorthogonalisation", "lower `steps` or scope the run",
                                &maglap_steps};

// A stateless entry: everything it says is constant program data.
class CatalogueEntry final : public Analysis {
 public:
  // Stores views, spans and a function pointer and copies no text, so whatever is passed must
  // outlive the entry; the literals and namespace-scope arrays below do. A null `params` means an
  // entry without parameters, and leaving out `outputs` declares no columns. The arguments are
  // matched by position, with two adjacent booleans, so a swap of `standard` and `experimental`
  // would still compile.
  constexpr CatalogueEntry(std::string_view name, std::string_view title, std::string_view description,
                           Params params, std::span<const std::string_view> deps,
                           std::span<const Requirement> reqs, bool standard, bool experimental,
                           std::span<const OutputColumn> outputs = {})
      : name_(name),
        title_(title),
        description_(description),
        params_(params),
        deps_(deps),
        reqs_(reqs),
        standard_(standard),
        experimental_(experimental),
        outputs_(outputs) {}

  std::string_view name() const override { return name_; }
  std::string_view title() const override { return title_; }
  std::string_view description() const override { return description_; }
  // Builds a fresh list on each call, so a caller may keep or change what it gets without touching
  // the entry.
  std::vector<ParamSpec> params() const override { return params_ ? params_() : std::vector<ParamSpec>{}; }
  std::span<const std::string_view> dependencies() const override { return deps_; }
  std::span<const Requirement> requirements() const override { return reqs_; }
  bool standard() const override { return standard_; }
  bool experimental() const override { return experimental_; }
  std::span<const OutputColumn> outputs() const override { return outputs_; }
  core::Result<AnalysisResult> run(RunContext const& context) const override {
    // The kernel is looked up by the entry's name at each run, so renaming an entry without
    // renaming its adapter turns it into one that refuses. analysis_available() makes the same
    // lookup, which keeps its answer in step with what happens here.
    if (auto fn = find_analysis_run(name_)) return fn(context);
    return std::unexpected(CoreError::unsupported(fmt::format("analysis `{}` is not available yet", name_)));
  }

 private:
  // None of these members owns its data; see the constructor for how long it has to live.
  std::string_view name_, title_, description_;
  Params params_;
  std::span<const std::string_view> deps_;
  std::span<const Requirement> reqs_;
  bool standard_, experimental_;
  std::span<const OutputColumn> outputs_;
};

// A named array at namespace scope, because the entries keep spans into it; a temporary list would
// be gone once the entry was built.
constexpr std::array<Requirement, 1> kDirected = {Requirement::DirectedGraph};
constexpr std::array<Requirement, 1> kTimeRole = {Requirement::TimeRole};
// Must match the name of the FastRP entry below, as dependencies are given by name. It is also the
// default of the `embedding` parameter, though that one can point at an embedding stored under
// another name.
constexpr std::array<std::string_view, 1> kFastrpDependency = {"fastrp"};
// Spelled-out empty spans, so that each entry in the table says outright that it needs nothing.
constexpr std::span<const Requirement> kNoReqs{};
constexpr std::span<const std::string_view> kNoDeps{};

// ---- Parameter lists ----------------------------------------------------------

std::vector<ParamSpec> dist_params() {
  return {in(kCount32, param_spec_new("xmin_candidates", ParamKind::Integer, integer(200),
                                    "xmin values tried when fitting the power-law tail"))};
}

std::vector<ParamSpec> decompose_params() {
  return {in(kCount, param_spec_new("connector_max_degree", ParamKind::Integer, integer(64),
                                    "nodes with more neighbours are not grouped as connectors"))};
}

std::vector<ParamSpec> klcore_params() {
  // Zero is accepted for `k` and `l` and puts no condition on that side, since every node has at
  // least 0 neighbours. `k` and `l` ask for membership in one core, whereas `frontier_k` sets how
  // far the separate table over k goes.
  return {
      in(kCount32, param_spec_new("k", ParamKind::Integer, integer(2), "minimum distinct in-neighbours inside the core")),
      in(kCount32,
         param_spec_new("l", ParamKind::Integer, integer(2), "minimum distinct out-neighbours inside the core")),
      in(kCount32, param_spec_new("frontier_k", ParamKind::Integer, integer(16),
                                "compute the largest non-empty l for k = 1 … this (0 skips it)"))};
}

std::vector<ParamSpec> pagerank_params() {
  // Unlike the local push below, damping may be exactly 1 and tolerance exactly 0 here:
  // `max_iterations` ends the run even if the change does not fall below the tolerance.
  return {
      in(kProbability, param_spec_new("damping", ParamKind::Number, number(0.85), "probability of following an edge")),
      in(kTolerance,
         param_spec_new("tolerance", ParamKind::Number, number(1e-8), "stop when the L1 change is below this")),
      in(kCount32, param_spec_new("max_iterations", ParamKind::Integer, integer(100), "iteration cap")),
      param_spec_new("weighted", ParamKind::Bool, json::Value(false),
                     "walk edges in proportion to the weight role (a tie strength)")};
}

// A damping of 1 or an epsilon of 0 is a push that need not end; a negative
// damping gives no probabilities; a hub cap of 0 keeps every residual.
std::vector<ParamSpec> ppr_params() {
  // `seeds` has a null default, so there is no run without the caller naming nodes. The two
  // parameters that set the push bound, `damping` and `epsilon`, both carry kPprWork; `hub_cap`
  // does not enter the estimate.
  return {sizing({"personalised PageRank seeds", &seeds_bytes},
                 param_spec_new("seeds", ParamKind::NodeIds, json::Value(),
                                "node IDs as the data names them, at least one: a comma-separated text (spaces "
                                "around each ID trimmed) or a list of ID strings")),
          param_spec_choice("direction", {"forward", "reverse"},
                            "forward follows edges, reverse walks them backwards"),
          working(kPprWork, in(ParamRange::at_least(0).below(1),
                               param_spec_new("damping", ParamKind::Number, number(0.85),
                                              "probability of continuing the walk"))),
          working(kPprWork, in(ParamRange::above(0), param_spec_new("epsilon", ParamKind::Number, number(1e-7),
                                                                   "push threshold per unit of degree"))),
          in(ParamRange::at_least(1), param_spec_new("hub_cap", ParamKind::Integer, integer(100000),
                                                     "nodes with more links keep their residual instead of pushing it")),
          param_spec_new("weighted", ParamKind::Bool, json::Value(false), "weight edges by the tie-strength role")};
}

std::vector<ParamSpec> hits_params() {
  return {param_spec_text("within", TextForm::Partition, "",
                          "partition column (e.g. `louvain`) to compute HITS inside each group"),
          in(kCount32, param_spec_new("max_iterations", ParamKind::Integer, integer(100), "iteration cap")),
          in(kTolerance,
             param_spec_new("tolerance", ParamKind::Number, number(1e-8), "stop when the L1 change is below this")),
          param_spec_new("weighted", ParamKind::Bool, json::Value(false), "weight edges by the tie-strength role")};
}

std::vector<ParamSpec> katz_params() {
  // The share is turned into a damping by the graph itself: with λmax = 20, the default 0.85 means
  // α = 0.85 / 20 = 0.0425. The same share therefore has a comparable effect on graphs of
  // different density.
  return {working(kKatzWork, in(kOpenShare, param_spec_new("alpha_share", ParamKind::Number, number(0.85),
                                                            "α as a share of 1/λmax (λmax to a relative 1e-9)"))),
          working(kKatzWork,
                  in(kCount32, param_spec_new("max_iterations", ParamKind::Integer, integer(200), "iteration cap"))),
          in(kTolerance, param_spec_new("tolerance", ParamKind::Number, number(1e-9),
                                        "stop when the relative L1 change is below this")),
          param_spec_new("weighted", ParamKind::Bool, json::Value(false), "weight edges by the tie-strength role")};
}

std::vector<ParamSpec> eigenvector_params() {
  // Power iteration gains less per round the closer the second eigenvalue is to the first in size,
  // so the default cap of 2,000 is well above the 100 of PageRank and HITS and the 200 of Katz.
  return {
      in(kTolerance, param_spec_new("tolerance", ParamKind::Number, number(1e-9),
                                    "stop when ‖Ax − λx‖₁ / (λ + 1) per node is below this")),
      in(kCount32, param_spec_new("max_iterations", ParamKind::Integer, integer(2000), "cap on matrix–vector products")),
      param_spec_new("weighted", ParamKind::Bool, json::Value(false),
                     "use the weight role's tie strengths instead of edge multiplicities")};
}

std::vector<ParamSpec> hyperball_params() {
  return {param_spec_choice("direction", {"in", "out", "both"},
                            "in: balls of nodes that reach v (harmonic centrality); out: what v reaches"),
          param_spec_choice("method", {"auto", "exact", "hyperball"},
                            "auto: exact while nodes × links stays below 1e10, else HyperBall"),
          sizing({"HyperBall counters", &hyperball_bytes},
                 [] {
                   // A range cannot say "power of two", so the spec is built inside a lambda
                   // called on the spot, which can set the flag before sizing() wraps the result.
                   // Together they admit 16, 32, 64, 128 and 256; 100 lies in the range but fails
                   // the flag. HyperLogLog picks a register from some bits of the hash, which is
                   // why the count has this form.
                   auto s = in(ParamRange::at_least(16).at_most(256),
                               param_spec_new("registers", ParamKind::Integer, integer(64),
                                              "HyperBall: HyperLogLog registers per node (16–256, power of two)"));
                   s.power_of_two = true;
                   return s;
                 }()),
          in(kCount, param_spec_new("hops", ParamKind::Integer, integer(2), "h for the h-hop reach column")),
          in(kCount32,
             param_spec_new("max-rounds", ParamKind::Integer, integer(1000), "HyperBall: stop after this many hops")),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "HyperBall: hash seed"))};
}

std::vector<ParamSpec> closeness_params() {
  // `pivots` is clamped at the bottom, not refused: 0 runs with one search. It has no upper clamp.
  return {param_spec_choice("direction", {"in", "out", "both"},
                            "in: distances from other nodes (networkx's default); out: to other nodes"),
          param_spec_choice("method", {"auto", "exact", "sampled"},
                            "auto: exact while nodes × links stays below 1e10, else sampled"),
          clamped(ParamRange::at_least(1), param_spec_new("pivots", ParamKind::Integer, integer(kClosenessDefaultPivots),
                                                          "sampled: breadth-first searches from this many random nodes")),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "sampled: pivot seed"))};
}

// The sample bound ω = (log₂(VD − 2) + 1 + ln(2/δ)) / (2ε²) and each node's
// failure share δ / (2n) must stay finite, non-zero doubles, or the bound
// test reads NaN and no run could honour the promise: ε down to 1e-150 and
// δ down to 1e-290 keep them so for any graph of 2^32 nodes.
constexpr ParamRange kBetweennessEpsilon = ParamRange::at_least(1e-150).below(1);
// At ε = 1e-150, ε² is 1e-300, still above the smallest normal double of about 2.2e-308. At δ =
// 1e-290 and 2^32 nodes, δ / (2n) is about 1.2e-300. Lowering either limit by some ten powers of
// ten would use up that margin.
constexpr ParamRange kBetweennessDelta = ParamRange::at_least(1e-290).below(1);

std::vector<ParamSpec> betweenness_params() {
  // With the defaults and a vertex diameter of 10, ω = (3 + 1 + ln 20) / (2 × 0.005²), about
  // 139,915 samples, well under the cap of 2,000,000. Halving ε multiplies ω by four, to about
  // 559,658, so `epsilon` is by far the costliest knob here; δ enters through a logarithm alone.
  return {in(kBetweennessEpsilon, param_spec_new("epsilon", ParamKind::Number, number(0.005), "absolute error bound")),
          in(kBetweennessDelta, param_spec_new("delta", ParamKind::Number, number(0.1), "failure probability")),
          in(kCount32, param_spec_new("max-samples", ParamKind::Integer, integer(2000000),
                                    "stop here even if the bound is not met")),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "sampling seed"))};
}

std::vector<ParamSpec> clustering_params() {
  return {param_spec_new("weighted", ParamKind::Bool, json::Value(false),
                         "Onnela et al. weighted clustering: geometric mean of the triangle's tie strengths, each "
                         "divided by the largest")};
}

std::vector<ParamSpec> densest_params() {
  // A request for 5,000 passes runs 1,000, with a note, where a range would have refused it. The
  // `directed` switch is on by default although the entry itself does not require a directed
  // graph.
  return {
      clamped(ParamRange::at_least(1).at_most(1000), param_spec_new("passes", ParamKind::Integer, integer(4),
                                                      "Greedy++ peeling passes (1 = Charikar's greedy)")),
      param_spec_new("directed", ParamKind::Bool, json::Value(true), "also the directed [x,y]-core (directed graphs)")};
}

std::vector<ParamSpec> triads_params() {
  // `exact-limit` has no 32-bit ceiling, as it is compared with an edge count, while `samples` and
  // `null` have one. The memory estimate reads `null` alone, so replicas are charged for whichever
  // mode the edge count leads to.
  return {in(kCount,
             param_spec_new("exact-limit", ParamKind::Integer, integer(2000000), "largest edge count counted exactly")),
          in(kCount32, param_spec_new("samples", ParamKind::Integer, integer(4000000), "wedges sampled above the limit")),
          sizing({"triad census replicas", &triads_null_bytes},
                 in(kCount32, param_spec_new("null", ParamKind::Integer, integer(0),
                                             "degree-preserving replicas for z-scores (exact mode)"))),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "sampling and null seed"))};
}

std::vector<ParamSpec> fastrp_params() {
  // Dimensions and hops outside their bounds are moved to the nearest one, so `dim=1000` runs with
  // 512. `dim` alone sizes memory: the estimate does not depend on `hops`.
  return {sizing({"FastRP buffers", &fastrp_bytes},
                 clamped(ParamRange::at_least(4).at_most(512),
                         param_spec_new("dim", ParamKind::Integer, integer(64), "dimensions"))),
          clamped(ParamRange::at_least(1).at_most(8),
                  param_spec_new("hops", ParamKind::Integer, integer(3), "propagation steps (weights 1, 1, 1, …)")),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "projection seed"))};
}

std::vector<ParamSpec> cands_params() {
  // The clamp of `classes`, 2 to 64, is repeated in run_cands as an assertion on the value it
  // receives, so the two have to be changed together. `iterations` ends at 10,000 and is refused
  // above that, whereas `classes` is moved into place.
  return {param_spec_text("property", TextForm::CategoricalProperty, "", "categorical node property to predict"),
          param_spec_text("embedding", TextForm::Embedding, "fastrp",
                          "the stored FastRP embedding to read: the name its run stored it under"),
          sizing({"Correct & Smooth matrices", &cands_bytes},
                 clamped(ParamRange::at_least(2).at_most(64),
                         param_spec_new("classes", ParamKind::Integer, integer(16),
                                        "most frequent values predicted (others ignored)"))),
          working(kCandsWork,
                  in(kProbability, param_spec_new("alpha", ParamKind::Number, number(0.8), "propagation strength"))),
          working(kCandsWork, in(ParamRange::at_least(0).at_most(10000),
                                 param_spec_new("iterations", ParamKind::Integer, integer(30), "propagation rounds"))),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "hold-out seed"))};
}

std::vector<ParamSpec> temporal_params() {
  // `keep` stops at 0.99, so each subsample leaves out about 1% of the edges or more; at 1 the
  // subsamples would all equal the slice and could say nothing about significance. `min-size`,
  // `bootstrap` and `seed` have no upper limit of their own, but `bootstrap` is held by its memory
  // estimate.
  return {param_spec_text("slice", TextForm::Duration, "7d", "slice width: <n>s|m|h|d|w"),
          in(kCount, param_spec_new("min-size", ParamKind::Integer, integer(20), "smallest community tracked")),
          sizing({"temporal bootstrap replicates", &bootstrap_bytes},
                 in(kCount, param_spec_new("bootstrap", ParamKind::Integer, integer(10),
                                           "edge subsamplings for event significance"))),
          clamped(ParamRange::at_least(0.5).at_most(0.99),
                  param_spec_new("keep", ParamKind::Number, number(0.9), "share of each slice's edges kept per subsample")),
          param_spec_new("warm-start", ParamKind::Bool, json::Value(false),
                         "start each slice's Leiden from the previous slice (steadier labels, but it rarely breaks a "
                         "community apart, so splits go unseen)"),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "Leiden and resampling seed"))};
}

std::vector<ParamSpec> maglap_params() {
  // `steps` sets both the size of the basis and the work, so it is wrapped twice; `eigenvectors`
  // adds memory only. At the default charge 0.25 one directed edge turns the phase by 2π × 0.25, a
  // quarter turn.
  return {
      working(kMaglapWork, in(kAnyFinite, param_spec_new("q", ParamKind::Number, number(0.25),
                                                         "charge: phase step 2πq per directed edge"))),
      sizing({"magnetic Laplacian basis", &maglap_bytes},
             clamped(ParamRange::at_least(1), param_spec_new("eigenvectors", ParamKind::Integer, integer(3),
                                                             "how many of the lowest eigenpairs"))),
      working(kMaglapWork,
              sizing({"magnetic Laplacian basis", &maglap_bytes},
                     in(ParamRange::at_least(1),
                        param_spec_new("steps", ParamKind::Integer, integer(kMaglapDefaultSteps), "Lanczos steps")))),
      in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "start vector seed"))};
}

// Shared by the plain run, the ladder and the stability run, so a change to its options or its
// text reaches all three at once. The same holds for `weighted` and `deterministic` below.
ParamSpec leiden_objective() {
  return param_spec_choice("objective", {"modularity", "cpm"},
                           "modularity (with resolution γ) or the constant Potts model");
}
// Left out of the ladder, which takes a whole list of resolutions instead.
ParamSpec leiden_resolution() {
  return in(kResolution, param_spec_new("resolution", ParamKind::Number, number(1.0),
                                       "γ: larger gives smaller communities (for CPM, the density threshold)"));
}
// The stability run declares its own `seed`, because there the number is the first of a series.
ParamSpec leiden_seed() {
  return in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "random order of node visits"));
}
// Louvain uses this one as well, so the wording must fit both methods.
ParamSpec leiden_weighted() {
  return param_spec_new("weighted", ParamKind::Bool, json::Value(false),
                        "use the weight role's tie strengths instead of edge multiplicities");
}
ParamSpec leiden_deterministic() {
  return param_spec_new("deterministic", ParamKind::Bool, json::Value(false),
                        "run on one thread (a seed gives the same result on any number of threads anyway)");
}

std::vector<ParamSpec> leiden_params() {
  // `warm_start` accepts a partition of another bundle too, hence its own text form; the
  // `partition` and `within` parameters elsewhere in the catalogue take TextForm::Partition.
  return {leiden_objective(),
          leiden_resolution(),
          leiden_seed(),
          leiden_weighted(),
          leiden_deterministic(),
          param_spec_text("warm_start", TextForm::PartitionHereOrElsewhere, "",
                          "start from a partition: `result` here, or `<bundle>:result` of an earlier version "
                          "(matched by node ID)")};
}

std::vector<ParamSpec> leiden_ladder_params() {
  // The list is a text, so its memory estimate counts the pieces, while ladder_rungs() parses it
  // to learn which columns a run will have.
  return {leiden_objective(), leiden_seed(), leiden_weighted(), leiden_deterministic(),
          sizing({"Leiden ladder rungs", &ladder_bytes},
                 param_spec_text("resolutions", TextForm::ResolutionList, "0.25,0.5,1,2,4,8",
                                 "comma-separated γ values"))};
}

std::vector<ParamSpec> leiden_stability_params() {
  // `runs` cannot go below 2, since agreement between runs needs a pair to compare. With the
  // defaults the runs use seeds 1 to 10.
  return {leiden_objective(),
          leiden_resolution(),
          leiden_weighted(),
          leiden_deterministic(),
          sizing({"Leiden stability runs", &stability_bytes},
                 clamped(ParamRange::at_least(2), param_spec_new("runs", ParamKind::Integer, integer(10), "number of seeds"))),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "first seed (runs use seed, seed+1, …)"))};
}

std::vector<ParamSpec> infomap_params() {
  // The flow has always followed the weight role where the dataset has one,
  // so the switch is on unless turned off.
  return {working(kInfomapWork, in(kProbability, param_spec_new("teleport", ParamKind::Number, number(0.15),
                                                                 "teleportation probability τ"))),
          in(kCount, param_spec_new("max-nodes", ParamKind::Integer, integer(3000000),
                                    "refuse larger views (scope to a core)")),
          in(kCount, param_spec_new("budget", ParamKind::Integer, integer(600), "time budget in seconds")),
          param_spec_new("weighted", ParamKind::Bool, json::Value(true),
                         "let the flow follow the edge weights (false: every link carries the same flow)")};
}

std::vector<ParamSpec> roles_params() {
  return {param_spec_text("partition", TextForm::PartitionOrProperty, "leiden",
                          "the groups: a partition result or a categorical node property"),
          param_spec_text("attribute", TextForm::PartitionOrProperty, "",
                          "optional categorical node property (or partition) for attribute participation")};
}

std::vector<ParamSpec> mixing_params() {
  return {
      param_spec_text("groups", TextForm::PartitionOrProperty, "leiden",
                      "a partition result or a categorical node property"),
      sizing({"mixing matrix", &mixing_bytes}, in(kCount, param_spec_new("top", ParamKind::Integer, integer(50),
                                "largest groups kept in the matrix (the rest are merged as `other`)")))};
}

std::vector<ParamSpec> louvain_params() {
  return {in(kResolution,
             param_spec_new("resolution", ParamKind::Number, number(1.0), "γ: above 1 gives smaller communities")),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "random order of local moving")),
          leiden_weighted()};
}

std::vector<ParamSpec> null_params() {
  // At least two replicas are needed because a z-score divides by their spread, and a single value
  // has none. `sweeps` excludes 0, which would leave every replica identical to the input. Two
  // sweeps over 10,000 edges are 20,000 swap attempts per replica.
  return {working(kNullWork, sizing({"null-model replica values", &null_bytes},
                                    in(ParamRange::at_least(2), param_spec_new("replicas", ParamKind::Integer,
                                                                               integer(10), "randomised graphs")))),
          working(kNullWork, in(ParamRange::above(0).at_most(1000),
                                param_spec_new("sweeps", ParamKind::Number, number(2.0),
                                               "swap attempts per replica, in multiples of edges"))),
          in(kCount, param_spec_new("seed", ParamKind::Integer, integer(1), "random seed")),
          param_spec_text("partition", TextForm::Partition, "",
                          "partition column (e.g. `louvain`) whose modularity to test"),
          param_spec_new("transitivity", ParamKind::Bool, json::Value(false),
                         "also test transitivity (triangle counting per replica; slower)")};
}

// ---- What each run stores ---------------------------------------------------------

constexpr OutputColumn kDegreeOutputs[] = {
    {"out", ColumnEntity::Node, true}, {"in", ColumnEntity::Node, true}, {"degree", ColumnEntity::Node, true},
    {"out_strength", ColumnEntity::Node, true}, {"in_strength", ColumnEntity::Node, true},
    {"strength", ColumnEntity::Node, true}};
// The third value says whether a column is a quantity; roles, memberships and group numbers are
// not, even if stored as numbers. `leaf_hub` uses named members so that the ones between `numeric`
// and `node_rows` keep their defaults; its values are marked as rows of nodes.
constexpr OutputColumn kDecomposeOutputs[] = {
    {"role", ColumnEntity::Node, false}, {"core", ColumnEntity::Node, false},
    {"two_core", ColumnEntity::Node, false},
    {.name = "leaf_hub", .entity = ColumnEntity::Node, .numeric = true, .node_rows = true},
    {"leaves", ColumnEntity::Node, true}, {"connector_group", ColumnEntity::Node, false}};
// Component numbers are labels: their difference or mean says nothing, so the column is not marked
// numeric.
constexpr OutputColumn kWccOutputs[] = {{"component", ColumnEntity::Node, false}};
constexpr OutputColumn kSccOutputs[] = {{"component", ColumnEntity::Node, false}};
constexpr OutputColumn kBowtieOutputs[] = {
    {"class", ColumnEntity::Node, false}, {"core_distance", ColumnEntity::Node, true}};
constexpr OutputColumn kCondensationOutputs[] = {
    {"depth", ColumnEntity::Node, true}, {"height", ColumnEntity::Node, true}};
constexpr OutputColumn kReciprocityOutputs[] = {
    {"share", ColumnEntity::Node, true}, {"mutual", ColumnEntity::Node, true}};
// Both are ordered quantities, which is what makes a filter such as `analysis:cores >= k`
// meaningful. The `core` column of the decomposition shares the name but is not numeric.
constexpr OutputColumn kCoresOutputs[] = {{"core", ColumnEntity::Node, true}, {"onion", ColumnEntity::Node, true}};
constexpr OutputColumn kKlcoreOutputs[] = {{"member", ColumnEntity::Node, false}};
constexpr OutputColumn kPagerankOutputs[] = {{"pagerank", ColumnEntity::Node, true}};
constexpr OutputColumn kPprOutputs[] = {{"ppr", ColumnEntity::Node, true}};
constexpr OutputColumn kHitsOutputs[] = {{"authority", ColumnEntity::Node, true}, {"hub", ColumnEntity::Node, true}};
constexpr OutputColumn kKatzOutputs[] = {{"katz", ColumnEntity::Node, true}};
constexpr OutputColumn kEigenvectorOutputs[] = {{"eigenvector", ColumnEntity::Node, true}};
// The star stands for a part of the name that is not fixed in this table. No function is given to
// check it, unlike the wildcards of Leiden and the temporal run further down.
constexpr OutputColumn kHyperballOutputs[] = {
    {"harmonic", ColumnEntity::Node, true}, {"reach", ColumnEntity::Node, true},
    {"reach_*", ColumnEntity::Node, true}};
constexpr OutputColumn kClosenessOutputs[] = {{"closeness", ColumnEntity::Node, true}};
constexpr OutputColumn kBetweennessOutputs[] = {{"betweenness", ColumnEntity::Node, true}};
constexpr OutputColumn kClusteringOutputs[] = {
    {"clustering", ColumnEntity::Node, true}, {"triangles", ColumnEntity::Node, true}};
constexpr OutputColumn kTrussOutputs[] = {
    {"truss", ColumnEntity::Edge, true}, {"node_truss", ColumnEntity::Node, true}};
constexpr OutputColumn kDensestOutputs[] = {
    {"densest", ColumnEntity::Node, false}, {"sources", ColumnEntity::Node, false},
    {"targets", ColumnEntity::Node, false}};
constexpr OutputColumn kFastrpOutputs[] = {{"embedded", ColumnEntity::Node, false}};
// The null stands for the missing wildcard check, so that the text after it can say why the column
// may have nothing to show. It describes the same case, no known value in view, for which
// run_cands adds its summary note.
constexpr OutputColumn kCandsOutputs[] = {
    {"label", ColumnEntity::Node, false},
    {"confidence", ColumnEntity::Node, true, nullptr,
     "no node in view has a value of the property, so nothing was predicted"}};
constexpr OutputColumn kOddballOutputs[] = {
    {"ego_nodes", ColumnEntity::Node, true}, {"ego_edges", ColumnEntity::Node, true},
    {"oddball", ColumnEntity::Node, true}};
// ---- The columns a wildcard stands for -----------------------------------------------

// A decimal index below `count`, written without leading zeros.
bool index_below(std::string_view suffix, std::uint64_t count) {
  // At most 19 digits means at most 9,999,999,999,999,999,999, below 2^64, so the sum cannot wrap.
  // "0" passes but "00" and "07" do not, which leaves each index a single spelling and so a single
  // column name.
  if (suffix.empty() || suffix.size() > 19 || (suffix.size() > 1 && suffix.front() == '0')) return false;
  std::uint64_t v = 0;
  for (char c : suffix) {
    if (c < '0' || c > '9') return false;
    // "12" goes 1, then 1 × 10 + 2 = 12, and is accepted for a count of 13 or more, as indices
    // start at 0.
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v < count;
}
// One partition per pass of the first iteration, at most.
// The levels a run keeps depend on the view: the run is reproduced to count them.
core::Result<bool> leiden_levels(std::string_view suffix, ParamValues const& params, PlannedView const& view) {
  // A cheap test first: a suffix that is no number, or one beyond the largest possible pass, is
  // answered without planning the view or running Leiden.
  if (!index_below(suffix, kLeidenMaxPasses)) return false;
  // The view is asked for as late as possible, and a failure to plan it is handed on as the error
  // of this check.
  ORBEL_TRY(auto const* v, view());
  ORBEL_TRY(auto const kept, leiden_level_count(*v, params));
  // From here the suffix is a well-formed level that this view does not have. It gets an error
  // naming the levels that exist and not a plain false: with three kept, asking for level3 reports
  // level0 to level2.
  if (index_below(suffix, kept)) return true;
  // Handled apart because kept - 1 in the message below would wrap around for an unsigned zero.
  if (kept == 0)
    return std::unexpected(core::CoreError::validation("Leiden keeps no level on this view, only `community`"));
  return std::unexpected(core::CoreError::validation(
      kept == 1 ? std::string("Leiden keeps 1 level on this view, level0")
                : fmt::format("Leiden keeps {} levels on this view, level0 to level{}", kept, kept - 1)));
}
// One partition per slice of the timeline the view's times give.
core::Result<bool> temporal_slices(std::string_view suffix, ParamValues const& params, PlannedView const& view) {
  // Unlike the Leiden check there is no fixed maximum to test against first, so the view is
  // planned for any suffix. An unusable slicing comes back as its own error; five slices accept
  // "0" to "4".
  ORBEL_TRY(auto const* v, view());
  ORBEL_TRY(auto const slices, check_temporal_slicing(params, *v));
  return index_below(suffix, slices);
}
// One partition per resolution of the list, named by its shortest text.
core::Result<bool> ladder_rungs(std::string_view suffix, ParamValues const& params, PlannedView const&) {
  ORBEL_TRY(auto const gammas, parse_resolution_list(param_text(params, "resolutions").value_or("")));
  // Compares texts, not numbers, since the text is what names the column: for a rung of 0.5 the
  // suffix "0.5" fits and "0.50" does not, though both read as the same number.
  return std::any_of(gammas.begin(), gammas.end(), [&](double g) { return gamma_text(g) == suffix; });
}

// The fourth value is the check for a wildcard, called with what stands in place of the star: "3"
// for slice3. `midas` has a value per edge while the slices are node partitions, so one run stores
// columns of both kinds.
constexpr OutputColumn kTemporalOutputs[] = {
    {"midas", ColumnEntity::Edge, true}, {"slice*", ColumnEntity::Node, false, &temporal_slices}};
constexpr OutputColumn kMaglapOutputs[] = {
    {"re*", ColumnEntity::Node, true}, {"im*", ColumnEntity::Node, true}, {"phase*", ColumnEntity::Node, true}};
constexpr OutputColumn kLeidenOutputs[] = {
    {"community", ColumnEntity::Node, false}, {"level*", ColumnEntity::Node, false, &leiden_levels}};
constexpr OutputColumn kLeidenLadderOutputs[] = {{"gamma_*", ColumnEntity::Node, false, &ladder_rungs}};
constexpr OutputColumn kLeidenStabilityOutputs[] = {
    {"consensus", ColumnEntity::Node, false}, {"stability", ColumnEntity::Node, true}};
constexpr OutputColumn kInfomapOutputs[] = {{"module", ColumnEntity::Node, false}};
// Plain `z` and `participation` are listed beside `z_*` and `participation_*` because the
// underscore in the patterns keeps them from covering the bare names.
constexpr OutputColumn kRolesOutputs[] = {
    {"role", ColumnEntity::Node, false}, {"z", ColumnEntity::Node, true},
    {"participation", ColumnEntity::Node, true}, {"z_*", ColumnEntity::Node, true},
    {"participation_*", ColumnEntity::Node, true}, {"attribute_participation", ColumnEntity::Node, true}};
constexpr OutputColumn kMixingOutputs[] = {
    {"local", ColumnEntity::Node, true}, {"local_smoothed", ColumnEntity::Node, true}};
constexpr OutputColumn kLouvainOutputs[] = {{"community", ColumnEntity::Node, false}};

// ---- The table ----------------------------------------------------------------------

constexpr bool kStd = true;
// Names for the two booleans at the end of an entry, so that a set flag can be told from its
// neighbour at a glance; an unset one is written false.
constexpr bool kExp = true;

// The null is the place of the parameter function: this analysis has nothing to set.
const CatalogueEntry kDegree{"degree", "Degree",
                             "Out- and in-degree (edge counts, loops once each way) and, with a weight role, strength",
                             nullptr, kNoDeps, kNoReqs, kStd, false, kDegreeOutputs};
// Declares no output columns, as do the triad census and the null model; what they find describes
// the graph as a whole.
const CatalogueEntry kDist{"dist", "Degree distributions",
                           "CCDFs of degree (and strength) with maximum-likelihood power-law, log-normal and cutoff "
                           "fits and likelihood-ratio verdicts",
                           &dist_params, kNoDeps, kNoReqs, kStd, false};
const CatalogueEntry kDecompose{"decompose", "Core / fringe",
                                "Source/sink/transit roles, the in>0∧out>0 core, the 2-core, leaves by hub, and "
                                "connector groups with identical neighbour sets",
                                &decompose_params, kNoDeps, kNoReqs, kStd, false, kDecomposeOutputs};
const CatalogueEntry kWcc{"wcc", "Weak components", "Weakly connected components (direction ignored), by decreasing size",
                          nullptr, kNoDeps, kNoReqs, kStd, false, kWccOutputs};
// Asks for no directed graph, although strong components are a directed notion: undirected data
// fall back to weak components and are not refused. The bow-tie below has no such fallback and
// carries the requirement.
const CatalogueEntry kScc{"scc", "Strong components",
                          "Strongly connected components, by decreasing size (weak components when undirected)",
                          nullptr, kNoDeps, kNoReqs, kStd, false, kSccOutputs};
const CatalogueEntry kBowtie{"bowtie", "Bow-tie",
                             "Giant strongly connected component, what feeds it (IN), what it feeds (OUT), tendrils, "
                             "tubes and the rest, with hop distance to the giant component",
                             nullptr, kNoDeps, kDirected, kStd, false, kBowtieOutputs};
// With components A→B, B→C and A→C, the longest path counts and not the shortest: C has depth 2
// and height 0, A has depth 0 and height 2.
const CatalogueEntry kCondensation{"condensation", "Condensation depth",
                                   "Position in the DAG of strongly connected components: longest path from a source "
                                   "component (depth) and to a sink component (height)",
                                   nullptr, kNoDeps, kDirected, false, false, kCondensationOutputs};
const CatalogueEntry kReciprocity{"reciprocity", "Reciprocity",
                                  "Share of links returned, globally as Garlaschelli–Loffredo ρ (corrected for "
                                  "density) and per node",
                                  nullptr, kNoDeps, kDirected, kStd, false, kReciprocityOutputs};
const CatalogueEntry kCores{"cores", "k-cores and onion layers",
                            "Core number (largest k with the node in the k-core) and onion layer of the symmetric "
                            "projection; filter `analysis:cores >= k` shows the k-core",
                            nullptr, kNoDeps, kNoReqs, kStd, false, kCoresOutputs};
const CatalogueEntry kKlcore{"klcore", "Directed (k,l)-cores",
                             "Membership of the directed (k,l)-core (≥k in-neighbours and ≥l out-neighbours inside "
                             "it), and the frontier: the largest l for each k",
                             &klcore_params, kNoDeps, kDirected, false, false, kKlcoreOutputs};
// Of the walk-based and spectral rankings this is the one marked standard; the personalised form
// could not be, as it needs seeds from the caller.
const CatalogueEntry kPagerank{"pagerank", "PageRank", "Stationary visit probability of a random walk with teleportation",
                               &pagerank_params, kNoDeps, kNoReqs, kStd, false, kPagerankOutputs};
const CatalogueEntry kPpr{"ppr", "Personalised PageRank",
                          "Where random walks from the seed nodes end up (forward: where their flow goes; reverse: "
                          "what feeds them), by local push touching only the neighbourhood",
                          &ppr_params, kNoDeps, kNoReqs, false, false, kPprOutputs};
const CatalogueEntry kHits{"hits", "HITS hubs and authorities",
                           "Authorities are pointed to by good hubs, hubs point to good authorities; optionally "
                           "computed within each group of a partition (edges between groups ignored)",
                           &hits_params, kNoDeps, kDirected, false, false, kHitsOutputs};
const CatalogueEntry kKatz{"katz", "Katz centrality",
                           "Walks of every length arriving at a node, each step damped by α (below 1/λmax); stays "
                           "meaningful on near-acyclic graphs where eigenvector centrality degenerates",
                           &katz_params, kNoDeps, kNoReqs, false, false, kKatzOutputs};
const CatalogueEntry kEigenvector{"eigenvector", "Eigenvector centrality",
                                  "Principal eigenvector of the adjacency matrix by power iteration (in-edges when "
                                  "directed, as networkx); scores are zero outside the dominant component",
                                  &eigenvector_params, kNoDeps, kNoReqs, false, false, kEigenvectorOutputs};
const CatalogueEntry kHyperball{"hyperball", "Distances and harmonic centrality",
                                "Ball sizes per node: harmonic centrality, h-hop and total reach, the distance "
                                "distribution and the effective diameter. Exact (a breadth-first search from every "
                                "node) on small graphs; HyperBall estimates on large ones (per-node relative error "
                                "about 1.04/√registers)",
                                &hyperball_params, kNoDeps, kNoReqs, false, false, kHyperballOutputs};
const CatalogueEntry kCloseness{"closeness", "Closeness centrality",
                                "Inverse mean hop distance to the nodes that reach a node, scaled by the share it is "
                                "reached from (Wasserman–Faust, as networkx); exact on small graphs, pivot-sampled on "
                                "large ones",
                                &closeness_params, kNoDeps, kNoReqs, false, false, kClosenessOutputs};
const CatalogueEntry kBetweenness{"betweenness", "Betweenness (KADABRA)",
                                  "Normalised betweenness estimated by adaptive shortest-path sampling: every node "
                                  "within ε of its true value with probability 1 − δ. Directed graphs follow edge "
                                  "direction. Restrict with --scope (e.g. the core) on very large graphs",
                                  &betweenness_params, kNoDeps, kNoReqs, false, false, kBetweennessOutputs};
const CatalogueEntry kClustering{"clustering", "Clustering coefficient",
                                 "Local clustering coefficient (share of a node's neighbour pairs that are linked) on "
                                 "the undirected simple projection, with average clustering and transitivity",
                                 &clustering_params, kNoDeps, kNoReqs, false, false, kClusteringOutputs};
// In a lone triangle each edge closes one triangle, so k − 2 = 1 and its truss number is 3; in
// four mutually linked nodes each edge closes two, which gives 4.
const CatalogueEntry kTruss{"truss", "k-truss",
                            "Truss number of every edge (largest k with the edge in a subgraph where each edge closes "
                            "≥ k−2 triangles) and of every node (its highest edge), on the symmetric projection",
                            nullptr, kNoDeps, kNoReqs, false, false, kTrussOutputs};
const CatalogueEntry kDensest{"densest", "Densest subgraph",
                              "Greedy++ densest subgraph of the symmetric projection (|E|/|V|), and for directed "
                              "graphs the [x,y]-core with the largest x·y (sources S, targets T; |E(S,T)|/√(|S||T|), "
                              "a 2-approximation)",
                              &densest_params, kNoDeps, kNoReqs, false, false, kDensestOutputs};
const CatalogueEntry kTriads{"triads", "Triad census",
                             "Counts of the 16 directed triad classes: exact up to `exact-limit` edges, else wedge "
                             "sampling with standard errors; `null=R` adds z-scores against R degree-preserving "
                             "replicas (exact mode). Use --scope to restrict to a core",
                             &triads_params, kNoDeps, kNoReqs, false, false};
// Its name is repeated in kFastrpDependency and in the default of the `embedding` parameter, so
// all three have to change together.
const CatalogueEntry kFastrp{"fastrp", "FastRP embedding",
                             "Node embeddings by fast random projection over the symmetric projection (k hops), stored "
                             "as an f16 matrix for similarity search (`similar`, Find similar)",
                             &fastrp_params, kNoDeps, kNoReqs, false, false, kFastrpOutputs};
// The one entry with a dependency: its kernel loads a stored embedding and does not compute one.
const CatalogueEntry kCands{"cands", "Correct & Smooth labels",
                            "Predict a categorical node property where it is missing: nearest class centroid on the "
                            "FastRP embedding, then residual correction and smoothing over the graph. Reports held-out "
                            "accuracy of the base and final predictions",
                            &cands_params, kFastrpDependency, kNoReqs, false, false, kCandsOutputs};
const CatalogueEntry kOddball{"oddball", "Egonet outliers (OddBall)",
                              "Egonet size and edge count per node, the fitted power law E ≈ C·N^β, and each node's "
                              "departure from it (stars and near-cliques score high); plot ego_nodes against "
                              "ego_edges on log axes in Charts",
                              nullptr, kNoDeps, kNoReqs, false, false, kOddballOutputs};
// The one entry that requires a time role, since the slices and the order of events both come from
// it.
const CatalogueEntry kTemporal{"temporal", "Temporal analytics",
                               "Time slices (`slice=7d`): per-slice metrics and Leiden communities, community births, "
                               "deaths, merges and splits with bootstrap significance, rising nodes, change points, "
                               "MIDAS-R edge anomaly scores and a check of how much time order constrains paths",
                               &temporal_params, kNoDeps, kTimeRole, false, false, kTemporalOutputs};
// The one entry marked experimental, and not a standard one. The figure of 100 000 nodes in its
// text is prose: nothing in this entry enforces it.
const CatalogueEntry kMaglap{"maglap", "Magnetic Laplacian (experimental)",
                             "Lowest eigenvectors of the magnetic Laplacian (charge q): a direction-aware spectral "
                             "embedding. Experimental prototype, up to 100 000 nodes; scope it to a core",
                             &maglap_params, kNoDeps, kDirected, false, kExp, kMaglapOutputs};
// The roles and mixing entries take `leiden` as their default grouping without listing a
// dependency on it, because their parameter may name any other partition or a property.
const CatalogueEntry kLeiden{"leiden", "Leiden communities",
                             "Parallel Leiden on the symmetric projection: well-connected communities by modularity or "
                             "CPM, with the partition after each pass of the first iteration and a quality panel",
                             &leiden_params, kNoDeps, kNoReqs, kStd, false, kLeidenOutputs};
const CatalogueEntry kLeidenLadder{"leiden_ladder", "Leiden resolution ladder",
                                   "Leiden at a series of resolutions: one partition per γ, with community counts, "
                                   "quality and the agreement (NMI) between neighbouring rungs",
                                   &leiden_ladder_params, kNoDeps, kNoReqs, false, false, kLeidenLadderOutputs};
const CatalogueEntry kLeidenStability{"leiden_stability", "Leiden seed stability",
                                      "Leiden with several seeds: agreement between runs (NMI), the most typical run "
                                      "as a consensus partition, and per node the share of runs that agree with it",
                                      &leiden_stability_params, kNoDeps, kNoReqs, false, false, kLeidenStabilityOutputs};
const CatalogueEntry kInfomap{"infomap", "Infomap (map equation)",
                              "Modules of directed flow by the two-level map equation with teleportation, comparable "
                              "with Leiden; capped at `max-nodes` (use --scope decompose/core on large graphs) and a "
                              "time budget",
                              &infomap_params, kNoDeps, kNoReqs, false, false, kInfomapOutputs};
const CatalogueEntry kRoles{"roles", "Participation roles",
                            "Guimerà–Amaral roles from within-group degree z and participation coefficient (in, out "
                            "and both), and participation over a categorical attribute",
                            &roles_params, kNoDeps, kNoReqs, false, false, kRolesOutputs};
const CatalogueEntry kMixing{"mixing", "Mixing and assortativity",
                             "Group × group edge counts against the degree-corrected expectation, Newman's "
                             "assortativity, and local assortativity per node",
                             &mixing_params, kNoDeps, kNoReqs, false, false, kMixingOutputs};
const CatalogueEntry kLouvain{"louvain", "Louvain communities",
                              "Modularity communities on the symmetric projection (sequential Louvain; Leiden is "
                              "faster and guarantees connected communities)",
                              &louvain_params, kNoDeps, kNoReqs, false, false, kLouvainOutputs};
const CatalogueEntry kNull{"null", "Null-model z-scores",
                           "Reciprocity, degree assortativity, rich-club density, modularity of a partition and "
                           "(optionally) transitivity against degree-preserving randomised replicas",
                           &null_params, kNoDeps, kNoReqs, false, false};

// The size is written out and has to grow with the list. Too many entries would not compile, but
// too few would leave null pointers at the end, and registry_find reads the name of each element
// without a test. The order here is the one callers see.
const std::array<Analysis const*, 35> kRegistry = {
    &kDegree,     &kDist,       &kDecompose, &kWcc,         &kScc,       &kBowtie,   &kCondensation,
    &kReciprocity, &kCores,     &kKlcore,    &kPagerank,    &kPpr,       &kHits,     &kKatz,
    &kEigenvector, &kHyperball, &kCloseness, &kBetweenness, &kClustering, &kTruss,   &kDensest,
    &kTriads,     &kFastrp,     &kCands,     &kOddball,     &kTemporal,  &kMaglap,   &kLeiden,
    &kLeidenLadder, &kLeidenStability, &kInfomap, &kRoles,  &kMixing,    &kLouvain,  &kNull};

}  // namespace

AnalysisList analysis_registry() { return kRegistry; }

// Walks the list in order and compares names exactly, returning null when none fits, so the result
// has to be tested before use. Taking the list as an argument lets it search any set of analyses,
// not just the built-in table.
Analysis const* registry_find(AnalysisList registry, std::string_view name) {
  for (auto const* a : registry)
    if (a->name() == name) return a;
  return nullptr;
}

// The same search over the built-in table.
Analysis const* registry_find(std::string_view name) { return registry_find(analysis_registry(), name); }

bool analysis_available(Analysis const& analysis) {
  // Only catalogue entries depend on an adapter found by name. Any other implementation of
  // Analysis brings its own run(), so it counts as available without a lookup that would not know
  // its name.
  if (dynamic_cast<CatalogueEntry const*>(&analysis)) return find_analysis_run(analysis.name()) != nullptr;
  return true;
}

}  // namespace orbel::analysis
