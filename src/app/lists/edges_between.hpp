#pragma once
// The edges that join the two ends of one edge, whichever way they run. On
// directed data a reciprocal pair (A→B three times, B→A twice) is drawn as one
// line: a press on it, its hover and the inspector's list all stand for every
// edge of the pair, not only those of the direction the map met first.
#include <cstdint>
#include <vector>

#include "store/dataset.hpp"

namespace orbel::app::lists {

struct EdgesBetween {
  // Undirected, or a self-loop: store::parallel_edges. Directed: both
  // directions, the one whose source's node ID sorts first (integers by
  // value, texts byte-wise) first, each in store::parallel_edges' order; no
  // part of it follows the file's line order.
  std::vector<std::uint32_t> edges;
  std::uint64_t first_direction = 0;  // how many of `edges` run the first way; directed only
  bool operator==(EdgesBetween const&) const = default;
};

EdgesBetween edges_between(store::Dataset const& dataset, std::uint32_t row);

}  // namespace orbel::app::lists
