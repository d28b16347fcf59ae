// The run adapters of the catalogue entries whose kernels are built, by
// registry name. Each adapter lives beside its kernel; adding one is one
// line here (and its header's include).

#include <array>
#include <utility>

#include "analysis/registry.hpp"

namespace orbel::analysis {

namespace {

constexpr std::array<std::pair<std::string_view, AnalysisRunFn>, 0> kRuns = {};

}  // namespace

AnalysisRunFn find_analysis_run(std::string_view name) {
  for (auto const& [n, fn] : kRuns)
    if (n == name) return fn;
  return nullptr;
}

}  // namespace orbel::analysis
