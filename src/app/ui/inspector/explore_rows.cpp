/*
 * Draws four rows for one node, three of equal-width buttons and one with a text field, and turns
 * a click into a closure stored in the caller's deferred slot. The closures run after drawing,
 * with the state passed in, so they hold the node index and their own copies of the choice. The
 * two focus rows show a failure as a notice. A flow button goes through start_flow_run, which
 * checks the workspace again, builds the request with flow_run_request and starts it.
 */
#include "app/ui/inspector/explore_rows.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/focus.hpp"
#include "app/state/search.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

constexpr std::string_view kHopsHover = "every node within the hops (up to 20 000)";

KitButton column_button(std::string_view text) {
  return KitButton{std::string(text), true, true, ButtonStyle::Secondary, std::nullopt};
}

// Equal columns across the available width, one per call of `cell`.
template <class Cell>
void equal_columns(char const* id, std::size_t count, Cell&& cell) {
  // An ImGui table needs at least one column, so an empty list, such as no flow entries, draws
  // nothing.
  if (count == 0) return;
  // EndTable may be called only after BeginTable returned true, hence the early return when the
  // table is not visible.
  if (!ImGui::BeginTable(id, static_cast<int>(count), ImGuiTableFlags_SizingStretchSame)) return;
  for (std::size_t i = 0; i < count; ++i) {
    ImGui::TableNextColumn();
    cell(i);
  }
  ImGui::EndTable();
}

void report(AppState& state, std::expected<void, std::string> const& outcome) {
  if (!outcome) push_notice(state, outcome.error(), true);
}

}  // namespace

// Writes the seed and direction twice, as text parameters and as JSON. In the JSON the seeds are a
// one-element array, so a node ID "a,b" stays one seed: with direction "out" it reads seeds
// ["a,b"], and the result is named "ppr_out".
analysis::AnalysisRequest flow_run_request(store::Dataset const& dataset, std::uint32_t node,
                                           std::string_view direction) {
  auto request = analysis::new_analysis_request("ppr");
  std::string const id = store::node_id_text(dataset, node);
  request.params.emplace_back("seeds", id);
  request.params.emplace_back("direction", std::string(direction));
  json::Object params;
  params.set("seeds", json::Value(json::Value::Array{json::Value(id)}));
  params.set("direction", json::Value(direction));
  request.json_params = std::move(params);
  request.result_name = fmt::format("ppr_{}", direction);
  return request;
}

void start_flow_run(AppState& state, std::uint32_t node, std::string_view direction) {
  // The click was stored earlier in the frame, so the workspace and the node's range are tested
  // again before the dataset is read.
  if (!state.workspace || !state.workspace->dataset || node >= state.workspace->dataset->node_count()) return;
  auto request = flow_run_request(*state.workspace->dataset, node, direction);
  // The name has to be copied before the next line moves the request away.
  state.pending_color_result = request.result_name;
  run_analysis(state, std::move(request));
}

void neighbourhood_row(std::uint32_t node, bool directed, DeferredOp& op) {
  struct Entry {
    std::string_view text;
    FocusDir dir;
    std::uint32_t hops;
  };
  static constexpr std::array<Entry, 3> kDirected{
      Entry{"Out 1-hop", FocusDir::Out, 1}, Entry{"In 1-hop", FocusDir::In, 1}, Entry{"Both 2-hop", FocusDir::Both, 2}};
  // An undirected dataset has one neighbourhood: out and in would only say
  // which end of each edge the file listed first.
  static constexpr std::array<Entry, 2> kUndirected{Entry{"1-hop", FocusDir::Both, 1},
                                                    Entry{"2-hop", FocusDir::Both, 2}};
  std::span<Entry const> const entries = directed ? std::span<Entry const>(kDirected) : std::span<Entry const>(kUndirected);
  equal_columns("##hops", entries.size(), [&](std::size_t i) {
    // The closure below outlives this call, so it captures this copy and not the local span.
    Entry const e = entries[i];
    Response const r = kit_button(column_button(e.text));
    on_hover_text(r, kHopsHover);
    if (r.clicked) {
      op.store([node, e](AppState& state) { report(state, focus_neighbourhood(state, node, e.dir, e.hops)); });
    }
  });
}

void interest_row(std::uint32_t node, bool directed, DeferredOp& op) {
  using Entry = std::pair<std::string_view, FocusDir>;
  static constexpr std::array<Entry, 3> kDirected{Entry{"Out", FocusDir::Out}, Entry{"In", FocusDir::In},
                                                  Entry{"Both", FocusDir::Both}};
  static constexpr std::array<Entry, 1> kUndirected{Entry{"Within 2 hops", FocusDir::Both}};
  std::span<Entry const> const entries = directed ? std::span<Entry const>(kDirected) : std::span<Entry const>(kUndirected);
  // The count in the text comes from the same constant that is passed to focus_doi, so the two
  // cannot drift apart.
  std::string const hover = fmt::format(
      "the {} most interesting nodes within 2 hops (PageRank or degree, node-set members first, nearer first); "
      "click a +k badge to show more",
      kInterestBudget);
  equal_columns("##interest", entries.size(), [&](std::size_t i) {
    auto const [text, dir] = entries[i];
    Response const r = kit_button(column_button(text));
    on_hover_text(r, hover);
    if (r.clicked) {
      op.store([node, dir](AppState& state) {
        report(state, focus_doi(state, node, dir, kInterestHops, kInterestBudget, {}));
      });
    }
  });
}

void shortest_path_row(std::uint32_t node, std::string& target_text, DeferredOp& op) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  // Keeps 52 pixels for the gap and the Find button: with 200 available the field gets 148. ImGui
  // reads a negative width as a distance from the right edge, so the floor of 1 keeps a narrow
  // panel from changing the meaning.
  ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - 52.0f));
  string_input("##path-target", "node ID", target_text);
  bool const enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  // IsItemDeactivated speaks of the last item drawn, so it must be asked before Find is drawn.
  // Leaving the field by a click elsewhere deactivates it too, which is why Enter is required as
  // well.
  bool const submitted = ImGui::IsItemDeactivated() && enter;
  ImGui::SameLine();
  Response const find = kit_button(KitButton{"Find", true, false, ButtonStyle::Secondary, std::nullopt});
  ImGui::PopStyleVar();
  if (find.clicked || submitted) {
    // Copies the typed text, since the caller's buffer may change before the operation runs.
    op.store([node, target = target_text](AppState& state) { request_shortest_path(state, node, target); });
  }
}

void flow_row(std::uint32_t node, std::span<lists::FlowChoice const> flows, DeferredOp& op) {
  equal_columns("##flows", flows.size(), [&](std::size_t i) {
    lists::FlowChoice const& entry = flows[i];
    Response const r = kit_button(column_button(entry.label));
    on_hover_text(r, entry.tooltip);
    if (r.clicked) {
      op.store([node, direction = std::string(entry.key)](AppState& state) {
        start_flow_run(state, node, direction);
      });
    }
  });
}

void explore_rows(std::uint32_t node, bool directed, std::string& target_text,
                  std::span<lists::FlowChoice const> flows, DeferredOp& op) {
  neighbourhood_row(node, directed, op);
  interest_row(node, directed, op);
  shortest_path_row(node, target_text, op);
  flow_row(node, flows, op);
}

}  // namespace orbel::app::ui
