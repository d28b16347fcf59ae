/*
 * Picks which edges survive a ceiling by keying each edge on a seeded hash of its ends' ID ranks,
 * partitioning out the smallest keys and returning those edges in index order.
 */
#include "cli/headless/share_edge_sample.hpp"

#include <algorithm>
#include <tuple>

#include "core/random.hpp"

namespace orbel::cli::headless {

namespace {

// Fixed, so that a share written twice keeps the same edges.
constexpr std::uint64_t kShareEdgeSeed = 0x5348415245454447ull;

struct Keyed {
  std::uint64_t hash;
  std::uint64_t ends;  // source rank << 32 | target rank: breaks a hash tie by the ends
  std::uint32_t edge;
};
static_assert(sizeof(Keyed) == 24, "the share's memory budget counts 24 bytes per sampled edge");

}  // namespace

std::vector<std::uint32_t> sample_share_edges(store::Dataset const& dataset, std::vector<std::uint32_t> edges,
                                              std::uint64_t max) {
  if (edges.size() <= max) return edges;
  std::vector<std::uint32_t> const rank = store::node_id_ranks(dataset);
  auto const src = dataset.src(), dst = dataset.dst();
  bool const undirected = !dataset.directed();
  std::vector<Keyed> keyed;
  keyed.reserve(edges.size());
  for (std::uint32_t e : edges) {
    auto const [a, b] = undirected ? store::edge_ends_shown(dataset, src[e], dst[e]) : std::pair(src[e], dst[e]);
    // Ranks 2 and 5 pack into 0x0000000200000005, so distinct pairs of ends never share a value.
    std::uint64_t const ends = std::uint64_t{rank[a]} << 32 | rank[b];
    keyed.push_back({core::item_seed(kShareEdgeSeed, ends), ends, e});
  }
  // The edge index comes last so that parallel edges, equal in hash and ends, still have a strict
  // order.
  auto const before = [](Keyed const& x, Keyed const& y) {
    return std::tie(x.hash, x.ends, x.edge) < std::tie(y.hash, y.ends, y.edge);
  };
  // The early return above guarantees max < keyed.size(), so this points at a real element.
  auto const cut = keyed.begin() + static_cast<std::ptrdiff_t>(max);
  std::nth_element(keyed.begin(), cut, keyed.end(), before);
  edges.resize(static_cast<std::size_t>(max));
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = keyed[i].edge;
  // nth_element leaves the kept keys in no particular order, hence the sort by index.
  std::sort(edges.begin(), edges.end());
  return edges;
}

}  // namespace orbel::cli::headless
