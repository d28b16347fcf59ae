#pragma once
// Frozen scopes: a node set (or every node) and an edge selection fixed when
// an agent asks for them, so later changes of the live view do not move the
// work that uses them. Edges are node-induced: an edge is in scope when the
// selection keeps it and both its endpoints are in scope.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/edge_selector.hpp"
#include "analysis/graph_view.hpp"
#include "control/agent_call.hpp"
#include "control/view_origins.hpp"
#include "control_api/envelope.hpp"
#include "control_api/error.hpp"
#include "control_api/scope_args.hpp"
#include "control_api/work_answers.hpp"
#include "core/error.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

inline constexpr std::string_view kScopeEdgeSemantics =
    "node-induced: an edge is in scope when the edge selection keeps it and both endpoints are in scope; "
    "time windows are half-open [from, to)";
inline constexpr std::string_view kScopeExpires = "end of session, or 24 h unused";
inline constexpr std::size_t kMaxListedNodeIds = 10000;
inline constexpr std::string_view kNodeListRecovery =
    "Split the list into calls of at most 10000 IDs, or describe the nodes by a filter or another scope.";
inline constexpr std::size_t kMaxQuotedUnknownIds = 20;

// Never changed once built; shared by the table and the work that uses it.
struct FrozenScope {
  std::string scope_id;
  control_api::ScopeDefinition definition;
  analysis::EdgeSelector edge_selection;
  std::shared_ptr<const analysis::BitSet> node_set;   // one bit per node; null: every node
  std::shared_ptr<const analysis::BitSet> edge_mask;  // one bit per edge; null: every edge
  std::string dataset_fingerprint;
  // What chose the members (the display's filters, the node set): judged
  // against the profile in force whenever the scope is used.
  Origins made_from;
};
using ScopeHandle = std::shared_ptr<const FrozenScope>;

// A session's scopes by id. The lock is held only for one insert or lookup.
class ScopeTable {
 public:
  // An entry with the same id is replaced.
  void insert(ScopeHandle scope);
  ScopeHandle find(std::string_view scope_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ScopeHandle, std::less<>> scopes_;
};

// How a thread answers the call that started it.
struct ReplyContext {
  std::string request_id;
  ReplySender reply;
  control_api::EnvelopeContext context;
};
// The envelope as a value (null when it cannot be turned into one), sent on
// the reply channel; dropped quietly when the receiver has gone.
void send_envelope(ReplyContext const& reply, control_api::Envelope const& envelope);

// The edge choice as a selection, checked against the dataset's roles.
// `live` is the live view's selection, none while the view has none.
std::expected<analysis::EdgeSelector, control_api::ControlError> resolve_edge_choice(
    store::Dataset const& dataset, control_api::EdgeChoice const& choice,
    std::optional<analysis::EdgeSelector> const& live);

// Exact original IDs to a node set over the dataset's nodes; errors name
// `field_path`.
std::expected<analysis::BitSet, control_api::ControlError> resolve_node_ids(store::Dataset const& dataset,
                                                                            std::vector<std::string> const& ids,
                                                                            std::string_view field_path);

struct ScopeRequest {
  std::string scope_id;
  std::string description;
  std::string dataset_fingerprint;
  std::optional<analysis::BitSet> node_set;  // none: every node
  analysis::EdgeSelector edge_selection;
  std::string source;  // "all", "display", "selection" or "nodes"
  std::optional<std::uint64_t> captured_view_revision;
  Origins made_from;
};

// Edges kept by the mask (none: every edge) whose endpoints are both in the
// node set (none: every node); one parallel pass over the endpoint arrays,
// which must be equally long and hold node indexes below the set's length.
std::uint64_t count_scope_edges(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                analysis::BitSet const* node_set, analysis::BitSet const* edge_mask);

// Builds the masks and the exact node and edge counts. Fails only on the
// edge mask (INVALID_ARGUMENT on "edges").
std::expected<FrozenScope, control_api::ControlError> build_scope(store::Dataset const& dataset, ScopeRequest request);

struct ScopePackage {
  ScopeRequest request;
  std::string session_id;
  store::DatasetHandle dataset;
  std::vector<std::string> warnings;
  std::shared_ptr<ScopeTable> table;
  ReplyContext reply;
};

// Body of the "agent-scope" thread: builds, registers, answers.
void scope_thread(ScopePackage package);

// The full view under the scope's selection; with a node set, masked by it and
// labelled "{description} [{scope_id}]".
core::Result<analysis::GraphView> scope_view(FrozenScope const& scope, store::Dataset const& dataset);

bool edge_in_scope(FrozenScope const& scope, store::Dataset const& dataset, std::uint64_t edge);

// Ascending node indexes.
std::vector<std::uint32_t> scope_node_list(FrozenScope const& scope, store::Dataset const& dataset);
// The members of a node set, ascending.
std::vector<std::uint32_t> node_set_members(analysis::BitSet const& set);

}  // namespace orbel::control
