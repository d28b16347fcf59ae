// Community-graph stress placement (see stress_placement.hpp).

#include "layout/stress_placement.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <queue>
#include <unordered_map>

#include "core/random.hpp"

namespace orbel::layout {

namespace {

// Holds the full product of two 64-bit numbers, needed by the shuffle in `place_community_piece`.
__extension__ typedef unsigned __int128 U128;

// Maps a double to an integer with the same order, by flipping all bits but the sign of negative
// values. Unlike `<`, this orders NaN too, so sorting and picking a maximum stay well defined;
// -0.0 becomes -1 and sorts just below +0.0, which becomes 0.
std::int64_t total_key(double d) {
  auto i = std::bit_cast<std::int64_t>(d);
  return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

std::int64_t cell_of(float v, float cell) {
  double const q = std::floor(static_cast<double>(v) / static_cast<double>(cell));
  if (std::isnan(q)) return 0;
  if (q >= 9.2e18) return INT64_MAX;
  if (q <= -9.2e18) return INT64_MIN;
  return static_cast<std::int64_t>(q);
}

struct CellHash {
  std::size_t operator()(std::pair<std::int64_t, std::int64_t> const& c) const {
    // Multiplying one coordinate keeps mirrored cells such as (1, 2) and (2, 1) from hashing
    // alike, as a plain xor would make them.
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(c.first) * 0x9e3779b97f4a7c15ull ^
                                      static_cast<std::uint64_t>(c.second));
  }
};

// Pushes two overlapping discs apart along the line of their centres until they touch, and tells
// whether it moved them. The larger disc moves less, in proportion to area: radii 1 and 2 with
// overlap 0.5 give a share of 4/5, so the small disc moves 0.4 and the large one 0.1.
bool resolve(std::vector<Point>& p, std::span<float const> r, std::size_t a, std::size_t b) {
  float const dx = p[b][0] - p[a][0], dy = p[b][1] - p[a][1];
  float const dist = std::sqrt(dx * dx + dy * dy);
  if (dist >= r[a] + r[b]) return false;
  float const o = r[a] + r[b] - dist;
  float ux, uy;
  if (dist > 0.000001f) {
    ux = dx / dist, uy = dy / dist;
  } else {
    // Centres this close give no usable direction, so one is derived from the indices, which keeps
    // the result repeatable.
    float const theta = 7.0f * static_cast<float>(a) + 13.0f * static_cast<float>(b);
    ux = std::cos(theta), uy = std::sin(theta);
  }
  float const share = r[b] * r[b] / (r[a] * r[a] + r[b] * r[b]);
  p[a][0] -= ux * o * share, p[a][1] -= uy * o * share;
  p[b][0] += ux * o * (1 - share), p[b][1] += uy * o * (1 - share);
  return true;
}

void remove_overlaps(std::vector<Point>& p, std::span<float const> r) {
  std::size_t const n = p.size();
  std::vector<float> sorted(r.begin(), r.end());
  std::sort(sorted.begin(), sorted.end(), [](float a, float b) { return total_key(a) < total_key(b); });
  // Needs at least one disc, as the index would be out of range on an empty list. Discs not listed
  // as big have a diameter of at most `cell`, so two that overlap lie in the same or adjacent
  // cells. The lower bound avoids a division by zero when the radii are zero.
  float const cell = std::max(2.0f * sorted[9 * n / 10], 0.001f);
  std::vector<std::size_t> big;
  for (std::size_t i = 0; i < n; ++i)
    if (2.0f * r[i] > cell) big.push_back(i);
  std::vector<std::uint8_t> is_big(n, 0);
  for (auto b : big) is_big[b] = 1;
  // Separating one pair can push a disc into another, hence the repeated passes. The loop ends
  // early after a pass without moves; at the limit, some overlap can remain.
  for (int pass = 0; pass < 60; ++pass) {
    bool any = false;
    // Rebuilt in each pass because the previous one moved the discs.
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>, CellHash> grid;
    for (std::size_t i = 0; i < n; ++i)
      if (!is_big[i]) grid[{cell_of(p[i][0], cell), cell_of(p[i][1], cell)}].push_back(i);
    for (auto const& [key, list] : grid) {
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
          auto it = grid.find({key.first + dx, key.second + dy});
          if (it == grid.end()) continue;
          // Adjacent cells meet twice, once from each side, and `l < m` handles each pair only
          // once. `resolve` stands before `||` so that it still runs when `any` is already true.
          for (auto l : list)
            for (auto m : it->second)
              if (l < m) any = resolve(p, r, l, m) || any;
        }
    }
    // Big discs can reach beyond the adjacent cells, so they are tested against all discs. A pair
    // of big ones is handled from its lower index only.
    for (auto t : big)
      for (std::size_t l = 0; l < n; ++l) {
        if (l == t || (is_big[l] && l < t)) continue;
        any = resolve(p, r, t, l) || any;
      }
    if (!any) break;
  }
}

}  // namespace

std::vector<float> piece_distances(analysis::CommunityGraph const& graph, std::span<float const> radii,
                                   std::uint32_t source, std::size_t piece_size, std::span<std::int32_t const> local) {
  std::vector<float> dist(piece_size, INFINITY);
  using Entry = std::pair<float, std::uint32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
  dist[static_cast<std::size_t>(local[source])] = 0.0f;
  heap.push({0.0f, source});
  while (!heap.empty()) {
    auto [d, a] = heap.top();
    heap.pop();
    // An improved distance is pushed as a new entry while the old one stays in the heap; this
    // drops the outdated one.
    if (d > dist[static_cast<std::size_t>(local[a])]) continue;
    for (auto e = graph.offsets[a]; e < graph.offsets[a + 1]; ++e) {
      std::uint32_t const b = graph.neighbours[e];
      if (local[b] < 0) continue;
      // Radii 1, 2 and 3 in a chain give distances 0, 3 and 8 from the first disc.
      float const cand = d + radii[a] + radii[b];
      float& slot = dist[static_cast<std::size_t>(local[b])];
      if (cand < slot) {
        slot = cand;
        heap.push({cand, b});
      }
    }
  }
  return dist;
}

PiecePlacement place_community_piece(std::uint64_t piece_index, std::span<std::uint32_t const> piece,
                                     analysis::CommunityGraph const& graph, std::span<float const> radii,
                                     std::uint64_t seed, std::uint32_t sgd_epochs) {
  std::size_t const n = piece.size();
  PiecePlacement out;
  for (auto c : piece) out.radii.push_back(radii[c]);
  if (n <= 1) {
    out.positions.assign(n, Point{0.0f, 0.0f});
    return out;
  }
  std::size_t const total = graph.offsets.size() - 1;
  // Maps a community label to its index in the piece, with -1 for communities outside it.
  std::vector<std::int32_t> local(total, -1);
  for (std::size_t i = 0; i < n; ++i) local[piece[i]] = static_cast<std::int32_t>(i);
  std::uint64_t const a = core::item_seed(seed, piece_index);

  // Farthest-first pivots.
  std::size_t const want = std::min<std::size_t>(n, 48);
  std::vector<std::uint32_t> pivots;
  std::vector<std::vector<float>> rows;
  // The first pivot is the heaviest community; `>=` lets the last of equals win.
  std::size_t first = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (total_key(graph.node_weights[piece[i]]) >= total_key(graph.node_weights[piece[first]])) first = i;
  pivots.push_back(piece[first]);
  rows.push_back(piece_distances(graph, radii, piece[first], n, local));
  // Distance from each community to its nearest pivot so far. The next pivot is the community
  // where this is largest, which spreads the pivots over the piece.
  std::vector<float> mind = rows[0];
  while (pivots.size() < want) {
    std::optional<std::size_t> cand;
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(mind[i])) continue;
      if (!cand || total_key(mind[i]) >= total_key(mind[*cand])) cand = i;
    }
    // If the farthest community is already a pivot, its distance is 0 and so is that of all others
    // reached, so more pivots would add nothing.
    if (!cand || std::find(pivots.begin(), pivots.end(), piece[*cand]) != pivots.end()) break;
    pivots.push_back(piece[*cand]);
    rows.push_back(piece_distances(graph, radii, piece[*cand], n, local));
    for (std::size_t i = 0; i < n; ++i)
      if (!std::isnan(rows.back()[i])) mind[i] = std::min(mind[i], rows.back()[i]);
  }

  core::Xoshiro256 rng(a);
  auto uniform = [&] { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; };
  std::vector<Point> p(n);
  for (std::size_t i = 0; i < n; ++i) {
    float const ux = static_cast<float>(uniform());
    float const uy = static_cast<float>(uniform());
    float const r1 = rows.size() > 1 ? rows[1][i] : 0.0f;
    // The distances to the first two pivots serve as rough x and y coordinates. The random shift
    // of up to half a unit separates communities that have equal distances.
    p[i] = {rows[0][i] + ux - 0.5f, r1 + uy - 0.5f};
  }

  struct Term {
    std::uint32_t i, j;
    float d;
  };
  std::vector<Term> terms;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t const c = piece[i];
    for (auto e = graph.offsets[c]; e < graph.offsets[c + 1]; ++e) {
      std::uint32_t const d = graph.neighbours[e];
      // A link is stored at both ends, so it is taken only from the end with the lower local
      // index; self links are dropped.
      if (d == c || local[d] < 0 || static_cast<std::size_t>(local[d]) <= i) continue;
      terms.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(local[d]), radii[c] + radii[d]});
    }
  }
  for (std::size_t k = 0; k < pivots.size(); ++k) {
    auto const lp = static_cast<std::uint32_t>(local[pivots[k]]);
    for (std::uint32_t j = 0; j < n; ++j) {
      float const d = rows[k][j];
      if (j != lp && std::isfinite(d) && d > 0) terms.push_back({lp, j, d});
    }
  }
  float wmax = 1e-12f, wmin = INFINITY;
  bool seen = false;
  for (auto const& t : terms) {
    float const w = 1.0f / (t.d * t.d);
    if (std::isnan(w)) continue;
    wmax = seen ? std::max(wmax, w) : w;
    wmin = seen ? std::min(wmin, w) : w;
    seen = true;
  }
  wmax = std::max(wmax, 1e-12f);
  if (seen) wmin = std::max(wmin, 1e-12f);
  // The step starts where the weakest term gets its full correction and ends where the strongest
  // gets 1%. Distances 1 and 10 have weights 1 and 0.01, so the step falls from 100 to 0.01; over
  // 5 epochs it is divided by 10 each time.
  float const eta_max = 1.0f / wmin, eta_min = 0.01f / wmax;
  float const lambda = std::log(eta_max / eta_min) / static_cast<float>(std::max<std::uint32_t>(sgd_epochs, 2) - 1);
  for (std::uint32_t t = 0; t < sgd_epochs; ++t) {
    float const eta = eta_max * std::exp(-lambda * static_cast<float>(t));
    if (terms.size() >= 2)
      for (std::size_t i = terms.size() - 1; i >= 1; --i) {
        // Scales a 64-bit draw to 0 … i by taking the high half of the product: a draw of 2^63
        // with i = 5 gives 3. The new order in each epoch keeps the same terms from always having
        // the last word.
        auto const j = static_cast<std::size_t>((static_cast<U128>(rng.next()) * (i + 1)) >> 64);
        std::swap(terms[i], terms[j]);
      }
    for (auto const& term : terms) {
      float const dx = p[term.i][0] - p[term.j][0], dy = p[term.i][1] - p[term.j][1];
      // The lower bound avoids dividing by zero; points that coincide exactly have dx = dy = 0 and
      // are not moved by this term.
      float const L = std::max(std::sqrt(dx * dx + dy * dy), 0.000001f);
      float const w = 1.0f / (term.d * term.d);
      // The cap prevents overshooting, since at 1 the pair lands exactly at its target distance.
      // With L = 4 and d = 2, s is 0.25 and each end moves 1 towards the other.
      float const mu = std::min(w * eta, 1.0f);
      float const s = (L - term.d) * mu / (2.0f * L);
      p[term.i][0] -= dx * s, p[term.i][1] -= dy * s;
      p[term.j][0] += dx * s, p[term.j][1] += dy * s;
    }
  }
  // The stress model only approximates its distances and has no terms for many unlinked pairs, so
  // discs can still overlap here.
  remove_overlaps(p, out.radii);
  out.positions = std::move(p);
  return out;
}

}  // namespace orbel::layout
