/*
 * Decides whether a window export may write its destinations. The stored-file rule is tried on
 * each path first, then the store's gate judges them all together with the open dataset as
 * something being read; refused_destinations turns a refusal into a notice.
 */
#include "app/state/export_gate.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/state/export.hpp"
#include "store/dataset.hpp"

namespace orbel::app {

std::optional<std::string> refuse_window_destinations(AppState const& state, std::string_view what,
                                                      std::vector<store::Written> writes,
                                                      analysis::RequestOrigin origin) {
  // Must run before writes is moved into the destinations below. This refusal brings its own
  // "export:" prefix, so it is returned without `what`.
  for (auto const& w : writes) {
    bool const folder = w.kind == store::WriteKind::Folder || w.kind == store::WriteKind::Film;
    if (auto refusal = export_replace_refusal(origin, w.path, folder)) return refusal;
  }
  store::Destinations destinations{{}, std::move(writes), origin != analysis::RequestOrigin::StoredFile};
  if (state.workspace && state.workspace->dataset)
    destinations.reads.push_back({state.workspace->dataset->root(), "the open dataset", true});
  auto refusal = store::refuse_destinations(std::move(destinations));
  if (!refusal) return std::nullopt;
  return fmt::format("{}: {}", what, *refusal);
}

// A caller that gets true should just return, since the user has already been told.
bool refused_destinations(AppState& state, std::string_view what, std::vector<store::Written> writes,
                          analysis::RequestOrigin origin) {
  auto refusal = refuse_window_destinations(state, what, std::move(writes), origin);
  if (!refusal) return false;
  push_notice(state, std::move(*refusal), true);
  return true;
}

}  // namespace orbel::app
