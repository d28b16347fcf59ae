#include "app/lists/parallel_edges_memo.hpp"

#include "store/manifest.hpp"

namespace orbel::app::lists {

EdgesBetween const& ParallelEdgesMemo::get(store::Dataset const& dataset, std::uint32_t edge) {
  // A dataset opened anew may sit at the old one's address: its identity and
  // size tell them apart.
  bool const same = filled_ && dataset_ == &dataset && edge_ == edge && edge_count_ == dataset.edge_count() &&
                    dataset_id_ == dataset.manifest().dataset_id;
  if (!same) {
    edges_ = edges_between(dataset, edge);
    dataset_ = &dataset;
    dataset_id_ = dataset.manifest().dataset_id;
    edge_count_ = dataset.edge_count();
    edge_ = edge;
    filled_ = true;
    ++lookups_;
  }
  return edges_;
}

}  // namespace orbel::app::lists
