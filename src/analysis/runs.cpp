// The run adapters of the catalogue entries whose kernels are built, by
// registry name. Each adapter lives beside its kernel; adding one is one
// line here (and its header's include).

#include <array>
#include <utility>

#include "analysis/distance_runs.hpp"
#include "analysis/embedding_runs.hpp"
#include "analysis/group_runs.hpp"
#include "analysis/peeling_runs.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/registry.hpp"
#include "analysis/structure_runs.hpp"
#include "analysis/temporal_run.hpp"
#include "analysis/triangle_runs.hpp"

namespace orbel::analysis {

namespace {

// The rows are searched from the top and the first equal name wins, so names have to be unique: a
// second row for a name already listed would never be reached. Row order has no other effect on a
// lookup. Each adapter must convert to AnalysisRunFn, or the table does not compile.
constexpr std::pair<std::string_view, AnalysisRunFn> kRuns[] = {
    {"degree", &run_degree},
    {"dist", &run_dist},
    {"wcc", &run_wcc},
    {"scc", &run_scc},
    {"bowtie", &run_bowtie},
    {"condensation", &run_condensation},
    {"reciprocity", &run_reciprocity},
    {"leiden", &run_leiden_analysis},
    {"leiden_ladder", &run_leiden_ladder},
    {"leiden_stability", &run_leiden_stability},
    {"louvain", &run_louvain_analysis},
    {"infomap", &run_infomap},
    {"roles", &run_roles},
    {"mixing", &run_mixing},
    {"cores", &run_cores},
    {"klcore", &run_klcore},
    {"densest", &run_densest},
    {"decompose", &run_decompose},
    {"pagerank", &run_pagerank},
    {"ppr", &run_ppr},
    {"hits", &run_hits},
    {"katz", &run_katz},
    {"eigenvector", &run_eigenvector},
    {"maglap", &run_maglap},
    {"truss", &run_truss},
    {"oddball", &run_oddball},
    {"triads", &run_triads},
    {"null", &run_null_model},
    {"fastrp", &run_fastrp},
    {"cands", &run_cands},
    {"closeness", &run_closeness},
    {"hyperball", &run_hyperball},
    {"betweenness", &run_betweenness},
    {"clustering", &run_clustering},
    {"temporal", &run_temporal},
};

// Holds rows just for the analyses that have an input check of their own; a name without a row
// simply has none. Its names are spelt as in kRuns, since both lookups compare the whole string.
constexpr std::pair<std::string_view, AnalysisInputCheckFn> kInputChecks[] = {
    {"ppr", &check_ppr_inputs},
    {"cands", &check_cands_inputs},
};

}  // namespace

// Compares the name exactly, row by row: "ppr" gives check_ppr_inputs, while "pagerank" matches no
// row and gives null.
AnalysisInputCheckFn find_analysis_input_check(std::string_view name) {
  for (auto const& [n, fn] : kInputChecks)
    if (n == name) return fn;
  // Null covers both an analysis without an input check and a name that is in neither table.
  return nullptr;
}

// Searches kRuns in the same way. The result has to be tested for null before it is called.
AnalysisRunFn find_analysis_run(std::string_view name) {
  for (auto const& [n, fn] : kRuns)
    if (n == name) return fn;
  return nullptr;
}

}  // namespace orbel::analysis
