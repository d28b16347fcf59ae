/*
 * Lays out the inspector's similar-node and suggested-link results for one node and stores what a
 * click asks for. similar_panel draws the query buttons first, then whichever results belong to
 * this node. Both result lists write to one shared pick, which becomes a deferred select_node at
 * the end. The node set button instead copies the hits into a closure that calls
 * replace_node_set_with.
 */
#include "app/ui/inspector/similar_section.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/node_sets.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/ui/inspector/similar_rows.hpp"
#include "app/ui/side_tabs/stat_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "control/view_origins.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::ui {

// True when more than half of the matches are tied: with 20 matches, 11 ties give 22 > 20 and
// count as arbitrary, while 10 ties give 20 > 20 and do not.
bool similar_order_arbitrary(std::uint64_t matches, std::uint64_t ties) {
  return 2 * ties > std::max<std::uint64_t>(matches, 1);
}

std::vector<std::uint32_t> similar_match_nodes(std::span<analysis::SimilarHit const> hits) {
  std::vector<std::uint32_t> nodes;
  nodes.reserve(hits.size());
  for (auto const& h : hits) nodes.push_back(h.node);
  return nodes;
}

void replace_node_set_with(AppState& state, std::span<std::uint32_t const> nodes, std::string_view embedding) {
  if (!state.workspace || !state.workspace->dataset) return;
  store::Dataset const& dataset = *state.workspace->dataset;
  // The hits are the embedding's: the set is made from what it was made from.
  script::NodesSource source{.nodes = {}, .made_from = {control::result_origin(embedding)}};
  // The set is described by external IDs, so each index is range-checked against the dataset open
  // when the operation runs; indices beyond it are left out.
  for (auto n : nodes) {
    if (n < dataset.node_count()) source.nodes.push_back(store::node_id_text(dataset, n));
  }
  auto const outcome = apply_node_set_step(state, NodeSetStep::Op::Replace, std::move(source));
  if (!outcome) push_notice(state, outcome.error(), true);
}

void similar_panel(AppState const& state, std::uint32_t node, DeferredOp& op) {
  bool const view_open = state.workspace && state.workspace->dataset;
  // Drawn before the view check, so the buttons appear even with no dataset open.
  similar_query_row(state, node, has_similarity_index(state), op);
  if (!view_open) return;
  Workspace const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  if (dataset.manifest().edge_semantics.time) reach_row(node, op);

  std::optional<std::uint32_t> pick;
  // Results are kept with the node they were asked for; after the selection moves on, they are
  // hidden rather than shown under the wrong node.
  if (ws.similar && ws.similar->result && ws.similar->node == node) {
    analysis::SimilarResult const& result = *ws.similar->result;
    similar_heading(result);
    if (similar_order_arbitrary(result.hits.size(), result.ties)) {
      styled_label(fmt::format("{} matches score within 0.001 of the best: their neighbourhoods are near-identical "
                               "(e.g. leaves of one hub), so their order is arbitrary.",
                               result.ties),
                   11.0f, theme::kWarning, FontFamily::Proportional, 0.0f);
    }
    // The height allows 24 points per hit plus one extra row, up to 220: 3 hits take 96 points,
    // while 9 would need 240 and scroll within 220.
    if (ImGui::BeginChild("similar", ImVec2(0.0f, std::min(220.0f, 24.0f * (result.hits.size() + 1.0f))))) {
      if (ImGui::BeginTable("##similar-grid", 4)) {
        similar_node_rows(dataset, result.hits, pick);
        ImGui::EndTable();
      }
    }
    // ImGui needs EndChild whatever BeginChild returned, whereas EndTable belongs only to a
    // BeginTable that returned true.
    ImGui::EndChild();
    if (kit_button(KitButton{"Make these the node set", true, false, ButtonStyle::Secondary, std::nullopt}).clicked) {
      // The nodes are copied out of the result, so the closure does not depend on the workspace
      // still holding it when it runs.
      op.store([nodes = similar_match_nodes(result.hits), embedding = ws.similar->embedding](AppState& s) {
        replace_node_set_with(s, nodes, embedding);
      });
    }
  }
  if (ws.link_suggestions && ws.link_suggestions->result && ws.link_suggestions->node == node) {
    analysis::LinkCandidates const& links = *ws.link_suggestions->result;
    suggested_heading();
    for (auto const& link : links.candidates) suggested_link_row(dataset, link, pick);
    if (links.truncated) {
      small_grey_label_wrapped("Stopped at the work budget: the highest-degree neighbours were not expanded.");
    }
  }
  if (pick) op.store([n = *pick](AppState& s) { select_node(s, n); });
}

}  // namespace orbel::app::ui
