#pragma once
// The edges joining one pair, kept for the edge they were asked for. The
// hover text and the edge inspector ask on every frame, and the answer scans
// both ends' rows and, without edge IDs, reads each parallel edge's property
// row: on a hub with thousands of edges between two nodes that is paid once
// per edge shown, not once per frame.
#include <cstdint>
#include <string>

#include "app/lists/edges_between.hpp"
#include "store/dataset.hpp"

namespace orbel::app::lists {

class ParallelEdgesMemo {
 public:
  // `edges_between(dataset, edge)`, from the memo while the dataset and the
  // edge are the ones of the last call; valid until the next call. UI
  // thread only.
  EdgesBetween const& get(store::Dataset const& dataset, std::uint32_t edge);
  // How many times the edges were looked up rather than taken from the memo.
  std::uint64_t lookups() const { return lookups_; }

 private:
  store::Dataset const* dataset_ = nullptr;
  std::string dataset_id_;
  std::uint64_t edge_count_ = 0;
  std::uint32_t edge_ = 0;
  bool filled_ = false;
  EdgesBetween edges_;
  std::uint64_t lookups_ = 0;
};

}  // namespace orbel::app::lists
