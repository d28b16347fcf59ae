/*
 * Turns analysis figures into grids of text cells and draws them. The functions ending in "_cells"
 * only build rows, each cell carrying its text, its look and, for links, a node index;
 * draw_grid_rows paints any such grid, inside the current ImGui table or as plain lines. The
 * drawing functions at the end join the two steps. A clicked node link travels back through the
 * optional that the caller passes in.
 */
#include "app/ui/side_tabs/stat_rows.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/kit/facade.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/text_looks.hpp"
#include "script/time_text.hpp"
#include "store/dataset.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {
namespace {

constexpr std::string_view kMinus = "\u2212";

GridCell plain(std::string text) { return {std::move(text), CellLook::Label, 0}; }
GridCell grey(std::string text) { return {std::move(text), CellLook::Grey, 0}; }
// An index outside the dataset gives an empty text instead of an ID lookup; the cell still carries
// the index.
GridCell link(store::Dataset const& dataset, std::uint32_t node) {
  std::string id = node < dataset.node_count() ? store::node_id_text(dataset, node) : std::string();
  return {std::move(id), CellLook::Link, node};
}

// The flag has three meanings: anything but 0 and 1 is shown as "-", neither yes nor no.
std::string_view same_group_word(std::uint8_t flag) {
  switch (flag) {
    case 0: return "no";
    case 1: return "yes";
    default: return "-";
  }
}

// A clickable text: the ID drawn in the text colour, underlined while hovered.
bool link_text(std::string_view text, std::uint32_t node) {
  ImVec2 const size = measure_text(text, ImGui::GetFontSize());
  // GetID depends on the ImGui ID stack, so mixing it in gives the same node different IDs when it
  // is listed under different ID scopes.
  Response const r = allocate(size, Sense::Click, kit_id("grid-link", node) ^ ImGui::GetID("link"));
  Painter const painter = Painter::current();
  painter.text(r.rect.Min, text, ImGui::GetFontSize(), theme::kText);
  if (r.hovered) {
    painter.line(ImVec2(r.rect.Min.x, r.rect.Max.y), r.rect.Max, 1.0f, theme::kText);
  }
  return r.clicked;
}

// The counts compared are in-degrees, or the one degree of undirected data.
std::string degree_word(bool undirected) {
  using K = viewmodel::FieldKey::Kind;
  return viewmodel::field_label({undirected ? K::Degree : K::InDegree, {}});
}

}  // namespace

// The initialisation is positional and must follow the field order of VersionCounts. Two swapped
// counts would still compile and only show up as wrong numbers.
VersionCounts version_counts(analysis::VersionDiff const& diff) {
  return {diff.nodes.first,      diff.nodes.second,      diff.nodes_added, diff.nodes_removed,
          diff.edge_pairs.first, diff.edge_pairs.second, diff.pairs_added, diff.pairs_removed};
}

// Five rows are fixed, while stability and activity add one each when present, so the grid has
// five to seven rows of two cells.
std::vector<GridRow> group_statistics_cells(GroupStatistics const& s) {
  std::vector<GridRow> rows{
      {plain("members"), plain(format_grouped_u64(s.members))},
      {plain("internal edges"), plain(format_grouped_u64(s.internal_edges))},
      s.directed ? GridRow{plain("edges out / in"), plain(fmt::format("{} / {}", format_grouped_u64(s.edges_out), format_grouped_u64(s.edges_in)))}
                 : GridRow{plain("boundary edges"), plain(format_grouped_u64(s.edges_out))},
      {plain("density (graph)"), plain(fmt::format("{:.3f} ({:.3f})", s.density, s.graph_density))},
      {plain("conductance"), plain(fmt::format("{:.3f}", s.conductance))},
  };
  if (s.stability) {
    rows.push_back(
        {plain("stability (all)"), plain(fmt::format("{:.3f} ({:.3f})", s.stability->first, s.stability->second))});
  }
  if (s.active) {
    rows.push_back({plain("active"), plain(fmt::format("{} \u2013 {}", script::format_timestamp_micros(s.active->first),
                                                       script::format_timestamp_micros(s.active->second)))});
  }
  return rows;
}

std::vector<GridRow> similar_node_cells(store::Dataset const& dataset, std::span<analysis::SimilarHit const> hits) {
  // The header is part of the grid, so an empty list of hits still gives one row.
  std::vector<GridRow> rows{{grey("node"), grey("cosine"), grey("shared nbrs"), grey("same group")}};
  for (auto const& h : hits) {
    rows.push_back({link(dataset, h.node), grey(fmt::format("{:.3f}", h.score)), plain(format_grouped_u64(h.shared)),
                    plain(std::string(same_group_word(h.same_group)))});
  }
  return rows;
}

std::vector<GridRow> version_count_cells(VersionCounts const& c) {
  // The share is taken of the pairs there now, not of the earlier ones: 50 added with 200 now
  // gives 25.0 %. With no pairs now the divisor becomes 1 to avoid a division by zero.
  double const pct = static_cast<double>(c.pairs_added) * 100.0 /
                     static_cast<double>(c.pairs_now == 0 ? 1 : c.pairs_now);
  return {
      {plain(""), plain("earlier"), plain("now"), plain("change")},
      {plain("nodes"), plain(format_grouped_u64(c.nodes_earlier)), plain(format_grouped_u64(c.nodes_now)),
       plain(fmt::format("+{} / {}{}", format_grouped_u64(c.nodes_added), kMinus, format_grouped_u64(c.nodes_removed)))},
      {plain("edge pairs"), plain(format_grouped_u64(c.pairs_earlier)), plain(format_grouped_u64(c.pairs_now)),
       plain(fmt::format("+{} ({:.1f}%) / {}{}", format_grouped_u64(c.pairs_added), pct, kMinus,
                         format_grouped_u64(c.pairs_removed)))},
  };
}

std::vector<GridRow> rising_node_cells(store::Dataset const& dataset, std::span<analysis::NodeChange const> nodes,
                                       bool undirected) {
  std::vector<GridRow> rows;
  // span::first requires a count within the span, hence the minimum. Nodes are taken in the order
  // given, so the caller's sorting decides which ones appear.
  for (auto const& n : nodes.first(std::min(nodes.size(), kRisingRowLimit))) {
    rows.push_back({link(dataset, n.node), grey(fmt::format("\u0394z {:+.2f}", n.dz)),
                    grey(fmt::format("{} {} \u2192 {}", degree_word(undirected), format_grouped_u64(n.in_before),
                                    format_grouped_u64(n.in_now)))});
  }
  return rows;
}

std::vector<GridRow> contingency_cells(analysis::CommunityComparison const& t) {
  GridRow header{grey("earlier \\ now")};
  for (auto id : t.newer_top) header.push_back(grey(fmt::format("#{}", id)));
  header.push_back(grey("rest"));
  std::vector<GridRow> rows{std::move(header)};
  // Counts lie row by row in one flat list, with an extra "rest" column and row at the end. With
  // two newer and two older communities the grid is 3 by 3, and row 1, column 2 is found at 1 · 3
  // + 2 = 5.
  std::size_t const columns = t.newer_top.size() + 1;
  std::size_t const row_count = t.older_top.size() + 1;
  // Without counts the rows hold only their label, while the header keeps all its columns.
  bool const has_counts = !t.contingency.empty();
  for (std::size_t r = 0; r < row_count; ++r) {
    GridRow row{plain(r < t.older_top.size() ? fmt::format("#{}", t.older_top[r]) : std::string("rest"))};
    if (has_counts) {
      for (std::size_t c = 0; c < columns; ++c) {
        std::size_t const at = r * columns + c;
        // A list shorter than the grid reads as zeros past its end.
        row.push_back(plain(format_grouped_u64(at < t.contingency.size() ? t.contingency[at] : 0)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<GridRow> statistic_change_cells(std::span<analysis::StatComparison const> stats) {
  std::vector<GridRow> rows;
  for (auto const& s : stats) {
    // The change is taken from the unrounded values, so its last digit can differ from the
    // difference of the two shown. From 0.25 to 0.2 it reads -0.0500.
    rows.push_back({plain(s.stat), grey(fmt::format("{:.4f}", s.older)), grey(fmt::format("{:.4f}", s.newer)),
                    grey(fmt::format("{:+.4f}", s.newer - s.older))});
  }
  return rows;
}

// `clicked` may be null for grids whose clicks do not matter. It is written only on a click and
// never reset, so the caller has to clear it beforehand.
void draw_grid_rows(std::span<GridRow const> rows, std::optional<std::uint32_t>* clicked) {
  // The caller opens the table, with as many columns as the rows have cells. Outside a table the
  // cells of a row are joined by SameLine, and the first cell is left out of that so that each row
  // starts a new line.
  bool const in_table = ImGui::GetCurrentTable() != nullptr;
  for (auto const& row : rows) {
    if (in_table) ImGui::TableNextRow();
    bool first = true;
    for (auto const& cell : row) {
      if (in_table) {
        ImGui::TableNextColumn();
      } else if (!first) {
        ImGui::SameLine();
      }
      first = false;
      switch (cell.look) {
        // The end pointer gives the length, and the text is not read as a format string, so a "%"
        // in it is printed as it stands.
        case CellLook::Label: ImGui::TextUnformatted(cell.text.data(), cell.text.data() + cell.text.size()); break;
        case CellLook::Grey: small_grey_label(cell.text); break;
        case CellLook::Link:
          // link_text stands first in the condition because it also draws the cell; after the null
          // test it would be skipped for callers that pass no `clicked`.
          if (link_text(cell.text, cell.node) && clicked != nullptr) *clicked = cell.node;
          break;
      }
    }
  }
}

void group_statistics_rows(GroupStatistics const& stats) { draw_grid_rows(group_statistics_cells(stats)); }

void similar_node_rows(store::Dataset const& dataset, std::span<analysis::SimilarHit const> hits,
                       std::optional<std::uint32_t>& clicked) {
  // Four cells per row, the header included.
  draw_grid_rows(similar_node_cells(dataset, hits), &clicked);
}

void version_count_grid(VersionCounts const& counts) { draw_grid_rows(version_count_cells(counts)); }

void rising_node_rows(store::Dataset const& dataset, std::span<analysis::NodeChange const> nodes,
                      std::optional<std::uint32_t>& clicked, bool undirected) {
  // Three cells per row and no header row.
  draw_grid_rows(rising_node_cells(dataset, nodes, undirected), &clicked);
}

// Each full row has newer_top.size() + 2 cells, the label and "rest" included, so a surrounding
// table needs that many columns.
void contingency_table(analysis::CommunityComparison const& table) { draw_grid_rows(contingency_cells(table)); }

// Four cells per row without a header: name, older value, newer value and signed change.
void statistic_change_rows(std::span<analysis::StatComparison const> stats) {
  draw_grid_rows(statistic_change_cells(stats));
}

}  // namespace orbel::app::ui
