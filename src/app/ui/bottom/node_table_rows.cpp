/*
 * Turns one node of a dataset into a table row and lays it out in a grid. `read_node_table_row`
 * gathers the ID, degrees and shown properties; `node_table_row` then draws them, taking the
 * leading cells from `node_table_fixed_texts` and shortening property values with `cut_cell_text`.
 * Header and rows count their columns separately, so both must get the same `directed` value and
 * the same `shown` list, or labels stand over the wrong cells.
 */
#include "app/ui/bottom/node_table_rows.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cstdint>
#include <initializer_list>

#include "app/kit/facade.hpp"
#include "app/kit/numbers.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/display_text.hpp"
#include "app/kit/table_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "viewmodel/field_label.hpp"
#include "store/ids.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::string_view kMissing = "\u2205";
constexpr std::string_view kNoDegree = "\u2014";

// In UTF-8 the bytes after a character's first have the form 10xxxxxx, which the top two bits
// tell.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The difference between the offsets at v and v + 1. Offsets {0, 3, 5} give node 1 the degree 2
// and node 2 none, as its end is absent; empty offsets give none for any node.
std::optional<std::uint64_t> degree(std::span<std::uint64_t const> offsets, std::uint32_t v) {
  if (static_cast<std::size_t>(v) + 1 >= offsets.size()) return std::nullopt;
  auto const a = offsets[v], b = offsets[v + 1];
  // Falling offsets count as 0, since the unsigned difference would wrap to a huge degree.
  return b >= a ? b - a : 0;
}

}  // namespace

std::string cut_cell_text(std::string_view text) {
  if (text.size() <= kCellTextBytes) return std::string(text);
  // The text is longer than 40 bytes here, so text[40] exists. A three-byte character at bytes 39
  // to 41 moves the cut to 39 and is left out whole.
  std::size_t end = kCellTextBytes;
  // Byte 40 starts the character that no longer fits; step back while it is
  // the middle of a character.
  while (end > 0 && continuation_byte(text[end])) --end;
  std::string out(text.substr(0, end));
  out += "\u2026";
  return out;
}

std::optional<std::uint32_t> table_row_node(std::optional<std::span<std::uint32_t const>> matches,
                                            std::size_t row) {
  // Matches that are present but empty mean a table without rows, not a table of all nodes.
  if (matches) {
    if (row >= matches->size()) return std::nullopt;
    return (*matches)[row];
  }
  // A larger row would wrap around to a low node number when narrowed.
  if (row > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(row);
}

NodeTableRow read_node_table_row(store::Dataset const& dataset, std::span<std::string const> shown,
                                 std::uint32_t node) {
  NodeTableRow row;
  row.node = node;
  if (node >= dataset.node_count()) return row;
  row.id = store::id_text(store::external_id_at(dataset.node_id_column(), node));
  // Missing out-offsets read as 0, while a missing in-degree stays empty and is drawn as a dash.
  row.out_degree = degree(dataset.out_rows().off, node).value_or(0);
  row.in_degree = degree(dataset.in_rows().off, node);
  row.directed = dataset.directed();
  if (shown.empty()) {
    // An empty list, not an absent one: nothing was asked for, so nothing failed and no property
    // read is needed.
    row.values.emplace();
    return row;
  }
  auto cells = store::dataset_property_row(dataset, store::PropertyEntity::Nodes, node);
  if (!cells) return row;
  auto& values = row.values.emplace();
  values.reserve(shown.size());
  for (auto const& name : shown) {
    std::optional<std::string> value;
    for (auto& [field, text] : *cells) {
      if (field == name) {
        if (text)
          value = property_cell_for_display(dataset, store::PropertyEntity::Nodes, name, std::move(*text));
        break;
      }
    }
    // Pushed even when the name was not found, so that values[i] stays the cell of shown[i].
    values.push_back(std::move(value));
  }
  return row;
}

std::vector<std::string> node_table_fixed_texts(NodeTableRow const& row) {
  auto const degree_text = [](std::optional<std::uint64_t> d) {
    return d ? format_grouped_u64(*d) : std::string(kNoDegree);
  };
  std::vector<std::string> texts{format_grouped_u64(row.node), row.id};
  if (row.directed) {
    texts.push_back(format_grouped_u64(row.out_degree));
    texts.push_back(degree_text(row.in_degree));
  } else {
    // Out 2 and in 3 show as 5; without an in-degree a dash stands here rather than half the sum.
    texts.push_back(degree_text(row.in_degree ? std::optional(row.out_degree + *row.in_degree) : std::nullopt));
  }
  return texts;
}

void node_table_header(TableRowGrid& grid, std::span<std::string const> shown, bool directed,
                       std::span<std::string const> stored_results) {
  using K = viewmodel::FieldKey::Kind;
  std::size_t column = 0;
  // The order must match the texts of `node_table_fixed_texts`, and the counts those of
  // `node_table_fixed_columns`.
  std::initializer_list<K> const directed_fields{K::Row, K::NodeId, K::OutDegree, K::InDegree};
  std::initializer_list<K> const undirected_fields{K::Row, K::NodeId, K::Degree};
  for (K const kind : directed ? directed_fields : undirected_fields) {
    grid.cell(column++);
    grid.text(viewmodel::field_label({kind, {}}), theme::kHint, 11.0f);
  }
  for (auto const& name : shown) {
    grid.cell(column++);
    grid.text(viewmodel::field_label({K::Property, name}, stored_results), theme::kHint, 11.0f);
  }
}

void node_table_row(TableRowGrid& grid, NodeTableRow const& row, std::optional<std::uint32_t> selected) {
  bool const is_selected = selected == row.node;
  grid.clickable(is_selected);
  std::vector<std::string> const fixed = node_table_fixed_texts(row);
  for (std::size_t c = 0; c < fixed.size(); ++c) {
    grid.cell(c);
    grid.text(fixed[c], c == 0 && !is_selected ? theme::kHint : theme::kText);
  }
  // A failed read leaves the property cells blank, unlike a single missing value, which gets its
  // own sign below.
  if (!row.values) return;
  std::size_t column = node_table_fixed_columns(row.directed);
  for (auto const& value : *row.values) {
    grid.cell(column++);
    if (!value) {
      grid.text(kMissing, theme::kHint);
      continue;
    }
    grid.text(cut_cell_text(*value), theme::kText);
  }
}

}  // namespace orbel::app::ui
