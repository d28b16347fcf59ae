// Masked projection build. Each visible non-loop edge leaves one 64-bit key
// (other endpoint << 32 | edge) in both endpoints' rows: counted, placed by
// atomic cursors, then every row is sorted on its own. Sorting makes the
// result independent of the order in which threads placed keys, and orders
// each neighbour's edges by id, which is the order the weights are merged in.

#include "analysis/symmetric.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/pool.hpp"

namespace orbel::analysis {

namespace {

// Turns a view into rows of distinct neighbours, then copies such rows into the owned forms that
// community detection takes. Without masks the stored arrays are lent out. With a mask, two passes
// over the edges count and then place the keys, and two passes over the rows count the distinct
// neighbours and then write them. Each counting pass fixes the offsets for the pass after it, so
// threads write to separate slots, and both members of a pair must see the same edges.
constexpr std::size_t kEdgeGrain = 65'536;
constexpr std::size_t kRowGrain = 1'024;
constexpr std::size_t kInsertionSortMax = 20;

// An edge leaves at most one key in a row, since loops are dropped, so the keys of a row are
// distinct and both branches give the same order.
void sort_row(std::uint64_t* first, std::uint64_t* last) {
  if (static_cast<std::size_t>(last - first) <= kInsertionSortMax) {
    for (auto* i = first + 1; i < last; ++i) {
      std::uint64_t key = *i;
      auto* j = i;
      for (; j > first && *(j - 1) > key; --j) *j = *(j - 1);
      *j = key;
    }
  } else {
    std::sort(first, last);
  }
}

}  // namespace

SymmetricCsr SymmetricCsr::borrowed(store::SymmetricProjection const& sym) {
  SymmetricCsr csr;
  csr.borrowed_ = true;
  csr.off = sym.off;
  csr.nbr = sym.nbr;
  csr.mult = sym.mult;
  csr.w = sym.w;
  return csr;
}

SymmetricCsr SymmetricCsr::owned(std::vector<std::uint64_t> off, std::vector<std::uint32_t> nbr,
                                 std::vector<std::uint32_t> mult, std::optional<std::vector<float>> w) {
  SymmetricCsr csr;
  // The vectors move in before the spans are taken, so that the spans point at the members'
  // buffers. Moving the object hands those buffers over intact, whereas a copy would have new
  // buffers and spans into the old ones.
  csr.owned_off_ = std::move(off);
  csr.owned_nbr_ = std::move(nbr);
  csr.owned_mult_ = std::move(mult);
  csr.off = csr.owned_off_;
  csr.nbr = csr.owned_nbr_;
  csr.mult = csr.owned_mult_;
  if (w) {
    csr.owned_w_ = std::move(*w);
    csr.w = std::span<const float>(csr.owned_w_);
  }
  return csr;
}

SymmetricCsr build_symmetric_csr(GraphView const& view) {
  GraphArrays const& g = view.arrays;
  if (!view.edge_mask && !view.node_mask) return SymmetricCsr::borrowed(g.sym);

  std::size_t const n = g.node_count;
  std::size_t const m = g.edge_count;
  // Shared by the count and fill passes: if they disagreed on an edge, keys would run into the
  // next row.
  auto keep = [&](std::size_t e) {
    return g.src[e] != g.dst[e] && view_edge_visible(view, static_cast<std::uint32_t>(e));
  };

  // Count pass.
  std::vector<std::uint32_t> count(n, 0);
  core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      if (!keep(e)) continue;
      // Relaxed order is enough, as only the totals matter and they are read after the loop.
      std::atomic_ref<std::uint32_t>(count[g.src[e]]).fetch_add(1, std::memory_order_relaxed);
      std::atomic_ref<std::uint32_t>(count[g.dst[e]]).fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::vector<std::uint64_t> start(n + 1, 0);
  // Counts 2, 0, 3 give starts 0, 2, 2, 5: an empty row has equal bounds, and the last entry is
  // the number of keys.
  for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + count[i];
  std::vector<std::uint32_t>().swap(count);

  // Fill pass.
  std::vector<std::uint64_t> keys(start[n], 0);
  // The cursors are a copy because they advance while filling; the sort and compact passes still
  // need the row starts.
  std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
  core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      if (!keep(e)) continue;
      std::uint64_t const s = g.src[e], d = g.dst[e];
      auto p = std::atomic_ref<std::uint64_t>(cursor[s]).fetch_add(1, std::memory_order_relaxed);
      auto q = std::atomic_ref<std::uint64_t>(cursor[d]).fetch_add(1, std::memory_order_relaxed);
      // Edge 7 from node 2 to node 5 leaves (5 << 32) | 7 in row 2 and (2 << 32) | 7 in row 5. The
      // edge id must fit in the low 32 bits, or it would corrupt the neighbour.
      keys[p] = (d << 32) | e;
      keys[q] = (s << 32) | e;
    }
  });
  std::vector<std::uint64_t>().swap(cursor);

  // Sort pass, with the distinct neighbour count of each row.
  std::vector<std::uint64_t> distinct(n, 0);
  core::parallel_for(0, n, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint64_t* first = keys.data() + start[v];
      std::uint64_t* last = keys.data() + start[v + 1];
      sort_row(first, last);
      std::uint64_t c = 0;
      for (auto* k = first; k < last; ++k) {
        // In a sorted row equal neighbours are adjacent, so each change in the upper half starts a
        // new one.
        if (k == first || (*k >> 32) != (*(k - 1) >> 32)) ++c;
      }
      distinct[v] = c;
    }
  });

  std::vector<std::uint64_t> off(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) off[i + 1] = off[i] + distinct[i];
  std::vector<std::uint64_t>().swap(distinct);
  std::vector<std::uint32_t> nbr(off[n]), mult(off[n]);
  // The merged weights are weights themselves: they are built unrecorded and
  // recorded where a caller reads them, so that an unweighted run on a masked
  // view is made from nothing of the role.
  std::optional<std::vector<float>> w;
  auto const weights = g.weight.unrecorded();
  if (weights) w.emplace(off[n]);
  bool const min_rule = g.weight_merge == WeightMerge::Min;

  // Compact pass: one entry per run of equal neighbour.
  core::parallel_for(0, n, kRowGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint64_t k = off[v];
      std::uint64_t i = start[v];
      std::uint64_t const end = start[v + 1];
      while (i < end) {
        std::uint64_t const u = keys[i] >> 32;
        // NaN stands for no weight so far. Starting at 0 would win most minimum merges and would
        // turn a pair without weights into 0. Edges weighing 3, NaN and 5 merge to 8 by sum or 3
        // by minimum, and the multiplicity is 3 in both cases, because run also counts the skipped
        // edge.
        float merged = std::numeric_limits<float>::quiet_NaN();
        std::uint32_t run = 0;
        for (; i < end && (keys[i] >> 32) == u; ++i, ++run) {
          if (!w) continue;
          float const x = (*weights)[keys[i] & 0xFFFF'FFFFu];
          if (std::isnan(x)) continue;
          if (std::isnan(merged)) {
            merged = x;
          } else if (min_rule) {
            if (x < merged) merged = x;
          } else {
            merged += x;
          }
        }
        nbr[k] = static_cast<std::uint32_t>(u);
        mult[k] = run;
        if (w) (*w)[k] = merged;
        ++k;
      }
    }
  });
  return SymmetricCsr::owned(std::move(off), std::move(nbr), std::move(mult), std::move(w));
}

namespace {

std::vector<float> entry_weights(SymmetricCsr const& csr, bool weighted) {
  std::vector<float> out(csr.nbr.size());
  // The flag is tested first, so an unweighted call does not touch the weights at all.
  float const* const w = weighted && csr.w ? csr.w->data() : nullptr;
  core::parallel_for(0, out.size(), kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      float const x = w ? w[k] : std::numeric_limits<float>::quiet_NaN();
      // The fallback is per entry: in one row, a pair of three edges without a usable weight gets
      // 3 beside pairs that carry their merged weight.
      out[k] = std::isnan(x) ? static_cast<float>(csr.mult[k]) : x;
    }
  });
  return out;
}

}  // namespace

CommunityGraph community_graph_from_csr(SymmetricCsr const& csr, bool weighted) {
  std::size_t const n = csr.node_count();
  CommunityGraph g;
  g.offsets.assign(csr.off.begin(), csr.off.end());
  g.neighbours.assign(csr.nbr.begin(), csr.nbr.end());
  g.weights = entry_weights(csr, weighted);
  g.loops.assign(n, 0.0);
  g.node_weights.assign(n, 1.0);
  return g;
}

// The projection is local and may be borrowed, so its arrays are copied; the result stays valid
// after both the projection and the dataset are gone.
WeightedGraph view_owned_weighted_graph(GraphView const& view, bool weighted) {
  SymmetricCsr csr = build_symmetric_csr(view);
  WeightedGraph g;
  g.offsets.assign(csr.off.begin(), csr.off.end());
  g.neighbours.assign(csr.nbr.begin(), csr.nbr.end());
  g.weights = entry_weights(csr, weighted);
  g.loops.assign(csr.node_count(), 0.0);
  return g;
}

}  // namespace orbel::analysis
