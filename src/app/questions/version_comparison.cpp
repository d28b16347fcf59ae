/*
 * Draws how the open dataset differs from an earlier version, as a set of ImGui tables rebuilt
 * each frame from a stored diff. version_comparison_panel takes shared ownership of the
 * workspace's comparison and dataset, then hands pieces of the diff to the grid functions, which
 * only read them. A click on a node travels back as a return value and is acted on after the
 * widgets are drawn. Ending the comparison goes through an action, so the panel does not write to
 * the workspace itself.
 */
#include "app/questions/version_comparison.hpp"
#include "app/kit/numbers.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/jobs/derived_jobs.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/search.hpp"
#include "app/theme/theme.hpp"
#include "app/kit/text_looks.hpp"
#include "render/palette.hpp"
#include "script/command.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::questions {

namespace {

constexpr std::size_t kRankRows = 15;
constexpr std::string_view kMinus = "\xE2\x88\x92";  // U+2212

// Draw-list shapes take no room in the layout, so the Dummy claims 10 points by one text line, and
// a following SameLine puts the label beside the square. The offset centres it: on a 16-point line
// the square starts 3 points down.
void swatch(ImU32 colour) {
  ImVec2 const at = ImGui::GetCursorScreenPos();
  float const line = ImGui::GetTextLineHeight();
  ImVec2 const top(at.x, at.y + (line - 10.0f) * 0.5f);
  ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + 10.0f, top.y + 10.0f), colour);
  ImGui::Dummy(ImVec2(10.0f, line));
}

// Moves on to the next column before writing, so a row is filled by calling this once per column
// after TableNextRow. The text is written unformatted because it can hold a percent sign, as the
// edge share does.
void cell(std::string const& text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text.c_str());
}

// A path that ends in a separator has an empty filename; the whole path is shown then, so the
// heading is not left without a name.
std::string earlier_name(VersionComparison const& comparison) {
  auto const name = comparison.earlier.filename();
  return name.empty() ? comparison.earlier.string() : name.string();
}

// The counts compared are in-degrees, or the one degree of undirected data.
std::string degree_word(bool undirected) {
  using K = viewmodel::FieldKey::Kind;
  return viewmodel::field_label({undirected ? K::Degree : K::InDegree, {}});
}

}  // namespace

void diff_edge_legend() {
  swatch(render::diverging_color(0.0f));
  ImGui::SameLine();
  ImGui::TextUnformatted("existed before");
  ImGui::SameLine();
  swatch(render::diverging_color(1.0f));
  ImGui::SameLine();
  ImGui::TextUnformatted("new");
  ui::small_grey_label_wrapped("(removed edges have no place in this version: counted above)");
}

// The title is also the table's ImGui ID, so two grids in one window need different titles. When
// BeginTable returns false nothing was begun: EndTable must be skipped, and no node is reported.
std::optional<std::uint32_t> diff_rank_grid(std::string const& title, std::span<analysis::NodeChange const> rows,
                                            store::Dataset const& dataset, bool undirected) {
  std::optional<std::uint32_t> clicked;
  if (!ImGui::BeginTable(title.c_str(), 3, ImGuiTableFlags_SizingFixedFit)) return clicked;
  auto const& ids = dataset.node_id_column();
  for (std::size_t i = 0; i < std::min(rows.size(), kRankRows); ++i) {
    analysis::NodeChange const& row = rows[i];
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The diff carries node indices while the label needs the external ID. The bound is tested
    // first, so an index past the dataset's end shows "?" and does not reach the ID column.
    std::string const id =
        row.node < dataset.node_count() ? store::id_text(store::external_id_at(ids, row.node)) : std::string("?");
    Response const shown = ui::styled_label(id, 12.0f, theme::kText, FontFamily::Proportional, 0.0f);
    if (shown.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The label is plain text rather than a button, so the click is put together from its hover
    // state and a mouse press in the same frame.
    if (shown.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = row.node;
    cell(fmt::format("\xCE\x94z {:+.2f}", row.dz));
    cell(fmt::format("{} {} \xE2\x86\x92 {}", degree_word(undirected), row.in_before, row.in_now));
  }
  ImGui::EndTable();
  return clicked;
}

// Draws the counts with one extra row and one extra column, both named "rest", after the listed
// communities. The contingency array is row-major with the earlier communities as rows, and the
// rest entries are part of it.
void contingency_grid(analysis::CommunityComparison const& table) {
  std::size_t const columns = table.newer_top.size() + 1;
  std::size_t const lines = table.older_top.size() + 1;
  // One column more than the data has, for the row headings.
  if (!ImGui::BeginTable("contingency", static_cast<int>(columns + 1), ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableNextRow();
  cell("earlier \\ now");
  for (std::uint32_t c : table.newer_top) cell(fmt::format("#{}", c));
  cell("rest");
  for (std::size_t r = 0; r < lines; ++r) {
    ImGui::TableNextRow();
    cell(r < table.older_top.size() ? fmt::format("#{}", table.older_top[r]) : std::string("rest"));
    for (std::size_t c = 0; c < columns; ++c) {
      // With 4 newer communities listed there are 5 data columns, so row 1, column 2 reads entry 1
      // * 5 + 2 = 7. An array shorter than the grid leaves blank cells instead of being read past
      // its end.
      std::size_t const k = r * columns + c;
      cell(k < table.contingency.size() ? format_grouped_u64(table.contingency[k]) : std::string());
    }
  }
  ImGui::EndTable();
}

void version_stats_grid(std::span<analysis::StatComparison const> rows) {
  if (!ImGui::BeginTable("vstats", 4, ImGuiTableFlags_SizingFixedFit)) return;
  for (auto const& row : rows) {
    ImGui::TableNextRow();
    cell(row.stat);
    cell(fmt::format("{:.4f}", row.older));
    cell(fmt::format("{:.4f}", row.newer));
    // The change is taken from the unrounded values, so it can differ from what the two shown
    // columns suggest: 0.12344 and 0.12346 appear as 0.1234 and 0.1235, with a change of +0.0000.
    cell(fmt::format("{:+.4f}", row.newer - row.older));
  }
  ImGui::EndTable();
}

void version_comparison_panel(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  // Held so that "Stop comparing" cannot free what this frame still draws.
  std::shared_ptr<VersionComparison const> const comparison = state.workspace->version_comparison;
  if (!comparison) {
    ui::small_grey_label_wrapped("File \xE2\x96\xB8 Compare with earlier version\xE2\x80\xA6 (or `compare <bundle>`).");
    return;
  }
  // Held for the same reason as the comparison: the grids below borrow from it until the panel
  // ends. The diff is a plain reference into the comparison and lives only as long as that
  // pointer.
  std::shared_ptr<store::Dataset const> const dataset = state.workspace->dataset;
  analysis::VersionDiff const& diff = comparison->diff;
  ui::label(ui::medium_text(fmt::format("Compared with {}", earlier_name(*comparison)), 12.0f));

  if (ImGui::BeginTable("vdiff", 4, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    cell("");
    cell("earlier");
    cell("now");
    cell("change");
    ImGui::TableNextRow();
    cell("nodes");
    cell(format_grouped_u64(diff.nodes.first));
    cell(format_grouped_u64(diff.nodes.second));
    cell(fmt::format("+{} / {}{}", format_grouped_u64(diff.nodes_added), kMinus, format_grouped_u64(diff.nodes_removed)));
    ImGui::TableNextRow();
    cell("edge pairs");
    cell(format_grouped_u64(diff.edge_pairs.first));
    cell(format_grouped_u64(diff.edge_pairs.second));
    // New pairs as a percentage of the pairs there are now, not of the earlier count: 50 added
    // with 200 now gives 25.0%. The floor of 1 avoids dividing by zero when this version has no
    // edges.
    double const share = 100.0 * static_cast<double>(diff.pairs_added) /
                         static_cast<double>(std::max<std::uint64_t>(diff.edge_pairs.second, 1));
    cell(fmt::format("+{} ({:.1f}%) / {}{}", format_grouped_u64(diff.pairs_added), share, kMinus,
                     format_grouped_u64(diff.pairs_removed)));
    ImGui::EndTable();
  }
  diff_edge_legend();

  std::optional<std::uint32_t> clicked;
  std::string const rising = diff.undirected ? "Rising (\xCE\x94 degree z)" : "Rising (\xCE\x94 in-degree z)";
  if (ImGui::CollapsingHeader(rising.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
    if (auto node = diff_rank_grid(rising, diff.rising, *dataset, diff.undirected)) clicked = node;
  }
  if (ImGui::CollapsingHeader("Falling")) {
    if (auto node = diff_rank_grid("Falling", diff.falling, *dataset, diff.undirected)) clicked = node;
  }
  if (diff.communities) {
    // ImGui derives the header's ID from its label, so a comparison with another NMI text counts
    // as a new header and starts closed.
    std::string const title =
        fmt::format("Leiden communities across versions (NMI {:.3f})", diff.communities->community_nmi);
    if (ImGui::CollapsingHeader(title.c_str())) contingency_grid(*diff.communities);
  }
  // The emptiness test comes first, so without shared statistics not even the header is drawn.
  if (!diff.stats.empty() && ImGui::CollapsingHeader("Statistics in both versions")) version_stats_grid(diff.stats);

  if (kit_button({"Stop comparing", true, false, ButtonStyle::Secondary, std::nullopt}).clicked) {
    // A compare command without a path ends the comparison. If the action is refused, its error is
    // shown as a notice.
    auto applied = apply_action(state, script::CompareCommand{std::nullopt}, analysis::RequestOrigin::CommandLine);
    if (!applied) push_notice(state, applied.error(), true);
  }
  // Acted on after the whole panel: selects, refreshes the labels and, with
  // a layout shown, flies to the node without zooming out.
  if (clicked) select_and_fly(state, *clicked);
}

}  // namespace orbel::app::questions
