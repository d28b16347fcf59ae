/*
 * Draws the exploration controls for one node and puts the answer of a shortest-path search into
 * words. The rows store what a click should do in the deferred slot, and a finished answer comes
 * back in a later draw through the PathOverlay pointer. The answer line is then shown under the
 * path row, provided the search started at this node.
 */
#include "app/ui/inspector/inspector_explore_section.hpp"

#include <fmt/format.h>

#include "app/kit/numbers.hpp"
#include "app/lists/view_lists.hpp"
#include "app/ui/inspector/explore_rows.hpp"
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "app/kit/text_looks.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {

std::optional<std::string> shortest_path_line(store::Dataset const& dataset, PathOverlay const* answer,
                                              std::uint32_t node) {
  if (answer == nullptr || answer->from != node) return std::nullopt;
  // A target outside the dataset has no ID text, so its bare number is shown.
  std::string const target =
      answer->to < dataset.node_count() ? store::node_id_text(dataset, answer->to) : fmt::format("{}", answer->to);
  if (answer->found) {
    // A path of 4 nodes has 3 hops; an empty list gives 0 instead of wrapping below zero.
    std::size_t const hops = answer->nodes.empty() ? 0 : answer->nodes.size() - 1;
    return fmt::format("{} to {} with {} hops (highlighted).", dataset.directed() ? "Directed path" : "Path", target,
                       hops);
  }
  // Tested before the plain "no path" answer, because a search stopped by its budget proves
  // nothing about whether a path exists.
  if (answer->over_budget_visited) {
    return fmt::format("Not found within budget ({} visited); a path may exist.",
                       format_grouped_u64(*answer->over_budget_visited));
  }
  return fmt::format("{} to {}.", dataset.directed() ? "No directed path" : "No path", target);
}

void node_explore_section(bool enabled, store::Dataset const& dataset, std::uint32_t node, std::string& target_text,
                          PathOverlay const* answer, DeferredOp& op) {
  InspectorBodyScope scope(enabled);
  muted_label("Flow (personalised PageRank)");
  std::vector<lists::FlowChoice> const flows = lists::flow_choices(dataset.directed());
  flow_row(node, flows, op);
  muted_label("Neighbourhood");
  neighbourhood_row(node, dataset.directed(), op);
  muted_label("Degree-of-interest focus");
  interest_row(node, dataset.directed(), op);
  muted_label("Shortest path to");
  shortest_path_row(node, target_text, op);
  if (auto const line = shortest_path_line(dataset, answer, node)) small_grey_label_wrapped(*line);
}

}  // namespace orbel::app::ui
