#include "gen/edge_list.hpp"

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "gen/detail/community_rules.hpp"
#include "gen/detail/structured_rules.hpp"
#include "gen/streams.hpp"

namespace orbel::gen {

namespace {

using detail::u32;
using detail::u64;

template <class Rule>
void fill_chunks(GeneratorParams const& params, u32* source, u32* target, u64 m) {
  const Rule rule(params);
  const u64 chunks = (m + kChunkEdges - 1) / kChunkEdges;
  core::parallel_for(0, chunks, 1, [&](std::size_t lo, std::size_t hi) {
    for (u64 c = lo; c < hi; ++c) {
      Stream stream = chunk_stream(params.seed, c);
      const u64 first = c * kChunkEdges;
      const u64 count = std::min(m, first + kChunkEdges) - first;
      u32* src = source + first;
      u32* dst = target + first;
      for (std::size_t e = 0; e < count; ++e) rule(stream, first + e, e, src, dst);
    }
  });
}

void fill(GeneratorParams const& p, u32* s, u32* t, u64 m) {
  using namespace detail;
  switch (p.topology) {
    case Topology::Mixed: return fill_chunks<MixedRule>(p, s, t, m);
    case Topology::Sbm: return fill_chunks<SbmRule>(p, s, t, m);
    case Topology::Hubs: return fill_chunks<HubsRule>(p, s, t, m);
    case Topology::Chain: return fill_chunks<ChainRule>(p, s, t, m);
    case Topology::Grid: return fill_chunks<GridRule>(p, s, t, m);
    case Topology::Dense: return fill_chunks<DenseRule>(p, s, t, m);
    case Topology::Dag: return fill_chunks<DagRule>(p, s, t, m);
    case Topology::SccChain: return fill_chunks<SccChainRule>(p, s, t, m);
    case Topology::Isolates: return fill_chunks<IsolatesRule>(p, s, t, m);
    case Topology::CorePeriphery: return fill_chunks<CorePeripheryRule>(p, s, t, m);
    case Topology::BowTie: return fill_chunks<BowTieRule>(p, s, t, m);
    case Topology::Bipartite: return fill_chunks<BipartiteRule>(p, s, t, m);
    case Topology::Temporal: return fill_chunks<TemporalRule>(p, s, t, m);
  }
}

}  // namespace

core::Status validate_generator_params(GeneratorParams const& p) {
  if (p.nodes == 0 && p.edges > 0) return std::unexpected(core::CoreError::validation("cannot generate edges without nodes"));
  constexpr u64 kU32Range = u64{1} << 32;
  if (p.nodes >= kU32Range) return std::unexpected(core::CoreError::limit(fmt::format("nodes = {} exceeds u32 range", p.nodes)));
  if (p.edges >= kU32Range) return std::unexpected(core::CoreError::limit(fmt::format("edges = {} exceeds u32 range", p.edges)));
  // Below four nodes the temporal blocks would start at node n, which does
  // not exist.
  if (p.topology == Topology::Temporal && p.nodes < 4 && p.edges > 0)
    return std::unexpected(core::CoreError::validation("the temporal topology needs at least 4 nodes"));
  if (static_cast<std::size_t>(p.topology) >= kTopologyCount)
    return std::unexpected(core::CoreError::validation(fmt::format("unknown topology {}", static_cast<int>(p.topology))));
  return {};
}

core::Result<EdgeList> generate_edge_list(GeneratorParams const& params, core::MemoryBudget const& budget) {
  ORBEL_TRY_VOID(validate_generator_params(params));
  const u64 m = params.edges;
  EdgeList list;
  ORBEL_TRY(list.reservation_, core::reserve_memory(budget, 2 * sizeof(u32) * m, "generate edge list"));
  // Every slot is written by its chunk's rule, so the arrays need no zeroing.
  list.source_.reset(new u32[m]);
  list.target_.reset(new u32[m]);
  list.size_ = m;
  if (m > 0) fill(params, list.source_.get(), list.target_.get(), m);
  return list;
}

}  // namespace orbel::gen
