/*
 * Draws the buttons, headings and link rows for similar-node and suggested-link searches. Drawing
 * leaves the application state alone: a button click stores a closure in the deferred slot, which
 * receives the mutable state when it runs, and a click on a suggested link only sets the caller's
 * pick. The reach buttons share one operation, run_reach, with a flag for the direction.
 */
#include "app/ui/inspector/similar_rows.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/focus.hpp"
#include "app/kit/text_looks.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

KitButton secondary(std::string_view text) {
  return KitButton{std::string(text), true, false, ButtonStyle::Secondary, std::nullopt};
}

// A disabled item reports no hover; its explanation is shown by pointer
// position instead.
void disabled_hover_text(Response const& r, std::string_view text) {
  // The window test keeps the tooltip from appearing when another window covers the button, since
  // the rectangle test looks at the pointer position alone.
  if (ImGui::IsWindowHovered() &&
      ImGui::IsMouseHoveringRect(r.rect.Min, r.rect.Max)) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
  }
}

}  // namespace

// The row has three forms. With the embedding ready, the search button works; without it, the
// button is greyed and followed either by a spinner while the embedding is being computed or by a
// button that starts it. The link search does not depend on the embedding and is offered in each
// form.
void similar_query_row(AppState const& state, std::uint32_t node, bool embedding_ready, DeferredOp& op) {
  ImGui::BeginDisabled(!embedding_ready);
  Response const similar = kit_button(secondary("Find similar"));
  ImGui::EndDisabled();
  if (embedding_ready) {
    on_hover_text(similar, "nearest nodes in the FastRP embedding, with shared neighbours and community");
    // The node is captured by value because the closure outlives this call.
    if (similar.clicked) op.store([node](AppState& s) { request_similar(s, node, kSimilarResultCount); });
  } else {
    disabled_hover_text(similar, "needs the FastRP embedding of this bundle");
    ImGui::SameLine();
    if (embedding_running(state)) {
      kit_spinner(12.0f);
      ImGui::SameLine();
      small_grey_label("Computing FastRP\u2026");
    } else {
      Response const run = kit_button(secondary("Run FastRP"));
      on_hover_text(run, "computes the FastRP embedding (as the Statistics tab does), then finds the similar nodes");
      // The node is turned into its external ID here, so the dataset must be open and the node in
      // range before the lookup. The closure owns the string and passes it on in the command to
      // run after the embedding.
      if (run.clicked && state.workspace && state.workspace->dataset && node < state.workspace->dataset->node_count()) {
        std::string id = store::node_id_text(*state.workspace->dataset, node);
        op.store([id = std::move(id)](AppState& s) { run_embedding_then(s, {script::SimilarCommand{id}}); });
      }
    }
  }
  ImGui::SameLine();
  Response const links = kit_button(secondary("Suggest links"));
  on_hover_text(links, "two-hop nodes not yet linked, by Adamic\u2013Adar");
  if (links.clicked) op.store([node](AppState& s) { request_link_suggestions(s, node, kSimilarResultCount); });
  if (state.workspace && state.workspace->similar_pending) {
    ImGui::SameLine();
    kit_spinner(12.0f);
  }
}

// The outcome is not returned to the caller; a failure is seen only as a notice.
void run_reach(AppState& state, std::uint32_t node, bool forward) {
  auto const outcome = focus_reachability(state, node, forward);
  if (!outcome) push_notice(state, outcome.error(), true);
}

void reach_row(std::uint32_t node, DeferredOp& op) {
  Response const out = kit_button(secondary("Reach out in time"));
  on_hover_text(out, "nodes this node can reach by paths that respect edge times, from the window's start");
  if (out.clicked) op.store([node](AppState& s) { run_reach(s, node, true); });
  ImGui::SameLine();
  Response const in = kit_button(secondary("Reach in in time"));
  on_hover_text(in, "nodes that can reach this node by time-respecting paths, by the window's end");
  if (in.clicked) op.store([node](AppState& s) { run_reach(s, node, false); });
}

void similar_heading(analysis::SimilarResult const& result) {
  label(medium_text("Similar nodes", 12.0f));
  ImGui::SameLine();
  small_grey_label(result.approximate ? "HNSW index" : "exact");
}

void suggested_heading() {
  label(medium_text("Suggested links", 12.0f));
  ImGui::SameLine();
  small_grey_label("dashed on the canvas");
}

void suggested_link_row(store::Dataset const& dataset, analysis::LinkCandidate const& link,
                        std::optional<std::uint32_t>& pick) {
  // A candidate beyond the dataset gets an empty ID, so its link has no text, but its scores are
  // still printed.
  std::string const id = link.node < dataset.node_count() ? store::node_id_text(dataset, link.node) : std::string();
  ImVec2 const size = measure_text(id, ImGui::GetFontSize());
  // The widget ID includes the node, which keeps the links of different candidates apart when
  // several rows are drawn.
  Response const r = allocate(size, Sense::Click, kit_id("suggested-link", link.node));
  Painter const painter = Painter::current();
  painter.text(r.rect.Min, id, ImGui::GetFontSize(), theme::kText);
  // The text is painted by hand, so the underline on hover is what marks it as a link.
  if (r.hovered) painter.line(ImVec2(r.rect.Min.x, r.rect.Max.y), r.rect.Max, 1.0f, theme::kText);
  if (r.clicked) pick = link.node;
  ImGui::SameLine();
  small_grey_label(fmt::format("AA {:.2f} \u00b7 RA {:.4f} \u00b7 {} common", link.adamic_adar,
                               link.resource_allocation, link.common));
}

}  // namespace orbel::app::ui
