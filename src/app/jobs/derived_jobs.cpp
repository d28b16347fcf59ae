/*
 * Computes what the analysis views show: bounded subgraphs, similar nodes, proposed links, flows,
 * a group's matrix and a version comparison. Each job body is a closure holding copies of its
 * arguments, so handles captured by it stay alive while it runs; it names a progress stage, does
 * the work and returns either an error or one message stamped with the epoch it was given. Work
 * with a function of its own can also be called without a job. Nodes and codes are renumbered to
 * positions or ranks before they address tables and images, and a list that is cut is put in order
 * first.
 */
#include "app/jobs/derived_jobs.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "app/lists/panel_lists.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/lists/state_lists.hpp"
#include "app/lists/view_orders.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "render/source.hpp"
#include "store/open_checked.hpp"

namespace orbel::app {
namespace {

using core::CoreError;

// Red lands in the lowest byte: {1, 2, 3, 4} becomes 0x04030201. Each channel is widened to 32
// bits before its shift, so the top byte cannot run into a sign bit.
std::uint32_t packed(lists::Rgba c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

// The inverse of packed: each cast keeps the low eight bits of the shifted value, so 0x04030201
// gives {1, 2, 3, 4} again.
lists::Rgba unpacked(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
          static_cast<std::uint8_t>(c >> 24)};
}

// The (code, count) pairs of a counting table, ranked and cut to `keep`,
// with the map from each kept code to its rank.
std::pair<std::vector<lists::CodeCount>, std::unordered_map<std::uint32_t, std::uint32_t>> ranked_codes(
    std::unordered_map<std::uint32_t, std::uint64_t> const& counts, std::size_t keep) {
  std::vector<lists::CodeCount> ranked;
  ranked.reserve(counts.size());
  // The code for "no value" is skipped here, before ranking, so that it cannot take one of the
  // kept places however often it occurs.
  for (auto const& [code, count] : counts)
    if (code != lists::kNoValueCode) ranked.push_back({code, count});
  lists::order_code_counts(ranked);
  // The cut must follow the ordering; the map out of the counting table has no order of its own,
  // so an earlier cut would keep arbitrary codes.
  if (ranked.size() > keep) ranked.resize(keep);
  std::unordered_map<std::uint32_t, std::uint32_t> rank;
  // A code that was cut has no entry in the map, which is how a caller tells it from a kept one.
  // Ranks run from 0 to one less than the kept count.
  for (std::size_t i = 0; i < ranked.size(); ++i) rank.emplace(ranked[i].code, static_cast<std::uint32_t>(i));
  return {std::move(ranked), std::move(rank)};
}

}  // namespace

// ---- arrangement -------------------------------------------------------------

void order_by_degree(store::Dataset const& dataset, std::span<std::uint32_t> nodes) {
  // The degree order is made first because it needs nothing but the row offsets. It stands as the
  // answer when the ID index does not cover the nodes; otherwise the second sort replaces it. The
  // nodes must lie inside the dataset, since the second sort looks each one up in a table of that
  // size.
  auto const& out = dataset.out_rows();
  auto const& in = dataset.in_rows();
  lists::order_members_by_degree(nodes, out.off, in.off);
  auto const by_id = dataset.node_id_index();
  if (by_id.size() != dataset.node_count()) return;
  // Inverts the ID index, which lists nodes by sorted place, into the place of each node. With
  // by_id = {2, 0, 1}, place becomes {1, 2, 0}, so of two nodes of equal degree node 2 comes
  // before node 0.
  std::vector<std::uint32_t> place(by_id.size());
  for (std::size_t p = 0; p < by_id.size(); ++p) place[by_id[p]] = static_cast<std::uint32_t>(p);
  std::ranges::sort(nodes, [&](std::uint32_t x, std::uint32_t y) {
    auto const dx = lists::node_degree(out.off, in.off, x), dy = lists::node_degree(out.off, in.off, y);
    return dx != dy ? dx > dy : place[x] < place[y];
  });
}

// Node numbers turn into positions in the ordered, cut list; edges, labels and colours all speak
// in those positions. The list is taken by value because it is filtered, sorted, cut and at last
// moved into the result.
Arrangement arrange_nodes(store::Dataset const& dataset, std::vector<std::uint32_t> nodes,
                          render::StyleMapping const* colours) {
  std::uint64_t const n = dataset.node_count();
  // Entries outside the dataset go first: order_by_degree would index past its tables with them,
  // and they would count towards the limit.
  std::erase_if(nodes, [n](std::uint32_t v) { return v >= n; });
  auto const& out = dataset.out_rows();
  Arrangement a;
  a.directed = dataset.directed();
  // Taken before the cut below, which would make the comparison false for any list.
  a.truncated = nodes.size() > kArrangedNodeLimit;
  order_by_degree(dataset, nodes);
  if (nodes.size() > kArrangedNodeLimit) nodes.resize(kArrangedNodeLimit);

  std::unordered_map<std::uint32_t, std::uint64_t> position;
  position.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) position.emplace(nodes[i], i);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::uint32_t const v = nodes[i];
    // A node's row lies between two offsets, so the entry after the node's own must exist too. The
    // end is also held to the neighbour array's size.
    if (std::size_t{v} + 1 >= out.off.size()) continue;
    std::uint64_t const end = std::min<std::uint64_t>(out.off[v + 1], out.nbr.size());
    for (std::uint64_t e = out.off[v]; e < end; ++e) {
      std::uint32_t const w = out.nbr[e];
      // A self-loop is settled before the membership test and never becomes an edge; it reaches
      // the view through the caption's count alone.
      if (w == v) {
        ++a.self_loops;
        continue;
      }
      // The position table holds the nodes left after the cut, so an edge to a node that was cut
      // is dropped with it.
      if (!position.contains(w)) continue;
      // Undirected, the stored orientation is the file's column order: the
      // edge runs from the end shown first.
      auto const [from, to] = store::edge_ends_shown(dataset, v, w);
      // Each stored row adds its own edge of weight 1, so parallel edges between the same two
      // nodes stay separate entries.
      a.edges.push_back({position.at(from), position.at(to), 1});
    }
  }
  // The rows list an edge under the end the file put first, in the order
  // the file numbered its neighbours: the edges are listed by their ends
  // (positions in node-ID order), directed too, and the first ones kept,
  // so neither the drawing order nor the cut follows the file.
  std::ranges::sort(a.edges, {}, [](ArrangedEdge const& e) { return std::pair(e.source, e.target); });
  if (a.edges.size() > kArrangedEdgeLimit) a.edges.resize(kArrangedEdgeLimit);
  a.caption = fmt::format("{}, {}", format_count(nodes.size(), "node", "nodes"),
                          edge_count_text(a.edges.size() + a.self_loops, a.self_loops, "not drawn"));
  a.labels.reserve(nodes.size());
  a.colours.reserve(nodes.size());
  for (std::uint32_t const v : nodes) {
    a.labels.push_back(store::node_id_text(dataset, v));
    // Without a colour mapping each node gets the neutral grey, so colours has one entry per label
    // in either case.
    a.colours.push_back(packed(colours ? lists::color_bytes(render::node_color_at(*colours, v)) : lists::kNeutralGrey));
  }
  // The list is given away last, since the label and colour loop and the caption still read it.
  a.nodes = std::move(nodes);
  return a;
}

// Items are the leading communities in the meta-graph's own order, so a link's ends, which index
// that order, serve unchanged as item positions. The result's node list stays empty.
Arrangement arrange_communities(render::MetaGraph const& graph, render::CategoryInfo const* categories) {
  Arrangement a;
  a.directed = graph.directed;
  std::size_t const kept = std::min(graph.nodes.size(), kArrangedCommunityLimit);
  a.truncated = graph.nodes.size() > kArrangedCommunityLimit;
  for (auto const& link : graph.edges) {
    // Both ends must be among the kept items; with 200 kept, a link between positions 3 and 200 is
    // dropped.
    if (link.a >= kept || link.b >= kept) continue;
    // An undirected pair gives one edge with both counts summed, while a directed link can give
    // two: a_to_b = 3 with b_to_a = 2 gives an edge of weight 3 and a reverse one of weight 2, and
    // a zero count gives none.
    if (!graph.directed) {
      a.edges.push_back({link.a, link.b, link.total()});
      continue;
    }
    if (link.a_to_b != 0) a.edges.push_back({link.a, link.b, link.a_to_b});
    if (link.b_to_a != 0) a.edges.push_back({link.b, link.a, link.b_to_a});
  }
  a.caption = fmt::format("{} largest communities, {}", format_grouped_u64(kept),
                          format_count(a.edges.size(), "connection", "connections"));

  std::vector<std::uint32_t> labels(kept);
  for (std::size_t i = 0; i < kept; ++i) labels[i] = graph.nodes[i].label;
  a.labels = lists::meta_node_labels(labels, categories ? std::span(categories->labels) : std::span<std::string const>());
  // The colour row reads a table indexed by its ids; the kept communities'
  // positions stand in for their labels, which may be as large as 2^32 - 1.
  std::vector<std::uint32_t> positions(kept);
  // One row per kept community when categories are given, empty where the label has no colour.
  // Labels 7 and 4000000000 take rows 0 and 1, so the table's size follows the number kept and not
  // the largest label.
  std::vector<std::optional<lists::Rgba>> table;
  for (std::size_t i = 0; i < kept; ++i) {
    positions[i] = static_cast<std::uint32_t>(i);
    if (!categories) continue;
    auto it = categories->color_of_code.find(labels[i]);
    table.push_back(it == categories->color_of_code.end() ? std::nullopt : std::optional(unpacked(it->second)));
  }
  auto const colours = categories ? lists::meta_node_colors(positions, std::span<std::optional<lists::Rgba> const>(table))
                                  : lists::meta_node_colors(positions, std::nullopt);
  a.colours.reserve(colours.size());
  for (auto const& c : colours) a.colours.push_back(packed(c));
  return a;
}

JobBody arrangement_job_body(Epoch epoch, ArrangementRequest request) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "collect the subgraph");
    Arrangement arranged;
    // A node list wins when the request carries both sources; the meta-graph is looked at only
    // without one. An empty list still counts as a list and gives an empty arrangement.
    if (request.nodes) {
      arranged = arrange_nodes(*request.dataset, *request.nodes, request.colours.get());
    } else if (request.meta_graph) {
      arranged = arrange_communities(*request.meta_graph, request.categories.get());
    } else {
      return std::unexpected(CoreError::validation("no meta-graph"));
    }
    return JobMsg(msg::ArrangementReady{epoch, request.key, std::make_shared<Arrangement const>(std::move(arranged))});
  };
}

// ---- similar nodes and link suggestions ---------------------------------------

JobBody find_similar_job_body(Epoch epoch, SimilarRequest request) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "nearest neighbours in the embedding");
    store::Dataset const& dataset = *request.dataset;
    std::uint64_t const n = dataset.node_count();
    // Checked before any embedding is read, so a node from another dataset costs no loading.
    if (request.node >= n)
      return std::unexpected(
          CoreError::validation(fmt::format("node {} is not in the dataset ({} nodes)", request.node, n)));
    // Any stored embedding answers; `fastrp` first when there is one.
    auto const name = analysis::default_embedding(dataset);
    if (!name) return std::unexpected(CoreError::validation(std::string(viewmodel::kSimilarNeedsEmbedding)));
    ORBEL_TRY(auto embedding, analysis::load_embedding(dataset, *name));
    // The caller's index is taken as it is and nothing is loaded in its place. When a load
    // succeeds but finds no index, the pointer stays null and the search below runs without one; a
    // load that fails ends the job.
    auto index = request.index;
    if (!index) {
      ORBEL_TRY(auto loaded, analysis::load_similarity_index(dataset, embedding));
      if (loaded) index = std::make_shared<SharedSimilarityIndex>(std::move(*loaded));
    }
    // Groups are one label per node, or none: an unreadable or non-integer
    // "leiden" column only leaves the hits without groups.
    std::optional<std::vector<std::uint32_t>> read_groups;
    // This span may point into read_groups, which is therefore declared outside the branches and
    // must live until the search has returned.
    std::span<std::uint32_t const> groups;
    // Groups of the wrong length are not used: they fall through to the stored column, which has
    // to pass the same length test.
    if (request.groups && request.groups->size() == n) {
      groups = *request.groups;
    } else if (auto column = analysis::load_result_column(dataset, "leiden", std::nullopt);
               column && column->column.entity == analysis::ColumnEntity::Node) {
      read_groups = analysis::column_values_to_u32(column->values);
      if (read_groups && read_groups->size() == n) groups = *read_groups;
    }
    auto const with_groups = groups.empty() ? std::nullopt : std::optional(groups);
    analysis::SimilarResult result;
    if (index) {
      // The lock covers the search and nothing else, so jobs sharing the index still load and pack
      // their results side by side.
      std::lock_guard turn(index->search_turn);
      result = analysis::find_similar_nodes(dataset, embedding, &index->index, request.node, request.k, with_groups);
    } else {
      result = analysis::find_similar_nodes(dataset, embedding, nullptr, request.node, request.k, with_groups);
    }
    auto found = std::make_shared<SimilarNodes>();
    found->dataset_id = request.dataset_id;
    found->result = std::make_shared<analysis::SimilarResult const>(std::move(result));
    found->embedding = *name;
    // The index travels back with the hits, so that a later request can hand it in again and skip
    // the load.
    found->index = std::move(index);
    found->node = request.node;
    return JobMsg(msg::SimilarNodesFound{epoch, std::move(found)});
  };
}

JobBody suggest_links_job_body(Epoch epoch, store::DatasetHandle dataset, std::uint32_t node, std::uint64_t k) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "two-hop candidates (Adamic\u2013Adar)");
    // The budget bounds the work of the candidate search, apart from k, which is the number asked
    // for.
    ORBEL_TRY(auto candidates, analysis::two_hop_candidates(*dataset, node, k, kLinkWorkBudget));
    auto found = std::make_shared<LinkCandidates>();
    found->result = std::make_shared<analysis::LinkCandidates const>(std::move(candidates));
    found->node = node;
    return JobMsg(msg::LinkCandidatesFound{epoch, std::move(found)});
  };
}

// ---- Sankey flows and the community matrix -------------------------------------

core::Result<SankeyFlows> sankey_flows(store::Dataset const& dataset, std::string_view field,
                                       render::CategoryInfo const& groups) {
  ORBEL_TRY(auto loaded,
            render::load_source_values(dataset, render::parse_mapping_source(fmt::format("prop:{}", field))));
  // The pointer reaches into the loaded source, which must stay in scope until the labels have
  // been copied out at the end.
  auto const* values = loaded ? std::get_if<render::CategoricalValues>(&loaded->data) : nullptr;
  if (!values || values->labels.empty())
    return std::unexpected(CoreError::validation(fmt::format("`{}` is not categorical", field)));

  std::unordered_map<std::uint32_t, std::uint64_t> value_counts;
  for (std::uint32_t const code : values->codes) ++value_counts[code];
  // Codes are counted per node here, while the groups arrive with their counts already made. Both
  // go through the same ranking, so rank 0 is the first row or column of the tables.
  auto [kept_values, value_rank] = ranked_codes(value_counts, kSankeyValues);
  auto [kept_groups, group_rank] = ranked_codes(groups.count_of_code, kSankeyGroups);

  // The third field is the number of kept codes, which is also the position of the "other" bucket:
  // with 8 values kept, ranks 0 to 7 are values and 8 is the rest.
  render::BucketMap value_buckets{values->codes, std::move(value_rank), static_cast<std::uint32_t>(kept_values.size())};
  render::BucketMap group_buckets{groups.codes, std::move(group_rank), static_cast<std::uint32_t>(kept_groups.size())};
  auto flows = render::count_edge_flows(dataset, value_buckets, group_buckets);

  SankeyFlows out;
  out.value_labels.reserve(kept_values.size() + 1);
  // A code without a label is shown by its number, for example #12, so the labels stay in step
  // with the ranks.
  for (auto const& v : kept_values)
    out.value_labels.push_back(v.code < values->labels.size() ? values->labels[v.code] : fmt::format("#{}", v.code));
  out.value_labels.emplace_back("other / none");
  for (auto const& g : kept_groups) out.groups.push_back(g.code);
  out.value_to_group = std::move(flows.left);
  out.group_to_value = std::move(flows.right);
  return out;
}

JobBody sankey_job_body(Epoch epoch, store::DatasetHandle dataset, std::string field, std::string key,
                        std::shared_ptr<render::CategoryInfo const> groups) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "edge flows between attribute values and communities");
    ORBEL_TRY(auto flows, sankey_flows(*dataset, field, *groups));
    return JobMsg(msg::SankeyReady{epoch, std::make_shared<SankeyData const>(SankeyData{key, std::move(flows)})});
  };
}

core::Result<CommunityMatrix> community_matrix(store::Dataset const& dataset, render::CategoryInfo const& groups,
                                               std::uint32_t community) {
  std::uint64_t const nodes = dataset.node_count();
  auto members = lists::group_members(groups.codes, community);
  std::erase_if(members, [nodes](std::uint32_t v) { return v >= nodes; });
  std::size_t const n = members.size();
  // The image takes 4 bytes for each of n x n cells, 36,000,000 bytes at the limit of 3,000
  // members, so the refusal comes before anything of that size is allocated.
  if (n > kMatrixMemberLimit)
    return std::unexpected(CoreError::validation(fmt::format("{} has {} members; the matrix drill-down takes up to 3 000",
                                                             render::category_label(groups, community), n)));

  // Maps a dataset node to its local number j, its place in the unordered member list. Pairs and
  // adjacency use local numbers; the matrix order is applied to them later.
  std::unordered_map<std::uint32_t, std::uint32_t> number;
  number.reserve(n);
  for (std::size_t j = 0; j < n; ++j) number.emplace(members[j], static_cast<std::uint32_t>(j));
  auto const& out = dataset.out_rows();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::vector<std::vector<std::uint64_t>> adjacency(n);
  for (std::size_t j = 0; j < n; ++j) {
    std::uint32_t const v = members[j];
    if (std::size_t{v} + 1 >= out.off.size()) continue;
    std::uint64_t const end = std::min<std::uint64_t>(out.off[v + 1], out.nbr.size());
    for (std::uint64_t e = out.off[v]; e < end; ++e) {
      auto it = number.find(out.nbr[e]);
      if (it == number.end()) continue;
      std::uint32_t const k = it->second;
      // The pair keeps the stored direction for painting, while the adjacency gets both
      // directions, so the reordering works on a symmetric graph even when the dataset is
      // directed.
      pairs.emplace_back(static_cast<std::uint32_t>(j), k);
      adjacency[j].push_back(k);
      adjacency[k].push_back(j);
    }
  }
  auto const order = render::reverse_cuthill_mckee_order(adjacency);
  // A member the order left out keeps its own place.
  std::vector<std::uint64_t> position(n);
  for (std::size_t j = 0; j < n; ++j) position[j] = j;
  // Turns the order around, from the member at each place to the place of each member: order {2,
  // 0, 1} gives position {1, 2, 0}.
  for (std::size_t t = 0; t < order.size() && t < n; ++t)
    if (order[t] < n) position[order[t]] = t;

  CommunityMatrix m;
  m.community = community;
  m.edge_count = pairs.size();
  m.image.assign(n * n * 4, 0);
  auto paint = [&](std::uint64_t row, std::uint64_t column, lists::Rgba c) {
    // Byte offset of a row-major RGBA cell: with n = 3, row 1 and column 2 start at byte 20. Cells
    // never painted keep the zero fill and stay transparent.
    std::copy(c.begin(), c.end(), m.image.begin() + static_cast<std::ptrdiff_t>((row * n + column) * 4));
  };
  // The diagonal is painted before the edges, so a member with a self-loop shows the group's
  // colour there instead.
  for (std::size_t t = 0; t < n; ++t) paint(t, t, kMatrixDiagonal);
  auto const colour_of = groups.color_of_code.find(community);
  lists::Rgba cell =
      unpacked(colour_of != groups.color_of_code.end() ? colour_of->second : render::kEmptyGroupPacked);
  // The cell is made opaque whatever alpha the group's colour carries.
  cell[3] = 255;
  // An undirected edge joins both ways: its row is stored once, in either
  // orientation, and drawn in both cells (else the matrix shows a triangle
  // that flips when the file's columns are swapped).
  bool const both_ways = !dataset.directed();
  for (auto const& [j, k] : pairs) {
    paint(position[j], position[k], cell);
    if (both_ways) paint(position[k], position[j], cell);
  }
  m.members.resize(n);
  // Puts the members in matrix order, so that row t and column t of the image belong to
  // members[t].
  for (std::size_t j = 0; j < n; ++j) m.members[position[j]] = members[j];
  return m;
}

JobBody community_matrix_job_body(Epoch epoch, store::DatasetHandle dataset,
                                  std::shared_ptr<render::CategoryInfo const> groups, std::uint32_t community) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "members and their edges");
    ORBEL_TRY(auto matrix, community_matrix(*dataset, *groups, community));
    return JobMsg(msg::CommunityMatrixReady{epoch, std::make_shared<CommunityMatrix const>(std::move(matrix))});
  };
}

// ---- version comparison ----------------------------------------------------------

std::shared_ptr<analysis::BitSet const> kept_edges_mask(std::shared_ptr<VersionComparison const> const& comparison) {
  if (!comparison) return nullptr;
  // Points at the field inside the comparison but shares ownership of the whole of it, so the mask
  // stays valid after the caller drops its own pointer.
  return std::shared_ptr<analysis::BitSet const>(comparison, &comparison->diff.kept_edges);
}

JobBody compare_versions_job_body(Epoch epoch, std::filesystem::path earlier, store::DatasetHandle dataset) {
  return [=](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    core::set_progress_stage(ctx.handle.progress, "open the earlier version");
    // The comparison indexes the earlier version's rows by its endpoints and
    // matches its IDs: the check the window runs on the bundle it opens.
    auto opened = store::open_checked_bundle(earlier);
    if (!opened) return std::unexpected(core::CoreError::message(std::move(opened).error()));
    auto older = std::move(*opened);
    core::set_progress_stage(ctx.handle.progress, "match nodes by ID and compare");
    // The job's cancel flag is handed into the comparison itself, so a cancel takes effect there
    // and comes back as its error.
    auto diff = analysis::diff_versions(*older, *dataset, ctx.handle.cancel.get());
    older.reset();  // the earlier bundle's maps end here
    if (!diff) return std::unexpected(std::move(diff).error());
    auto comparison = std::make_shared<VersionComparison const>(VersionComparison{earlier, std::move(*diff)});
    return JobMsg(msg::VersionsCompared{epoch, std::move(comparison)});
  };
}

}  // namespace orbel::app
