#pragma once
// The bodies of the Statistics tab: the figures of the open dataset, the
// analyses with their Run buttons, and the held results. The bodies draw
// and fill a request; the tab carries requests out after its sections.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "analysis/result.hpp"
#include "app/kit/facade.hpp"
#include "app/ui/side_tabs/result_view.hpp"
#include "store/manifest.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::app::ui {

struct OverviewFigures {
  double mean_degree = 0;  // out-degree when directed
  double density = 0;
  bool operator==(OverviewFigures const&) const = default;
};
// Mean k·E/N (0 without nodes) and density k·E/(N(N − 1)) (0 below two
// nodes), with k = 1 for a directed graph and 2 otherwise.
OverviewFigures overview_figures(std::uint64_t nodes, std::uint64_t edges, bool directed);

void overview_stats_section(store::Manifest const& manifest);

// Why each registry entry cannot run on a dataset (none: it applies),
// position for position with the registry. The reasons depend only on the
// dataset's roles, so the cache recomputes them only for another dataset.
struct AnalysisReasons {
  std::string dataset_id;
  std::vector<std::optional<std::string>> reasons;
};
std::span<std::optional<std::string> const> analysis_reasons(AnalysisReasons& cache, analysis::AnalysisList registry,
                                                             store::Dataset const& dataset);

// "completed", "notconverged { residual: 0.5, iterations: 20 }",
// "partial { reason: \"time budget\" }": the status text lower-cased whole.
std::string result_summary_text(analysis::ResultStatus const& status);

// One row per analysis that is not experimental, in registry order. `reasons`
// runs parallel to `registry`; `results` are the held results' names and
// `active_labels` the labels of the unfinished jobs. An analysis that slices
// time ("slice" parameter) gets a "Slice width" field under its row, kept
// between frames and starting at the parameter's default; a run of it
// carries the field's text in `run_params`.
void analyses_section(analysis::AnalysisList registry, std::span<std::optional<std::string> const> reasons,
                      std::span<std::string const> results, std::span<std::string const> active_labels,
                      std::optional<std::string>& run_request,
                      std::vector<analysis::ParamText>* run_params = nullptr);

// The right end of an analysis row: "Running" while it runs, else "Run" or
// "Rerun", disabled (with the reason as hover text) when it does not apply.
void analysis_run_control(ImRect row, bool running, bool has_result, std::optional<std::string> const& reason,
                          analysis::Analysis const& analysis, std::optional<std::string>& run_request);

// One nested section per held result, keyed by its name; only "dist" starts
// open. The result views keep their tables in `views`, read through `load`.
void results_section(std::span<analysis::Meta const> results, ResultViews& views, TableLoader const& load,
                     std::optional<std::string>& colour_request);

}  // namespace orbel::app::ui
