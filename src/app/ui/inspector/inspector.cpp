/*
 * Draws the side panel for the current selection and applies what its widgets asked for.
 * inspector_frame draws the title and the scroll area; draw_inspector then lays out the cards of
 * the working sets and hands the selection to draw_node, draw_edge or draw_group. After that it
 * runs the deferred operation and then the view commands, because both may change the workspace
 * that the drawing code refers to. The "Similar and suggested" section follows them, so it looks
 * at the selection afresh and needs a second run of the slot. Lists that are costly to build stay
 * in memos between frames, keyed by what they were built from.
 */
#include "app/ui/inspector/inspector.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/marks/mark_commands.hpp"
#include "app/marks/marks_panel.hpp"
#include "app/state/app_state.hpp"
#include "app/state/command_line.hpp"
#include "app/ui/display_text.hpp"
#include "app/ui/inspector/inspector_cards.hpp"
#include "app/ui/inspector/inspector_explore_section.hpp"
#include "app/kit/panel_headers.hpp"
#include "app/kit/section.hpp"
#include "app/kit/small_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/state/derived_views.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/matrix.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/parallel_edges.hpp"
#include "store/failure_words.hpp"
#include "app/lists/parallel_edges_memo.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::size_t kDatasetIdCodePoints = 12;

void gap(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// The salt keeps sections with equal titles apart: "Properties" is used for nodes with
// "insp-props" and for edges with "insp-eprops".
Section inspector_section(std::string_view title, std::string_view salt) {
  Section section = new_section(title);
  section.with_key(salt);
  return section;
}

// Reloads when the workspace epoch or the list of result names differs from the last fill. A
// result that fails to load is left out, so the columns can be fewer than the names and must not
// be matched to them by position; it is not tried again until one of the keys changes. The span
// points into the memo and holds until the next refill.
std::span<analysis::LoadedColumns const> loaded_results(ResultColumnsMemo& memo, Workspace const& ws) {
  if (!memo.filled || memo.epoch != ws.epoch || memo.names != ws.stored_results) {
    memo.epoch = ws.epoch;
    memo.names = ws.stored_results;
    memo.filled = true;
    memo.columns.clear();
    for (auto const& name : ws.stored_results)
      if (auto loaded = analysis::load_result_columns(*ws.dataset, name)) memo.columns.push_back(std::move(*loaded));
  }
  return memo.columns;
}

// The card's title on one line: a long label ends with "…" at the panel's
// edge and shows whole on hover.
void card_title(std::string_view text) {
  cut_label(text, std::max(ImGui::GetContentRegionAvail().x, 0.0f), 13.0f, theme::kText, FontFamily::Medium);
}

void draw_node(AppState& state, std::uint32_t node, InspectorSlots& slots) {
  Workspace& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  // An index beyond the dataset draws nothing at all, not even a title.
  if (node >= dataset.node_count()) return;
  InspectorMemo& memo = inspector_memo();

  card_title(node_label(state.workspace, node));
  small_grey_label(node_dataset_text(dataset.manifest().dataset_id));
  marks::node_marks_section(state, node);
  marks::mark_menu(state, node, slots.commands);
  if (auto request = profile_group_request(state, node)) {
    std::string const field = viewmodel::field_label(viewmodel::field_key(request->key), ws.stored_results);
    KitButton const button{fmt::format("Profile its group in {}", field), true, false,
                           ButtonStyle::Secondary, std::nullopt};
    if (kit_button(button).clicked) slots.op.store(std::move(*request));
  }
  gap(4.0f);

  auto const results = loaded_results(memo.results, ws);
  show_section(inspector_section("Properties", "insp-props"), [&](bool enabled) {
    node_properties_section(enabled, dataset, results, node, memo.properties);
  });
  show_section(inspector_section("Explore", "insp-explore"), [&](bool enabled) {
    node_explore_section(enabled, dataset, node, ws.path_target_text, ws.focus_overlay.get(), slots.op);
  });

  // The page is read before the section is built because its total is the summary in the header.
  // If the read fails, the header has no count and the body shows the failure's words.
  auto page = inspector_neighbour_page(dataset, node, ws.neighbour_direction, ws.neighbour_page);
  Section neighbours = inspector_section("Neighbours", "insp-nb");
  if (page) neighbours.with_summary(format_grouped_u64(page->total));
  show_section(neighbours, [&](bool enabled) {
    if (!page) {
      small_grey_label_wrapped(store::failure_words(page.error()));
      return;
    }
    node_neighbours_section(enabled, state.workspace, *page, ws.neighbour_direction, ws.neighbour_page, slots.op);
  });
}

void draw_edge(AppState& state, std::uint32_t edge, InspectorSlots& slots) {
  Workspace& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  // The endpoint columns are indexed directly below, so the edge must lie within both of them as
  // well as within the edge count.
  if (edge >= dataset.edge_count() || edge >= dataset.src().size() || edge >= dataset.dst().size()) return;
  std::uint32_t const source = dataset.src()[edge];
  std::uint32_t const target = dataset.dst()[edge];
  // The row and a generated "e136" are the edge's line in the file: they
  // name it only where the file gave edge IDs.
  bool const given = store::edge_ids_given(dataset);
  std::string_view const kind = dataset.manifest().directed ? "directed" : "undirected";
  card_title(given ? "Edge " + store::edge_id_text(dataset, edge) : std::string("Edge"));
  // For row 136 of a directed dataset whose file gave the ID "x7", the title is "Edge x7" and this
  // line "row 136 · directed"; without given IDs they are "Edge" and "directed".
  small_grey_label(given ? fmt::format("row {} \u00b7 {}", edge, kind) : std::string(kind));
  gap(4.0f);
  show_section(inspector_section("Endpoints", "insp-ends"), [&](bool enabled) {
    edge_endpoints_section(enabled, source, target, state.workspace, slots.op);
  });
  // Drawn every frame while the edge is selected: the list is looked up once.
  static lists::ParallelEdgesMemo memo;
  lists::EdgesBetween const& between = memo.get(dataset, edge);
  // The section appears from two edges on; a single one leaves nothing to list beside the
  // selection.
  if (between.edges.size() > 1) {
    Section section = inspector_section("Edges between these nodes", "insp-parallel");
    section.with_summary(format_grouped_u64(between.edges.size()));
    show_section(section, [&](bool enabled) { parallel_edges_section(enabled, dataset, edge, between, slots.op); });
  }
  show_section(inspector_section("Properties", "insp-eprops").without_separator(),
               [&](bool enabled) { edge_properties_section(enabled, dataset, edge); });
}

void draw_group(AppState& state, std::uint32_t group, InspectorSlots& slots) {
  Workspace& ws = *state.workspace;
  // The group is an index into the cells of the current scene, so without a scene, its spatial
  // index or that cell there is nothing to describe.
  if (!ws.scene || !ws.scene->spatial || group >= ws.scene->spatial->cells.size()) return;
  render::Scene const& scene = *ws.scene;
  InspectorMemo& memo = inspector_memo();
  card_title("Overview group");
  small_grey_label_wrapped("A render cell grouping nodes by drawn position, not a community or layout cluster.");
  gap(4.0f);
  // Stays empty unless the computed style is categorical, which lets the summary section tell "no
  // shares" from an empty list. The span points into the workspace's style columns and copies
  // nothing.
  std::optional<std::span<float const>> shares;
  if (ws.style_columns && ws.style_columns->categorical) shares = std::span<float const>(ws.style_columns->cell_shares);
  show_section(inspector_section("Group", "insp-group"), [&](bool enabled) {
    group_summary_section(enabled, scene, group, shares, ws.display_filter.get(), memo.group_edges);
  });
  // Served from the memo, so the sort is repeated only when the scene, the group or the degree
  // column changes.
  std::span<std::uint32_t const> const members = cached_group_members(memo.members, scene, group, ws.degrees);
  render::Cell const cell = scene.spatial->cells[group];
  show_section(inspector_section("Highest-degree members", "insp-members").without_separator(), [&](bool enabled) {
    group_members_section(enabled, members, state.workspace, slots.op, state.canvas_size, cell, ws.camera);
  });
}

}  // namespace

// The returned views point at string literals, so they stay valid after the workspace is gone.
std::optional<std::string_view> inspector_subtitle(AppState const& state) {
  if (!state.workspace || !state.workspace->dataset) return std::nullopt;
  auto const& selection = state.workspace->selection;
  if (!selection) return "nothing selected";
  switch (selection->kind) {
    case Selection::Kind::Node: return "node";
    case Selection::Kind::Edge: return "edge";
    case Selection::Kind::Group: return "overview group";
  }
  return "nothing selected";
}

std::string node_dataset_text(std::string_view dataset_id) {
  return fmt::format("dataset {}", views::cut_code_points(dataset_id, kDatasetIdCodePoints));
}

// The memo holds weak pointers, so it does not keep an old scene or degree column alive, and an
// expired pointer locks to null and cannot match a new index. A missing degree column is null as
// well, so with_degrees is what separates "sorted without degrees" from "sorted by a column that
// has since been freed". The generation is compared too, so a scene that keeps its index under a
// new generation is sorted again.
std::span<std::uint32_t const> cached_group_members(GroupMembersMemo& memo, render::Scene const& scene,
                                                    std::uint32_t group,
                                                    std::shared_ptr<std::vector<float> const> const& degrees) {
  // Leaves the memo untouched, so the last sorted group is still there for the next valid call.
  if (!scene.spatial || group >= scene.spatial->cells.size()) return {};
  bool const same = memo.index.lock() == scene.spatial && memo.scene_generation == scene.generation &&
                    memo.group == group && memo.with_degrees == (degrees != nullptr) &&
                    memo.degrees.lock() == degrees;
  if (!same) {
    memo.index = scene.spatial;
    memo.scene_generation = scene.generation;
    memo.group = group;
    memo.degrees = degrees;
    memo.with_degrees = degrees != nullptr;
    // Without a degree column the sort gets an empty span in place of values.
    std::span<float const> const values = degrees ? std::span<float const>(*degrees) : std::span<float const>();
    memo.members = highest_degree_members(*scene.spatial, group, values);
    ++memo.sorts;
  }
  return memo.members;
}

InspectorMemo& inspector_memo() { return kit_record<InspectorMemo>(global_id({"inspector-memo"})); }

// Runs after drawing, which is why the operation owns its key as a string and does not refer to
// the style.
void ProfileGroupOp::operator()(AppState& state) const {
  request_community_profile(state, key, views::kProfileByNode, node);
}

ProfileGroupOp profile_group_op(std::string key, std::uint32_t node) { return ProfileGroupOp{std::move(key), node}; }

// The computed style columns decide whether there are categories to profile; the key itself is
// written from the colour source of the workspace's style.
std::optional<ProfileGroupOp> profile_group_request(AppState const& state, std::uint32_t node) {
  if (!state.workspace || !state.workspace->dataset) return std::nullopt;
  Workspace const& ws = *state.workspace;
  if (!ws.style_columns || !ws.style_columns->categorical) return std::nullopt;
  return profile_group_op(render::mapping_source_spec(ws.style.color.source), node);
}

void inspector_panel(AppState& state, ImRect region) { inspector_frame(state, region); }

void inspector_frame(AppState& state, ImRect region) {
  panel_title_header("Inspector", inspector_subtitle(state));
  // ImGui requires EndChild whatever BeginChild returns, so it stands outside the condition. When
  // the area is not visible the content is skipped, and with it the running of operations.
  if (ImGui::BeginChild("insp", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened))
    draw_inspector(state, region);
  ImGui::EndChild();
}

// The slots are new on each call, so nothing a click stored is carried into the next frame.
void draw_inspector(AppState& state, ImRect) {
  InspectorSlots slots;
  draw_inspector(state, slots);
}

void draw_inspector(AppState& state, InspectorSlots& slots) {
  gap(10.0f);
  // This path returns before the slots are run, so what the caller put in them stays there.
  if (!state.workspace || !state.workspace->dataset) {
    gap(12.0f);
    return;
  }
  {
    // The reference ends with this block, so the code after the operations cannot use it by
    // mistake.
    Workspace& ws = *state.workspace;
    if (!ws.layers.empty()) {
      meta_node_card(ws.layers, slots.op);
      gap(4.0f);
    }
    if (ws.node_set) {
      node_set_card({ws.node_set_count, ws.node_set_steps, ws.layers.size(), ws.style.marks},
                    state.meta_node_name, slots.op, slots.commands);
      gap(4.0f);
    }
    if (ws.focus) {
      focus_card(*ws.focus, ws.dataset.get(), slots.op);
      gap(4.0f);
    }
    if (!ws.selection) {
      gap(28.0f);
      inspector_empty_state();
    } else if (ws.selection->kind == Selection::Kind::Node) {
      draw_node(state, ws.selection->index, slots);
    } else if (ws.selection->kind == Selection::Kind::Edge) {
      draw_edge(state, ws.selection->index, slots);
    } else {
      draw_group(state, ws.selection->index, slots);
    }
  }

  // The operations may replace or close the workspace: nothing drawn above
  // is used after them.
  slots.op.run(state);
  // The commands come second and therefore act on the state the operation left, which may be
  // another workspace.
  run_command_line(state, slots.commands);

  // Everything is tested again because the operation or a command may have closed the workspace,
  // cleared the selection or brought in a dataset with fewer nodes.
  if (state.workspace && state.workspace->dataset && state.workspace->selection &&
      state.workspace->selection->kind == Selection::Kind::Node &&
      state.workspace->selection->index < state.workspace->dataset->node_count()) {
    std::uint32_t const node = state.workspace->selection->index;
    show_section(inspector_section("Similar and suggested", "insp-like").set_default_open(false).without_separator(),
                 [&](bool enabled) { node_similar_section(enabled, state, node, slots.op); });
    // What the section's rows asked for.
    slots.op.run(state);
  }
  gap(12.0f);
}

}  // namespace orbel::app::ui
