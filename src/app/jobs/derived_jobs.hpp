#pragma once
// The jobs behind the analysis views: the arrangement of a bounded subgraph,
// the nodes most like one node and the links proposed for it, the flows
// between a categorical attribute and the view's groups, one group's
// adjacency matrix, and the comparison with an earlier version of the
// dataset. Each body follows the job protocol and ends with one message.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/link_candidates.hpp"
#include "analysis/similar_nodes.hpp"
#include "analysis/similarity_index.hpp"
#include "analysis/version_diff.hpp"
#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "core/error.hpp"
#include "render/columns.hpp"
#include "render/community.hpp"
#include "store/dataset.hpp"
#include "viewmodel/similar_nodes.hpp"

namespace orbel::app {

// ---- arrangement -------------------------------------------------------------

inline constexpr std::size_t kArrangedNodeLimit = 2000;
inline constexpr std::size_t kArrangedCommunityLimit = 200;
inline constexpr std::size_t kArrangedEdgeLimit = 40000;

// A directed link between two items, by their positions in the item order.
struct ArrangedEdge {
  std::uint64_t source = 0;
  std::uint64_t target = 0;
  std::uint64_t weight = 0;
  bool operator==(ArrangedEdge const&) const = default;
};

// A bounded subgraph for the arrangement view: nodes (at most 2,000) or
// communities (at most 200), with the links among them (at most 40,000).
struct Arrangement {
  std::string caption;
  std::vector<std::string> labels;  // one per item
  std::vector<std::uint32_t> colours;  // packed, red in the lowest byte
  std::vector<ArrangedEdge> edges;
  std::vector<std::uint32_t> nodes;  // the kept nodes in item order; empty for communities
  bool truncated = false;
  // Edges from a kept node to itself: counted in the caption as the focus
  // counts them, not drawn (neither drawing has a place for them).
  std::uint64_t self_loops = 0;
  // Undirected, each pair's edge is listed once, from the end whose node ID
  // sorts first (communities: the larger community), and carries no direction.
  bool directed = true;
};

// The community meta-graph the arrangement arranges when there is no node
// list: the key it is shown under and the graph.
struct MetaGraphSource {
  std::string key;
  std::shared_ptr<render::MetaGraph const> graph;
};

struct ArrangementRequest {
  std::string key;  // "set:{}", "focus:{}" or "meta:{}"
  std::optional<std::vector<std::uint32_t>> nodes;
  store::DatasetHandle dataset;
  std::shared_ptr<render::MetaGraph const> meta_graph;
  std::shared_ptr<render::StyleMapping const> colours;   // the view's colour mapping
  std::shared_ptr<render::CategoryInfo const> categories;  // names and colours by label
};

// Nodes of the dataset by total degree, most first; equal degrees by node
// ID (by smaller index where the ID index does not cover the nodes),
// directed or not: the rows only repeat the order in which the file first
// named the nodes.
void order_by_degree(store::Dataset const& dataset, std::span<std::uint32_t> nodes);

// The node arrangement: the K listed nodes ordered by order_by_degree, the
// first 2,000 kept; entries beyond the dataset are dropped first.
Arrangement arrange_nodes(store::Dataset const& dataset, std::vector<std::uint32_t> nodes,
                          render::StyleMapping const* colours);
// The community arrangement: the first 200 communities of the meta-graph
// and the links among them, one edge per non-zero direction (undirected, one
// per pair with the pair's total).
Arrangement arrange_communities(render::MetaGraph const& graph, render::CategoryInfo const* categories);

// "arrangement": ArrangementReady with the request's key; "no meta-graph"
// (validation) for a community arrangement without one.
JobBody arrangement_job_body(Epoch epoch, ArrangementRequest request);

// ---- similar nodes and link suggestions ---------------------------------------

// The nearest-neighbour index kept between queries. Its search keeps state,
// so the searches of jobs sharing it take turns.
struct SharedSimilarityIndex {
  explicit SharedSimilarityIndex(analysis::SimilarityIndex loaded) : index(std::move(loaded)) {}
  std::mutex search_turn;
  analysis::SimilarityIndex index;
};

struct SimilarNodes {
  std::string dataset_id;  // the revision the index belongs to
  std::shared_ptr<analysis::SimilarResult const> result;
  std::string embedding;  // the stored embedding the hits were found in
  std::shared_ptr<SharedSimilarityIndex> index;  // none when the search scanned every row
  std::uint32_t node = 0;
};

struct LinkCandidates {
  std::shared_ptr<analysis::LinkCandidates const> result;
  std::uint32_t node = 0;
};

using viewmodel::kSimilarityEmbedding;
inline constexpr std::uint64_t kLinkWorkBudget = 50'000'000;

struct SimilarRequest {
  std::string dataset_id;
  std::shared_ptr<SharedSimilarityIndex> index;  // reused when given
  std::shared_ptr<std::vector<std::uint32_t> const> groups;  // one label per node
  store::DatasetHandle dataset;
  std::uint32_t node = 0;
  std::uint64_t k = 0;
};

// "find similar": the embedding's loading errors are the job's; without
// groups the stored "leiden" partition is read, and its absence is no error.
JobBody find_similar_job_body(Epoch epoch, SimilarRequest request);
// "suggest links": two-hop candidates by Adamic-Adar.
JobBody suggest_links_job_body(Epoch epoch, store::DatasetHandle dataset, std::uint32_t node, std::uint64_t k);

// ---- Sankey flows and the community matrix -------------------------------------

inline constexpr std::size_t kSankeyValues = 8;
inline constexpr std::size_t kSankeyGroups = 12;

struct SankeyFlows {
  std::vector<std::string> value_labels;  // kept values in rank order, then "other / none"
  std::vector<std::uint32_t> groups;      // kept group ids in rank order
  // (values + 1) x (groups + 1) and (groups + 1) x (values + 1), row-major;
  // the last row and column are the "other" buckets.
  std::vector<std::uint64_t> value_to_group;
  std::vector<std::uint64_t> group_to_value;
};

struct SankeyData {
  std::string key;
  SankeyFlows flows;
};

// The flows between the property `field`'s 8 most frequent values and the
// grouping's 12 largest groups, each edge row counted once in each table.
core::Result<SankeyFlows> sankey_flows(store::Dataset const& dataset, std::string_view field,
                                       render::CategoryInfo const& groups);

// "sankey".
JobBody sankey_job_body(Epoch epoch, store::DatasetHandle dataset, std::string field, std::string key,
                        std::shared_ptr<render::CategoryInfo const> groups);

inline constexpr std::size_t kMatrixMemberLimit = 3000;
inline constexpr std::array<std::uint8_t, 4> kMatrixDiagonal{0x3c, 0x3c, 0x42, 0xff};

struct CommunityMatrix {
  std::vector<std::uint32_t> members;  // in matrix order
  std::vector<std::uint8_t> image;     // n x n RGBA cells, row-major; symmetric on undirected data
  std::uint64_t edge_count = 0;        // edge rows between two members
  std::uint32_t community = 0;
};

// The adjacency matrix of group `community`'s members in reverse
// Cuthill-McKee order; refused above 3,000 members.
core::Result<CommunityMatrix> community_matrix(store::Dataset const& dataset, render::CategoryInfo const& groups,
                                               std::uint32_t community);

// "community matrix".
JobBody community_matrix_job_body(Epoch epoch, store::DatasetHandle dataset,
                                  std::shared_ptr<render::CategoryInfo const> groups, std::uint32_t community);

// ---- version comparison ----------------------------------------------------------

struct VersionComparison {
  std::filesystem::path earlier;
  analysis::VersionDiff diff;
};

// The comparison's kept edges as the filter's baseline mask; shares the
// comparison's lifetime.
std::shared_ptr<analysis::BitSet const> kept_edges_mask(std::shared_ptr<VersionComparison const> const& comparison);

// "compare versions": opens the earlier bundle, then compares it with the
// open dataset under the job's cancellation flag.
JobBody compare_versions_job_body(Epoch epoch, std::filesystem::path earlier, store::DatasetHandle dataset);

}  // namespace orbel::app
