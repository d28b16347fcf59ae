/*
 * Builds frozen scopes, each a node set and an edge selection fixed against one dataset, and
 * answers membership questions about them. The resolve functions turn a caller's choices into a
 * checked selector or bit set, or into an error that names the field. build_scope takes such parts
 * in a ScopeRequest and derives the masks, counts and definition; scope_thread puts the result in
 * the shared table and sends the reply. A null node_set or edge_mask means no restriction, and the
 * code that reads them treats that case separately. ScopeTable does its own locking.
 */
#include "control/scope.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/graph_arrays.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "script/time_text.hpp"

namespace orbel::control {

namespace ca = orbel::control_api;
using analysis::BitSet;
using analysis::EdgeSelector;

void ScopeTable::insert(ScopeHandle scope) {
  std::lock_guard lock(mutex_);
  // Copied out first, since the next line moves the handle away. A scope already stored under this
  // id is replaced.
  std::string id = scope->scope_id;
  scopes_.insert_or_assign(std::move(id), std::move(scope));
}

ScopeHandle ScopeTable::find(std::string_view scope_id) const {
  std::lock_guard lock(mutex_);
  auto it = scopes_.find(scope_id);
  return it == scopes_.end() ? nullptr : it->second;
}

void send_envelope(ReplyContext const& reply, ca::Envelope const& envelope) {
  // A false send means the reply thread has gone; the answer has no reader.
  (void)reply.reply.send(ca::envelope_to_value(envelope));
}

namespace {

ca::ControlError invalid(std::string message, std::string_view path) {
  return ca::make_control_error(ca::ErrorCode::InvalidArgument, std::move(message), false, std::string(path));
}
ca::ControlError unsupported(std::string message, std::string_view path) {
  return ca::make_control_error(ca::ErrorCode::UnsupportedCapability, std::move(message), false, std::string(path));
}

// Checks types, window and weight in that order and stops at the first error. A field that is
// absent adds no constraint, and one that is present needs the matching role in the dataset.
std::expected<EdgeSelector, ca::ControlError> resolve_selector(store::Dataset const& dataset,
                                                               ca::edge_choice::Selector const& s) {
  EdgeSelector out;
  if (s.types) {
    auto const arrays = analysis::graph_arrays(dataset);
    if (!arrays.type_names) {
      return std::unexpected(unsupported("this dataset declares no edge type role", "edges.types"));
    }
    auto const known = *arrays.type_names;
    for (auto const& name : *s.types) {
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        return std::unexpected(
            invalid(fmt::format("unknown edge type `{}` (known: {})", name, fmt::join(known, ", ")), "edges.types"));
      }
    }
    out.types = *s.types;
  }
  // True when exactly one end is given. After this check, window_from alone tells whether there is
  // a window.
  if (s.window_from.has_value() != s.window_to.has_value()) {
    return std::unexpected(invalid("give both window_from and window_to", "edges.window_from"));
  }
  if (s.window_from) {
    if (!dataset.t0()) return std::unexpected(unsupported("this dataset declares no time role", "edges.window_from"));
    auto const from = script::parse_time_micros(*s.window_from);
    if (!from) {
      return std::unexpected(
          invalid(fmt::format("`{}` is not a time (RFC 3339 or µs)", *s.window_from), "edges.window_from"));
    }
    auto const to = script::parse_time_micros(*s.window_to);
    if (!to) {
      return std::unexpected(invalid(fmt::format("`{}` is not a time (RFC 3339 or µs)", *s.window_to), "edges.window_to"));
    }
    // Equal times are refused too, not only reversed ones.
    if (*from >= *to) {
      return std::unexpected(invalid("the window is empty: window_to must be after window_from", "edges.window_to"));
    }
    out.window = std::pair{*from, *to};
  }
  if (s.min_weight) {
    if (!std::isfinite(*s.min_weight)) return std::unexpected(invalid("not a finite number", "edges.min_weight"));
    if (!dataset.weight()) return std::unexpected(unsupported("this dataset declares no weight role", "edges.min_weight"));
    out.min_weight = *s.min_weight;
  }
  return out;
}

}  // namespace

// A Display choice returns a copy of the live selection, so later changes to the view do not reach
// it. The final std::get relies on Selector being the only alternative left.
std::expected<EdgeSelector, ca::ControlError> resolve_edge_choice(store::Dataset const& dataset,
                                                                  ca::EdgeChoice const& choice,
                                                                  std::optional<EdgeSelector> const& live) {
  if (std::holds_alternative<ca::edge_choice::All>(choice)) return EdgeSelector{};
  if (std::holds_alternative<ca::edge_choice::Display>(choice)) {
    if (!live) {
      return std::unexpected(
          ca::make_control_error(ca::ErrorCode::NotReady, "the view has no edge selection yet", true, "edges"));
    }
    return *live;
  }
  return resolve_selector(dataset, std::get<ca::edge_choice::Selector>(choice));
}

// All or nothing: a single unknown ID fails the whole list. Duplicates set the same bit, so {a, a,
// b} gives a set of two nodes.
std::expected<BitSet, ca::ControlError> resolve_node_ids(store::Dataset const& dataset,
                                                         std::vector<std::string> const& ids,
                                                         std::string_view field_path) {
  if (ids.empty()) return std::unexpected(invalid("give at least one node ID", field_path));
  if (ids.size() > kMaxListedNodeIds) {
    return std::unexpected(ca::make_control_error(ca::ErrorCode::ResourceLimit,
                                                  fmt::format("at most {} node IDs per list", kMaxListedNodeIds), false,
                                                  std::string(field_path), std::string(kNodeListRecovery)));
  }
  BitSet set = analysis::bitset_with_len(dataset.node_count());
  std::vector<std::string_view> unknown;
  for (auto const& id : ids) {
    // A node at or beyond the set's length is treated as unknown, which keeps the insert within
    // the set's words.
    if (auto node = store::find_node_by_id(dataset, id); node && *node < set.len) {
      analysis::bitset_insert(set, *node);
    } else {
      unknown.push_back(id);
    }
  }
  if (!unknown.empty()) {
    // Only the first few unknown IDs are quoted, so a long list of wrong ones cannot swell the
    // message.
    unknown.resize(std::min(unknown.size(), kMaxQuotedUnknownIds));
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::InvalidArgument, fmt::format("unknown node IDs: {}", fmt::join(unknown, ", ")), false,
        std::string(field_path), "IDs are exact original identifiers; use orbel_query `node` with `label` to search."));
  }
  return set;
}

// Counts the edges that pass the mask and have both ends in the node set. Without a node set, the
// mask's bit count, or the number of edges, is already the answer.
std::uint64_t count_scope_edges(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                BitSet const* node_set, BitSet const* edge_mask) {
  std::uint64_t const m = src.size();
  if (!node_set) return edge_mask ? analysis::bitset_count(*edge_mask) : m;
  // Pieces are summed as exact integers, so the count is the same for any
  // thread count.
  std::size_t const pieces = std::max<std::size_t>(1, std::min<std::uint64_t>(core::thread_count() * 4, m / 65536 + 1));
  std::vector<std::uint64_t> partial(pieces, 0);
  core::parallel_pieces(m, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint64_t c = 0;
    auto const& nodes = node_set->words;
    for (std::size_t e = lo; e < hi; ++e) {
      if (edge_mask && !analysis::bitset_contains(*edge_mask, e)) continue;
      std::uint32_t const s = src[e], d = dst[e];
      // Node 70 is bit 6 of word 1 (70 >> 6 and 70 & 63). ANDing both shifted words with 1 adds 1
      // only when both ends are members, without a branch. The lookup has no bounds check, so the
      // set must cover every endpoint.
      c += ((nodes[s >> 6] >> (s & 63)) & (nodes[d >> 6] >> (d & 63)) & 1u);
    }
    partial[p] = c;
  });
  std::uint64_t total = 0;
  for (auto c : partial) total += c;
  return total;
}

// Takes the request by value and empties it step by step, so each field must be read for the last
// time before it is moved. The mask is built first because it can fail.
std::expected<FrozenScope, ca::ControlError> build_scope(store::Dataset const& dataset, ScopeRequest request) {
  auto mask = analysis::build_edge_mask(request.edge_selection, dataset);
  if (!mask) return std::unexpected(invalid(mask.error().display(), "edges"));
  // count_scope_edges indexes the set's words by node number unchecked, so a set of another length
  // has to be stopped here.
  if (request.node_set && request.node_set->len != dataset.node_count()) {
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::Internal,
        fmt::format("the node set has {} bits for {} nodes", request.node_set->len, dataset.node_count()), false));
  }
  FrozenScope scope;
  scope.scope_id = std::move(request.scope_id);
  // Copied, not moved, because the definition below takes the same fingerprint.
  scope.dataset_fingerprint = request.dataset_fingerprint;
  scope.made_from = std::move(request.made_from);
  // An absent mask leaves edge_mask null, which the other functions read as every edge.
  if (*mask) scope.edge_mask = std::make_shared<const BitSet>(std::move(**mask));
  if (request.node_set) scope.node_set = std::make_shared<const BitSet>(std::move(*request.node_set));

  auto& def = scope.definition;
  def.source = std::move(request.source);
  def.description = std::move(request.description);
  def.dataset_fingerprint = std::move(request.dataset_fingerprint);
  def.captured_view_revision = request.captured_view_revision;
  def.nodes = scope.node_set ? analysis::bitset_count(*scope.node_set) : dataset.node_count();
  def.edges = count_scope_edges(dataset.src(), dataset.dst(), scope.node_set.get(), scope.edge_mask.get());
  // describe_edge_selection says "all edges" for the empty selection.
  def.edge_selection = analysis::describe_edge_selection(request.edge_selection);
  def.edge_semantics = std::string(kScopeEdgeSemantics);
  def.directed = dataset.directed();
  // Moved last, since both the mask and the description are made from it.
  scope.edge_selection = std::move(request.edge_selection);
  return scope;
}

void scope_thread(ScopePackage package) {
  std::string const scope_id = package.request.scope_id;
  // Only the request is moved out; the reply, table and warnings stay in the package for use
  // below. On failure the table is left untouched.
  auto built = build_scope(*package.dataset, std::move(package.request));
  if (!built) {
    send_envelope(package.reply,
                  ca::error_envelope(package.reply.request_id, package.reply.context, std::move(built.error())));
    return;
  }
  // Stored before the envelope is sent, so a caller that uses the new id as soon as the answer
  // arrives can find it.
  auto scope = std::make_shared<const FrozenScope>(std::move(*built));
  package.table->insert(scope);
  ca::ScopeData data{scope->scope_id, scope->definition, std::string(kScopeExpires)};
  auto envelope = ca::success_envelope(package.reply.request_id, package.reply.context, json::to_value(data));
  envelope.warnings = std::move(package.warnings);
  send_envelope(package.reply, envelope);
}

// Builds the view from the edge selection rather than the stored mask, then narrows it to the node
// set if there is one. A failure to build the full view is passed on to the caller.
core::Result<analysis::GraphView> scope_view(FrozenScope const& scope, store::Dataset const& dataset) {
  ORBEL_TRY(auto view, analysis::build_full_view(dataset, scope.edge_selection));
  if (!scope.node_set) return view;
  return analysis::view_with_scope(std::move(view), *scope.node_set,
                                   fmt::format("{} [{}]", scope.definition.description, scope.scope_id));
}

bool edge_in_scope(FrozenScope const& scope, store::Dataset const& dataset, std::uint64_t edge) {
  // Must come first: the mask lookup and the src and dst reads below need an edge number within
  // range.
  if (edge >= dataset.edge_count()) return false;
  if (scope.edge_mask && !analysis::bitset_contains(*scope.edge_mask, edge)) return false;
  if (!scope.node_set) return true;
  return analysis::bitset_contains(*scope.node_set, dataset.src()[edge]) &&
         analysis::bitset_contains(*scope.node_set, dataset.dst()[edge]);
}

// The list is in ascending node order whether or not the scope has a node set.
std::vector<std::uint32_t> scope_node_list(FrozenScope const& scope, store::Dataset const& dataset) {
  std::vector<std::uint32_t> out;
  if (!scope.node_set) {
    out.resize(dataset.node_count());
    for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  return node_set_members(*scope.node_set);
}

std::vector<std::uint32_t> node_set_members(analysis::BitSet const& set) {
  std::vector<std::uint32_t> out;
  auto const& words = set.words;
  for (std::size_t w = 0; w < words.size(); ++w) {
    // bits & (bits - 1) clears the lowest set bit, so the loop runs once per member. If word 1
    // holds binary 101, it yields 64 and then 66.
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
      out.push_back(static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    }
  }
  return out;
}

}  // namespace orbel::control
