/*
 * Answers one control query (a single node, its neighbours, a table page or a top-k ranking) over
 * a dataset, limited to a frozen scope and to the fields a profile leaves visible. query_thread
 * calls run_query and sends the result as an envelope; run_query checks the dataset, resolves the
 * label column and hands a Context and a half-filled QueryData to the branch for the query's kind.
 * Branches that list nodes order them by the keys of a Numbering and turn keys back into node rows
 * before reading cells. Failures travel back as ControlError values, and a successful answer
 * passes through the response budget last.
 */
#include "control/query.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "analysis/id_order.hpp"
#include "control/query_order.hpp"
#include "control/withheld.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::control {

namespace ca = orbel::control_api;

namespace {

using Answer = std::expected<ca::QueryData, ca::ControlError>;
using ca::Cell;

// The path names the query field at fault, such as `query.limit`, so that the caller can tell
// which part of its request to change.
ca::ControlError invalid(std::string message, std::string path) {
  return ca::make_control_error(ca::ErrorCode::InvalidArgument, std::move(message), false, std::move(path));
}

ca::ControlError limit_error() { return invalid(fmt::format("limit is 1–{}", kMaxPageLimit), "query.limit"); }

// An absent limit becomes the default, but one out of range is refused rather than clamped: both 0
// and kMaxPageLimit + 1 give none, which the callers turn into limit_error().
std::optional<std::uint32_t> checked_limit(std::optional<std::uint32_t> limit) {
  std::uint32_t const l = limit.value_or(kDefaultPageLimit);
  if (l < 1 || l > kMaxPageLimit) return std::nullopt;
  return l;
}

// Everything a branch needs besides its own question.
struct Context {
  // The first three members are references, so a Context must not outlive the arguments of the
  // run_query call that built it.
  store::Dataset const& dataset;
  FrozenScope const& scope;
  ca::Profile const& profile;
  std::optional<ColumnSource> label;  // none: every label cell is null
};

// The returned row is an index into the dataset, valid for its offset arrays without a further
// check; an unknown ID is an error and never falls back to a label search.
std::expected<std::uint32_t, ca::ControlError> node_by_id(store::Dataset const& dataset, std::string_view id) {
  if (auto row = store::find_node_by_id(dataset, id)) return *row;
  return std::unexpected(
      ca::make_control_error(ca::ErrorCode::InvalidArgument, fmt::format("no node with ID `{}`", id), false, "query.id",
                             "IDs are exact original identifiers; search by label with query `node`."));
}

// How answers number the nodes for their ties and unordered listings: on a
// directed dataset by node row; on an undirected one by place in node-ID
// order, because its rows only repeat the order in which the file first
// named the nodes, and the same graph must give the same answer whatever
// the file's order.
struct Numbering {
  // Key to row, as a non-owning view. With by_place {2, 0, 1}, key 0 is row 2, and place, the
  // inverse, is {1, 2, 0}, so row 2 maps back to key 0.
  std::span<const std::uint32_t> by_place;  // empty: the rows themselves
  std::vector<std::uint32_t> place;         // per node row

  explicit Numbering(store::Dataset const& dataset) {
    auto const index = dataset.node_id_index();
    // An index that does not cover every node cannot serve as a numbering, so by_place stays empty
    // and keys are plain rows, just as on a directed dataset.
    if (dataset.directed() || index.size() != dataset.node_count()) return;
    by_place = index;
    place = store::node_id_ranks(dataset);
  }
  bool by_id() const { return !by_place.empty(); }
  // The value an order compares: by ID, with the ties of scores that agree
  // but for their last bits.
  double order_value(double v) const { return by_id() ? analysis::tie_rounded(v) : v; }
  // Overwrites the values in place. A caller that also shows them has to keep the originals, since
  // the rounded ones are meant for comparing alone.
  void order_values(std::vector<double>& values) const {
    for (auto& v : values) v = order_value(v);
  }
  std::uint32_t row(std::uint32_t key) const { return by_id() ? by_place[key] : key; }
  std::uint32_t key(std::uint32_t row) const { return by_id() ? place[row] : row; }
};

// Whether the profile withholds any edge field of the dataset.
bool edge_rows_withheld(store::Dataset const& dataset, ca::Profile const& profile) {
  // With nothing hidden the answer is known at once, and no Withholding has to be built for the
  // dataset.
  if (profile.hidden_fields.empty()) return false;
  const Withholding withholding(dataset, profile);
  return std::ranges::any_of(dataset.manifest().edges.fields,
                             [&](auto const& field) { return withholding.field(field.name); });
}

// A scope without a node set holds every node, so a missing set means yes here, not no.
bool node_in_scope(FrozenScope const& scope, std::uint32_t row) {
  return !scope.node_set || analysis::bitset_contains(*scope.node_set, row);
}

// Gives the label's position among the stored node properties, which is what the text search
// takes. The manifest may name a label field that is not among those properties; that counts as
// having no label too.
std::optional<std::size_t> label_property(store::Dataset const& dataset) {
  auto const& label = dataset.manifest().nodes.label_field;
  if (!label) return std::nullopt;
  auto const& fields = dataset.node_props().fields();
  auto const it = std::ranges::find(fields, *label, &store::FieldDef::name);
  if (it == fields.end()) return std::nullopt;
  return static_cast<std::size_t>(it - fields.begin());
}

// An exact label wins over labels that merely contain the text: if `Ann` finds `Ann` and `Anna`,
// the node `Ann` is taken. Without an exact match a sole containing label is accepted. Two nodes
// both labelled `Ann`, or several partial matches, give AmbiguousNode with candidates to choose
// from.
std::expected<std::uint32_t, ca::ControlError> node_by_label(Context const& cx, std::string const& label) {
  auto const index = label_property(cx.dataset);
  if (!index) return std::unexpected(invalid("this dataset has no label field; give an exact id", "query.label"));
  // The dereference is sound because label_property returned an index, which it does only when the
  // manifest names a label field. The refusal comes before the search, so that neither a match nor
  // a miss tells anything about a withheld label.
  if (ca::profile_hides_field(cx.profile, *cx.dataset.manifest().nodes.label_field)) {
    return std::unexpected(
        ca::make_control_error(ca::ErrorCode::AccessDenied, "the label field is withheld by this profile", false));
  }
  if (auto fresh = cx.dataset.check_not_replaced(); !fresh) return std::unexpected(internal_error(fresh.error()));
  auto found = search_property_text(cx.dataset.node_props(), *index, label, kLabelSearchLimit);
  if (!found) return std::unexpected(internal_error(found.error()));
  auto cells = label_cells(cx.label, cx.dataset, *found);
  if (!cells) return std::unexpected(std::move(cells).error());
  std::vector<std::uint32_t> exact;
  for (std::size_t i = 0; i < found->size(); ++i) {
    // A cell that holds no string, such as a null label, cannot be an exact match, but its node
    // stays in `found` and can still be offered as a candidate.
    auto const* text = std::get_if<std::string>(&(*cells)[i]);
    if (text != nullptr && *text == label) exact.push_back((*found)[i]);
  }
  if (exact.size() == 1) return exact.front();
  if (exact.empty() && found->size() == 1) return found->front();
  if (found->empty()) return std::unexpected(invalid(fmt::format("no node label contains `{}`", label), "query.label"));
  json::Value::Array candidates;
  // The list stops at kMaxCandidates while the message below gives the size of the whole search
  // result, so the two numbers can differ.
  for (std::size_t i = 0; i < found->size() && i < kMaxCandidates; ++i) {
    auto const* text = std::get_if<std::string>(&(*cells)[i]);
    ca::NodeCandidate c{store::node_id_text(cx.dataset, (*found)[i]),
                        text != nullptr ? std::optional<std::string>(*text) : std::nullopt};
    candidates.push_back(json::to_value(c));
  }
  json::Object details;
  details.set("candidates", json::Value(std::move(candidates)));
  auto error = ca::make_control_error(ca::ErrorCode::AmbiguousNode,
                                      fmt::format("{} nodes match `{}`", found->size(), label), false, "query.label",
                                      "Pick one candidate and query it by id.");
  return std::unexpected(ca::with_details(std::move(error), json::Value(std::move(details))));
}

// Two cells, matching the `field` and `value` columns that answer_node declares; each row it adds
// has to go through this shape.
std::vector<Cell> field_row(std::string name, Cell value) { return {Cell{std::move(name)}, std::move(value)}; }

// Describes one node as field/value rows. Unlike answer_neighbors it also accepts a node outside
// the scope and reports that in the `in_scope` row. When both an ID and a label are given, the ID
// decides and the label is not looked at.
Answer answer_node(Context const& cx, ca::query::Node const& q, ca::QueryData data) {
  std::uint32_t row = 0;
  if (q.id) {
    auto r = node_by_id(cx.dataset, *q.id);
    if (!r) return std::unexpected(std::move(r).error());
    row = *r;
  } else if (!q.label) {
    return std::unexpected(invalid("give an id or a label", "query.id"));
  } else {
    auto r = node_by_label(cx, *q.label);
    if (!r) return std::unexpected(std::move(r).error());
    row = *r;
  }
  auto const& ds = cx.dataset;
  std::uint32_t const one[] = {row};
  auto label = label_cells(cx.label, ds, one);
  if (!label) return std::unexpected(std::move(label).error());
  auto const& out = ds.out_rows();
  auto const& in = ds.in_rows();
  // The offsets give whole-dataset degrees by subtraction: with off = {0, 3, 5}, node 1 has 5 - 3
  // = 2 edges. A scoped degree has no such shortcut, so this visits each of the node's edges and
  // tests it against the scope.
  auto scoped = [&](store::CompressedRows const& rows) {
    std::uint64_t n = 0;
    for (auto e = rows.off[row]; e < rows.off[row + 1]; ++e) n += edge_in_scope(cx.scope, ds, rows.eid[e]) ? 1 : 0;
    return n;
  };
  data.columns = {"field", "value"};
  data.rows.push_back(field_row("id", Cell{store::node_id_text(ds, row)}));
  data.rows.push_back(field_row("label", std::move(label->front())));
  data.rows.push_back(field_row("in_scope", Cell{node_in_scope(cx.scope, row)}));
  const bool directed = ds.directed();
  if (directed) {
    data.rows.push_back(field_row("out_degree", ca::number_cell(out.off[row + 1] - out.off[row])));
    data.rows.push_back(field_row("in_degree", ca::number_cell(in.off[row + 1] - in.off[row])));
    data.rows.push_back(field_row("scoped_out_degree", ca::number_cell(scoped(out))));
    data.rows.push_back(field_row("scoped_in_degree", ca::number_cell(scoped(in))));
  } else {
    // Both rows together are the one neighbour list of an undirected node.
    data.rows.push_back(
        field_row("degree", ca::number_cell(out.off[row + 1] - out.off[row] + in.off[row + 1] - in.off[row])));
    data.rows.push_back(field_row("scoped_degree", ca::number_cell(scoped(out) + scoped(in))));
  }
  auto props = store::dataset_property_row(ds, store::PropertyEntity::Nodes, row);
  if (!props) return std::unexpected(internal_error(props.error()));
  for (auto& [name, value] : *props) {
    // A withheld property gets no row at all, whereas a property without a value gets a row with a
    // null cell, so the two cases stay distinct in the answer's data.
    if (ca::profile_hides_field(cx.profile, name)) continue;
    data.rows.push_back(field_row("property:" + name, value ? Cell{clip_text(*value)} : Cell{}));
  }
  for (std::size_t i = 0; i < q.columns.size(); ++i) {
    auto column = resolve_column(ds, q.columns[i], cx.profile, fmt::format("query.columns[{}]", i), ColumnUse::Show);
    if (!column) return std::unexpected(std::move(column).error());
    auto cells = column_cells(*column, ds, one);
    if (!cells) return std::unexpected(std::move(cells).error());
    data.rows.push_back(field_row(column_header(*column), std::move(cells->front())));
    // The note is moved out last, after the cells and the header have been taken from the column.
    data.column_notes.push_back(std::move(column->note));
  }
  // Inserted at the front, so that the note on degrees precedes the notes of the requested
  // columns, which were added in the loop above.
  data.column_notes.insert(data.column_notes.begin(),
                           directed ? "out_degree/in_degree count edges in the whole dataset; scoped_* count edges in "
                                      "the scope"
                                    : "the dataset is undirected: degree counts edges in the whole dataset (a "
                                      "self-loop twice), scoped_degree those in the scope");
  // Counts the node described, not the field rows listed for it.
  data.total = 1;
  return data;
}

// One listed edge seen from the queried node: `node` is the row of the other endpoint, `edge` the
// stored edge row, and `out` tells which of the two adjacency lists it came from.
struct NeighbourRow {
  std::uint32_t node = 0;
  std::uint32_t edge = 0;
  bool out = true;
};

// Collects the node's edges in scope, puts them in a reproducible order, reorders them by a column
// if asked, and only then cuts the page. Total and null count therefore describe the full list,
// and the pages of one query fit together. `rows`, `values` and `parallel_index` are matched by
// position, so any reordering has to move them together.
Answer answer_neighbors(Context const& cx, ca::query::Neighbors const& q, ca::QueryData data) {
  auto const& ds = cx.dataset;
  auto node = node_by_id(ds, q.id);
  if (!node) return std::unexpected(std::move(node).error());
  std::uint32_t const row = *node;
  if (!node_in_scope(cx.scope, row)) {
    return std::unexpected(ca::make_control_error(ca::ErrorCode::ScopeMismatch,
                                                  fmt::format("node `{}` is not in scope {}", q.id, cx.scope.scope_id),
                                                  false, "query.id"));
  }
  std::vector<NeighbourRow> rows;
  const bool directed = ds.directed();
  // Both lists share one layout: the entries from off[row] up to off[row + 1] belong to the node,
  // with nbr giving the other endpoint and eid the edge row at the same position.
  auto walk = [&](store::CompressedRows const& adj, bool out) {
    for (auto e = adj.off[row]; e < adj.off[row + 1]; ++e) {
      // Undirected, a self-loop sits in both rows of its node: listed once.
      if (!directed && !out && adj.nbr[e] == row) continue;
      if (edge_in_scope(cx.scope, ds, adj.eid[e])) rows.push_back({adj.nbr[e], adj.eid[e], out});
    }
  };
  // An undirected node has one neighbour list, whatever direction is asked:
  // its edges sit in its out-row or in-row by their stored order only, so
  // the list goes by the neighbours' IDs (parallel edges by edge row).
  if (!directed || q.direction != ca::Direction::In) walk(ds.out_rows(), true);
  if (!directed || q.direction != ca::Direction::Out) walk(ds.in_rows(), false);
  Numbering const numbering(ds);
  // The stored edge rows are the file's order, which a withheld edge field
  // (a time, a weight) may have sorted: while one is withheld, an edge is
  // named by its endpoints and its place among their parallel edges by ID,
  // and nothing in the answer follows the rows.
  const bool rows_withheld = edge_rows_withheld(ds, cx.profile);
  std::vector<std::uint32_t> parallel_index;
  if (rows_withheld) {
    std::vector<std::pair<std::string, std::size_t>> ids;
    ids.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ids.emplace_back(store::edge_id_text(ds, rows[i].edge), i);
    // Edges of one group share the neighbour and the direction. The flag is negated because false
    // sorts before true, which lists the `out` edges to a neighbour before the `in` edges from it.
    auto group = [&](NeighbourRow const& r) { return std::pair{numbering.key(r.node), !r.out}; };
    std::ranges::sort(ids, [&](auto const& a, auto const& b) {
      auto const ga = group(rows[a.second]), gb = group(rows[b.second]);
      return ga != gb ? ga < gb : a.first < b.first;
    });
    std::vector<NeighbourRow> sorted;
    sorted.reserve(rows.size());
    for (auto const& [id, i] : ids) {
      const bool same = !sorted.empty() && group(sorted.back()) == group(rows[i]);
      // Counts up within a group and restarts at 0 for the next. On a directed dataset, out-edges
      // `a`, `b` and `c` to one neighbour get 0, 1 and 2, and an in-edge from that neighbour
      // starts again at 0. This needs the sort above, which makes each group contiguous.
      parallel_index.push_back(same ? parallel_index.back() + 1 : 0);
      sorted.push_back(rows[i]);
    }
    rows = std::move(sorted);
  } else if (numbering.by_id()) {
    // Node rows on an undirected dataset follow the file, so the list is sorted by key instead;
    // the edge row then separates parallel edges to the same neighbour.
    std::ranges::stable_sort(rows, [&](NeighbourRow const& a, NeighbourRow const& b) {
      return std::pair{numbering.key(a.node), a.edge} < std::pair{numbering.key(b.node), b.edge};
    });
  }
  std::optional<ColumnSource> order;
  std::vector<double> values;
  if (q.order_by) {
    auto column = resolve_column(ds, *q.order_by, cx.profile, "query.order_by", ColumnUse::Rank);
    if (!column) return std::unexpected(std::move(column).error());
    if (!column_is_numeric(*column)) return std::unexpected(invalid("order by a numeric column", "query.order_by"));
    data.column_notes.push_back(column->note);
    std::vector<std::uint32_t> edge_rows;
    values.reserve(rows.size());
    edge_rows.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto const& r = rows[i];
      values.push_back(ranking_value(*column, ds, r.node));
      // Ties keep the listing's order where the rows are withheld.
      edge_rows.push_back(rows_withheld ? static_cast<std::uint32_t>(i)
                          : numbering.by_id() ? numbering.key(r.node)
                                              : r.edge);
      // Nulls appear as NaN in the ranking values. They are counted over all listed edges, not
      // just those on the page.
      data.nulls += std::isnan(values.back()) ? 1 : 0;
    }
    // The order works on a rounded copy, while `values` keeps the exact numbers that the cells
    // show later.
    auto keys = values;
    numbering.order_values(keys);
    auto const permutation = neighbour_order(keys, edge_rows);
    std::vector<NeighbourRow> sorted_rows;
    std::vector<double> sorted_values;
    std::vector<std::uint32_t> sorted_index;
    sorted_rows.reserve(rows.size());
    sorted_values.reserve(rows.size());
    // The same permutation is applied to every array. Leaving one out would put another edge's
    // value or parallel index beside a neighbour.
    for (auto p : permutation) {
      sorted_rows.push_back(rows[p]);
      sorted_values.push_back(values[p]);
      if (rows_withheld) sorted_index.push_back(parallel_index[p]);
    }
    rows = std::move(sorted_rows);
    values = std::move(sorted_values);
    parallel_index = std::move(sorted_index);
    // Moved here at the end, once ranking_value no longer needs the column. From now on `order`
    // being set means that the answer has an extra value column.
    order = std::move(*column);
  }
  auto const limit = checked_limit(q.limit);
  if (!limit) return std::unexpected(limit_error());
  data.total = rows.size();
  auto const page = page_bounds(data.total, q.offset.value_or(0), *limit);
  data.truncated = page.more;
  // The header chosen here and the cells pushed in the loop below depend on the same flag: four
  // columns while the rows are withheld, five otherwise, plus the order column. Change both
  // together.
  data.columns = rows_withheld ? std::vector<std::string>{"id", "label", "direction", "parallel_index"}
                               : std::vector<std::string>{"id", "label", "direction", "edge_row", "edge_id"};
  if (order) data.columns.push_back(column_header(*order));
  std::vector<std::uint32_t> page_nodes;
  for (auto i = page.begin; i < page.end; ++i) page_nodes.push_back(rows[i].node);
  auto labels = label_cells(cx.label, ds, page_nodes);
  if (!labels) return std::unexpected(std::move(labels).error());
  for (auto i = page.begin; i < page.end; ++i) {
    auto const& r = rows[i];
    // Labels were fetched for the page alone, so they are indexed from page.begin: with a page
    // starting at 50, row 52 takes label 2.
    std::vector<Cell> cells{Cell{store::node_id_text(ds, r.node)}, std::move((*labels)[i - page.begin]),
                            Cell{std::string(!directed ? "undirected" : r.out ? "out" : "in")}};
    if (rows_withheld) {
      cells.push_back(Cell{std::to_string(parallel_index[i])});
    } else {
      cells.push_back(Cell{std::to_string(r.edge)});
      cells.push_back(Cell{store::edge_id_text(ds, r.edge)});
    }
    if (order) cells.push_back(ca::number_cell(values[i]));
    data.rows.push_back(std::move(cells));
  }
  data.column_notes.push_back(
      directed ? "direction: `out` = edge from the node, `in` = edge into it; parallel edges are separate rows "
                 "(edge_row is the dataset's immutable row)"
               : "the dataset is undirected: `out`, `in` and `both` give this one neighbour list, each edge once "
                 "(direction reads `undirected`); parallel edges are separate rows (edge_row is the dataset's "
                 "immutable row)");
  if (rows_withheld)
    data.column_notes.push_back(
        "an edge field is withheld by this profile, and the stored edge rows follow the file's order: "
        "parallel_index is the edge's place among the edges between the same two nodes in the same "
        "direction, by edge ID");
  return data;
}

// The ranking value of each candidate row; no candidate list stands for
// every node row in order. A property column read whole already is those
// values and is taken over rather than copied: at millions of nodes the copy
// would be the largest allocation of the answer.
std::vector<double> candidate_values(ColumnSource column, store::Dataset const& dataset,
                                     std::span<const std::uint32_t> candidates) {
  bool const every_node = candidates.empty();
  auto* p = std::get_if<column_source::Property>(&column.source);
  // The size check guarantees that position i is node row i, as in the list built below. The
  // column is a by-value parameter, so moving its values out leaves the caller's object alone
  // unless the caller gave it up.
  if (every_node && p != nullptr && p->values && p->values->size() == dataset.node_count()) {
    return std::move(*p->values);
  }
  std::size_t const count = every_node ? static_cast<std::size_t>(dataset.node_count()) : candidates.size();
  std::vector<double> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = ranking_value(column, dataset, every_node ? static_cast<std::uint32_t>(i) : candidates[i]);
  }
  return values;
}

// The scope's node keys ascending, or none when the scope holds every node
// (the keys are then 0 .. node count - 1 and are not listed).
std::vector<std::uint32_t> listed_candidates(Context const& cx, Numbering const& numbering) {
  if (!cx.scope.node_set) return {};
  auto keys = scope_node_list(cx.scope, cx.dataset);
  if (numbering.by_id()) {
    // Ascending rows do not give ascending keys: with place {1, 2, 0}, rows {1, 2} become keys {2,
    // 0} and must be sorted to {0, 2}. answer_top_k searches this list by halving and relies on
    // that order.
    for (auto& k : keys) k = numbering.key(k);
    std::ranges::sort(keys);
  }
  return keys;
}

// The ranking value of each candidate key (none: every key in order).
std::vector<double> candidate_key_values(ColumnSource column, store::Dataset const& dataset,
                                         std::span<const std::uint32_t> keys, Numbering const& numbering) {
  // Keys are rows here, so the list passes through unchanged; an empty one still means every node
  // and lets candidate_values take over a column that is already read.
  if (!numbering.by_id()) return candidate_values(std::move(column), dataset, keys);
  // By ID the values must lie in key order, so a row list is spelled out even for every node. With
  // by_place {2, 0, 1} the result holds the values of rows 2, 0 and 1 in turn.
  std::vector<std::uint32_t> rows(keys.empty() ? numbering.by_place.size() : keys.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = keys.empty() ? numbering.by_place[i] : numbering.row(keys[i]);
  if (rows.empty()) return {};
  return candidate_values(std::move(column), dataset, rows);
}

// The page's rows with id, label and each column's cells.
std::expected<std::vector<std::vector<Cell>>, ca::ControlError> node_rows_with_columns(
    Context const& cx, std::span<const std::uint32_t> nodes, std::vector<ColumnSource> const& columns) {
  auto labels = label_cells(cx.label, cx.dataset, nodes);
  if (!labels) return std::unexpected(std::move(labels).error());
  std::vector<std::vector<Cell>> rows(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    rows[i].reserve(2 + columns.size());
    rows[i].push_back(Cell{store::node_id_text(cx.dataset, nodes[i])});
    rows[i].push_back(std::move((*labels)[i]));
  }
  for (auto const& column : columns) {
    auto cells = column_cells(column, cx.dataset, nodes);
    if (!cells) return std::unexpected(std::move(cells).error());
    for (std::size_t i = 0; i < nodes.size(); ++i) rows[i].push_back(std::move((*cells)[i]));
  }
  return rows;
}

// Resolves the columns to display and adds a note for each. The result can be shorter than the
// request, because a repeated label is dropped, so headers and cells must be built from the
// returned list and not from the request.
std::expected<std::vector<ColumnSource>, ca::ControlError> resolve_shown(Context const& cx,
                                                                         std::vector<ca::ColumnRef> const& refs,
                                                                         std::string_view path_format,
                                                                         std::vector<std::string>& notes) {
  std::vector<ColumnSource> out;
  out.reserve(refs.size());
  auto const& label_field = cx.dataset.manifest().nodes.label_field;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // Every row already carries the label field as its "label" cell; asked
    // for again it would be the same column a second time under the same
    // header, which a reader of the table cannot tell apart.
    auto const* property = std::get_if<ca::column_ref::Property>(&refs[i]);
    if (property && cx.label && label_field && property->name == *label_field) {
      notes.push_back(fmt::format("`{}` is the label column and is not repeated", property->name));
      continue;
    }
    // The path keeps the position in the request even after a skipped label: index 2 with
    // `query.include[{}]` reads `query.include[2]`. The format arrives as a parameter, hence
    // fmt::runtime.
    auto column = resolve_column(cx.dataset, refs[i], cx.profile, fmt::format(fmt::runtime(path_format), i),
                                 ColumnUse::Show);
    if (!column) return std::unexpected(std::move(column).error());
    notes.push_back(column->note);
    out.push_back(std::move(*column));
  }
  return out;
}

// Returns one page of the scope's nodes with the requested columns. The whole order is worked out
// anew for each page, and a cursor carries nothing but the place to go on from and the key that
// ties it to this query.
Answer answer_table(Context const& cx, ca::query::Table const& q, ca::Query const& whole, ca::QueryData data) {
  if (q.columns.empty() || q.columns.size() > kMaxTableColumns) {
    return std::unexpected(invalid(fmt::format("give 1–{} columns", kMaxTableColumns), "query.columns"));
  }
  // The key is made from the scope, the dataset's fingerprint and the query. check_cursor compares
  // against it, so that an offset is not applied to a different listing.
  std::string const key = query_key(cx.scope.scope_id, cx.scope.dataset_fingerprint, whole);
  std::uint64_t offset = 0;
  if (q.cursor) {
    auto checked = check_cursor(*q.cursor, key);
    if (!checked) return std::unexpected(std::move(checked).error());
    offset = *checked;
  }
  auto columns = resolve_shown(cx, q.columns, "query.columns[{}]", data.column_notes);
  if (!columns) return std::unexpected(std::move(columns).error());
  Numbering const numbering(cx.dataset);
  auto const candidates = listed_candidates(cx, numbering);
  bool const every_node = !cx.scope.node_set;
  std::uint64_t const count = every_node ? cx.dataset.node_count() : candidates.size();
  std::optional<std::vector<std::uint32_t>> permutation;  // positions in the candidate order; none: as listed
  if (q.order_by) {
    auto column = resolve_column(cx.dataset, q.order_by->column, cx.profile, "query.order_by.column", ColumnUse::Rank);
    if (!column) return std::unexpected(std::move(column).error());
    if (!column_is_numeric(*column)) {
      return std::unexpected(invalid("order by a numeric column", "query.order_by.column"));
    }
    data.column_notes.push_back(fmt::format("ordered by {}", column->note));
    auto values = candidate_key_values(std::move(*column), cx.dataset, candidates, numbering);
    // Counted before the values are rounded for ordering, over all candidates rather than the
    // page.
    data.nulls = static_cast<std::uint64_t>(std::ranges::count_if(values, [](double v) { return std::isnan(v); }));
    numbering.order_values(values);
    permutation = table_order(values, candidates, q.order_by->descending);
  }
  auto const limit = checked_limit(q.limit);
  if (!limit) return std::unexpected(limit_error());
  data.total = count;
  auto const page = page_bounds(data.total, offset, *limit);
  data.columns = {"id", "label"};
  for (auto const& c : *columns) data.columns.push_back(column_header(c));
  std::vector<std::uint32_t> nodes;
  nodes.reserve(page.end - page.begin);
  for (auto i = page.begin; i < page.end; ++i) {
    // Three steps lead to a node: place in the order, position among the candidates, key. With
    // candidates {3, 7, 9} and permutation {2, 0, 1}, the first line is position 2, key 9, and
    // numbering.row turns that key into the node row. When every node is listed, the position
    // already is the key.
    auto const position = permutation ? (*permutation)[i] : static_cast<std::uint32_t>(i);
    nodes.push_back(numbering.row(every_node ? position : candidates[position]));
  }
  auto rows = node_rows_with_columns(cx, nodes, *columns);
  if (!rows) return std::unexpected(std::move(rows).error());
  data.rows = std::move(*rows);
  if (page.more) {
    data.truncated = true;
    data.next_cursor = encode_cursor(page.end, key);
  }
  return data;
}

// Ranks all candidates by one numeric column and shows the first k, with optional further columns.
// The ranking runs on keys, so its result holds keys until the loop below turns them into node
// rows.
Answer answer_top_k(Context const& cx, ca::query::TopK const& q, ca::QueryData data) {
  if (q.k < 1 || q.k > kMaxTopK) return std::unexpected(invalid(fmt::format("k is 1–{}", kMaxTopK), "query.k"));
  auto column = resolve_column(cx.dataset, q.column, cx.profile, "query.column", ColumnUse::Rank);
  if (!column) return std::unexpected(std::move(column).error());
  if (!column_is_numeric(*column)) {
    return std::unexpected(invalid("rank by a numeric column (categorical codes have no order)", "query.column"));
  }
  data.column_notes.push_back(column->note);
  // Taken now because the column itself is moved into candidate_key_values below.
  auto const header = column_header(*column);
  Numbering const numbering(cx.dataset);
  auto const candidates = listed_candidates(cx, numbering);
  auto const values = candidate_key_values(std::move(*column), cx.dataset, candidates, numbering);
  std::vector<double> keys;  // by ID only: a directed answer compares the values themselves
  if (numbering.by_id()) {
    keys = values;
    numbering.order_values(keys);
  }
  auto ranked = rank_top(numbering.by_id() ? keys : values, candidates, q.k, q.ascending);
  for (std::size_t i = 0; numbering.by_id() && i < ranked.rows.size(); ++i) {
    // The value shown is the node's own, not the one the order compared.
    auto const key = ranked.rows[i];
    // Finds where the key stands among the candidates, since `values` is indexed by that position:
    // with candidates {3, 7, 9}, key 7 is at 1 and its value is values[1]. An empty list means
    // that keys and positions are the same.
    auto const at = candidates.empty() ? key
                                       : static_cast<std::uint32_t>(std::ranges::lower_bound(candidates, key) -
                                                                    candidates.begin());
    ranked.values[i] = values[at];
    ranked.rows[i] = numbering.row(key);
  }
  data.nulls = ranked.nulls;
  data.total = ranked.total;
  data.truncated = q.k < ranked.total;
  auto included = resolve_shown(cx, q.include, "query.include[{}]", data.column_notes);
  if (!included) return std::unexpected(std::move(included).error());
  data.columns = {"rank", "id", "label", header};
  for (auto const& c : *included) data.columns.push_back(column_header(c));
  auto rows = node_rows_with_columns(cx, ranked.rows, *included);
  if (!rows) return std::unexpected(std::move(rows).error());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto& row = (*rows)[i];
    // The value goes in first, while the label is still at index 1; the rank is then put in front
    // of everything. That turns id, label, … into rank, id, label, value, …, matching the header
    // above.
    row.insert(row.begin() + 2, ca::number_cell(ranked.values[i]));
    row.insert(row.begin(), ca::number_cell(static_cast<std::uint64_t>(i + 1)));
  }
  data.rows = std::move(*rows);
  data.column_notes.push_back(numbering.by_id() ? "ties are broken by node ID; nulls are not ranked"
                                                : "ties are broken by dataset row order; nulls are not ranked");
  return data;
}

// Indexed by the variant's alternative, so the names must stay in the order in which ca::Query
// lists its types.
std::string_view kind_name(ca::Query const& query) {
  static constexpr std::string_view kNames[] = {"node", "neighbors", "table", "top_k"};
  return kNames[query.index()];
}

}  // namespace

// Cuts between characters, never inside a UTF-8 sequence: bytes of the form 10xxxxxx are skipped,
// so a two-byte `é` counts once. Text of exactly kClipCharacters characters comes back whole; the
// cut is made when one more character begins, and the ellipsis is added beyond the limit.
std::string clip_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (characters == kClipCharacters) return std::string(text.substr(0, i)) + "…";
    ++characters;
  }
  return std::string(text);
}

std::expected<std::vector<Cell>, ca::ControlError> label_cells(std::optional<ColumnSource> const& label,
                                                               store::Dataset const& dataset,
                                                               std::span<const std::uint32_t> rows) {
  // Without a label column each row still gets a cell, a null one, so callers can index the result
  // by row in either case.
  if (!label) return std::vector<Cell>(rows.size());
  return column_cells(*label, dataset, rows);
}

Answer run_query(store::Dataset const& dataset, FrozenScope const& scope, ca::Query const& query,
                 ca::Profile const& profile) {
  // The one-time check a window runs when it opens the dataset, run (or its
  // first result taken) here for any host: over damaged ID offsets or rows the
  // accessors below read empty IDs and other nodes' rows, which would be
  // answered as the graph.
  if (auto checked = dataset.check_structure(); !checked)
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::Internal, fmt::format("the dataset is damaged: {}", checked.error().display()), false));
  ca::QueryData data;
  data.kind = std::string(kind_name(query));
  data.scope_id = scope.scope_id;
  data.semantics = "exact";
  Context cx{dataset, scope, profile, std::nullopt};
  // A label that is hidden or cannot be resolved does not fail the query: cx.label stays empty and
  // the label cells are null. A query that needs the label, such as a node looked up by it,
  // reports its own error.
  if (auto const& field = dataset.manifest().nodes.label_field; field && !ca::profile_hides_field(profile, *field)) {
    auto resolved = resolve_column(dataset, ca::column_ref::Property{*field}, profile, "label", ColumnUse::Show);
    if (resolved) cx.label = std::move(*resolved);
  }
  // `data` is moved into the one branch that runs, so it must not be read after the visit. The
  // last else takes whatever is not listed before it; a new query kind needs its own case here and
  // a name in kind_name.
  Answer answer = std::visit(
      [&](auto const& q) -> Answer {
        using Q = std::decay_t<decltype(q)>;
        if constexpr (std::is_same_v<Q, ca::query::Node>) return answer_node(cx, q, std::move(data));
        else if constexpr (std::is_same_v<Q, ca::query::Neighbors>) return answer_neighbors(cx, q, std::move(data));
        else if constexpr (std::is_same_v<Q, ca::query::Table>) return answer_table(cx, q, query, std::move(data));
        else return answer_top_k(cx, q, std::move(data));
      },
      query);
  if (answer) apply_response_budget(*answer);
  return answer;
}

// Runs one packaged query and replies with a single envelope in every outcome. The answer starts
// out as an error and is replaced only if dataset, scope and profile are all present, so an
// incomplete package still gets a reply.
void query_thread(QueryPackage package) {
  Answer answer = std::unexpected(
      ca::make_control_error(ca::ErrorCode::Internal, "the query was started without its dataset, scope or profile",
                             false));
  if (package.dataset && package.scope && package.profile) {
    answer = run_query(*package.dataset, *package.scope, package.query, *package.profile);
  }
  // Success and error envelopes both carry the request's ID and context, which is how the receiver
  // matches the reply to its request.
  auto envelope = answer ? ca::success_envelope(package.reply.request_id, package.reply.context,
                                                json::to_value(*answer))
                         : ca::error_envelope(package.reply.request_id, package.reply.context,
                                              std::move(answer).error());
  send_envelope(package.reply, envelope);
}

}  // namespace orbel::control
