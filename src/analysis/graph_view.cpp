#include "analysis/graph_view.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::analysis {

using core::CoreError;
using core::Result;

namespace {

constexpr std::size_t kMaskWordGrain = 1024;  // 65,536 edges per piece at least

// The tests of one selection against one dataset's role arrays, resolved once
// so that the per-edge work is a table lookup and a few comparisons.
struct EdgeTests {
  std::uint16_t const* etype = nullptr;
  std::vector<std::uint8_t> type_selected;  // one flag per declared type code
  std::int64_t const* t0 = nullptr;
  std::int64_t const* t1 = nullptr;
  std::int64_t from = 0, to = 0;
  float const* weight = nullptr;
  float min_weight = 0;
};

// One instantiation per combination of present tests, so the inner loop
// carries no per-edge test of which tests apply.
template <bool kType, bool kWindow, bool kEnd, bool kWeight>
void fill_mask(EdgeTests const& t, BitSet& mask, std::size_t m) {
  std::uint8_t const* selected = t.type_selected.data();
  std::size_t const codes = t.type_selected.size();
  core::parallel_for(0, mask.words.size(), kMaskWordGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      std::uint64_t word = 0;
      std::size_t const base = w * 64;
      std::size_t const count = std::min<std::size_t>(64, m - base);
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t const e = base + i;
        bool keep = true;
        if constexpr (kType) {
          // 65535 (no type) and any code past the declared names, which only
          // a damaged bundle holds, are not selected.
          std::uint16_t const code = t.etype[e];
          keep = code < codes ? selected[code] != 0 : false;
        }
        if constexpr (kWindow) {
          std::int64_t const start = t.t0[e];
          std::int64_t end = start;
          if constexpr (kEnd) {
            std::int64_t const stop = t.t1[e];
            end = stop != kNoTime ? stop : start;
          }
          // Non-short-circuit `&`: the tests are cheap and the data random,
          // so evaluating all of them beats mispredicted branches.
          keep = keep & (start != kNoTime) & (end >= t.from) & (start < t.to);
        }
        if constexpr (kWeight) {
          float const x = t.weight[e];
          keep = keep & !std::isnan(x) & !(x < t.min_weight);
        }
        word |= std::uint64_t{keep} << i;
      }
      mask.words[w] = word;
    }
  });
}

template <bool... kFixed>
void dispatch_fill(EdgeTests const& t, BitSet& mask, std::size_t m) {
  constexpr std::size_t kDone = sizeof...(kFixed);
  if constexpr (kDone == 4) {
    fill_mask<kFixed...>(t, mask, m);
  } else {
    bool const flags[4] = {t.etype != nullptr, t.t0 != nullptr, t.t1 != nullptr, t.weight != nullptr};
    if (flags[kDone]) {
      dispatch_fill<kFixed..., true>(t, mask, m);
    } else {
      dispatch_fill<kFixed..., false>(t, mask, m);
    }
  }
}

}  // namespace

core::Status check_node_index(std::uint64_t node, std::uint64_t node_count) {
  if (node < node_count) return {};
  return std::unexpected(CoreError::validation(fmt::format("node {} is out of range ({} nodes)", node, node_count)));
}

Result<std::optional<BitSet>> build_edge_mask(EdgeSelector const& selection, GraphArrays const& arrays) {
  if (selection.empty()) return std::optional<BitSet>{};
  EdgeTests tests;
  if (selection.types) {
    if (!arrays.type_names || !arrays.etype) {
      return std::unexpected(
          CoreError::validation("edge types were selected, but this dataset declares no type role"));
    }
    auto const& names = *arrays.type_names;
    tests.type_selected.assign(names.size(), 0);
    for (auto const& wanted : *selection.types) {
      auto it = std::find(names.begin(), names.end(), wanted);
      if (it == names.end()) {
        return std::unexpected(CoreError::validation(fmt::format("unknown edge type `{}`", wanted)));
      }
      tests.type_selected[static_cast<std::size_t>(it - names.begin())] = 1;
    }
    tests.etype = arrays.etype->data();
  }
  if (selection.window) {
    if (!arrays.t0) {
      return std::unexpected(
          CoreError::validation("a time window was selected, but this dataset declares no time role"));
    }
    tests.t0 = arrays.t0->data();
    if (arrays.t1) tests.t1 = arrays.t1->data();
    tests.from = selection.window->first;
    tests.to = selection.window->second;
  }
  if (selection.min_weight) {
    if (!arrays.weight) {
      return std::unexpected(
          CoreError::validation("a minimum weight was selected, but this dataset declares no weight role"));
    }
    tests.weight = arrays.weight->data();
    tests.min_weight = *selection.min_weight;
  }

  BitSet mask = bitset_with_len(arrays.edge_count);
  dispatch_fill(tests, mask, arrays.edge_count);
  return std::optional<BitSet>(std::move(mask));
}

Result<GraphView> build_full_view(GraphArrays const& arrays, EdgeSelector selection) {
  GraphView view;
  auto mask = recording_view_reads(view, [&] { return build_edge_mask(selection, arrays); });
  if (!mask) return std::unexpected(std::move(mask).error());
  view.selection = std::move(selection);
  view.label = kFullGraphLabel;
  view.edge_mask = std::move(*mask);
  view.arrays = arrays;
  return view;
}

Result<GraphView> view_with_scope(GraphView view, BitSet node_mask, std::string label) {
  std::uint64_t const n = view.arrays.node_count;
  if (node_mask.len != n) {
    // Name the first member past the node count when there is one; a mask
    // that is merely too short or carries zero padding gets the plain count.
    for (std::uint64_t w = n / 64; w < node_mask.words.size(); ++w) {
      std::uint64_t bits = node_mask.words[w];
      if (w == n / 64 && n % 64 != 0) bits &= ~((std::uint64_t{1} << (n % 64)) - 1);
      if (bits != 0) return std::unexpected(check_node_index(w * 64 + std::countr_zero(bits), n).error());
    }
    return std::unexpected(CoreError::validation(
        fmt::format("scope mask has {} bits for {} nodes", node_mask.len, n)));
  }
  view.node_mask = std::move(node_mask);
  view.label = std::move(label);
  return view;
}

}  // namespace orbel::analysis
