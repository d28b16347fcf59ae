/*
 * Wraps an hnswlib graph so that stored points, queries and the distance function agree on one
 * point layout. Building picks the layout from the distance; loading infers it from the point size
 * and the first point's header. Inserts and searches then pass their vectors through a PointBuffer
 * of that layout before hnswlib sees them. Exceptions thrown by the graph's building, loading,
 * inserting, searching and saving are caught and returned as errors.
 */
#include "core/hnsw_index.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <hnswlib/hnswlib.h>

#include "core/hnsw_dump.hpp"
#include "core/hnsw_spaces.hpp"
#include "core/pool.hpp"

namespace orbel::core {

namespace {

// How a point is stored: a cosine index keeps each point as its unit vector
// behind a header (core/hnsw_spaces.hpp); a Euclidean index, and a cosine
// index written before points were stored so, the bare vector; a cosine
// index written in between, +Σ aᵢ² before the raw values (`SumPoint`).
enum class Layout : std::uint8_t { UnitPoint, SumPoint, Vector };

// A Euclidean index stores bare vectors only, so its layout is not consulted.
SpaceDistance distance_for(HnswDistance distance, Layout layout) {
  if (distance == HnswDistance::Euclidean) return euclidean_vector_distance();
  switch (layout) {
    case Layout::UnitPoint: return cosine_point_distance();
    case Layout::SumPoint: return cosine_sum_point_distance();
    case Layout::Vector: break;
  }
  return cosine_vector_distance();
}

// hnswlib's view of one of our distances over `dim` single-precision values.
class FloatSpace final : public hnswlib::SpaceInterface<float> {
 public:
  // Both layouts with a header take the same room: for dim 3, 12 bytes of values and 8 of header
  // make 20, against 12 for a bare vector.
  FloatSpace(HnswDistance distance, Layout layout, std::size_t dim)
      : dim_(dim),
        bytes_(layout == Layout::Vector ? dim * sizeof(float) : cosine_point_bytes(dim)),
        distance_(distance_for(distance, layout)) {}
  std::size_t get_data_size() override { return bytes_; }
  hnswlib::DISTFUNC<float> get_dist_func() override { return distance_; }
  // hnswlib keeps this pointer and hands it to each distance call, so the space must stay at one
  // address as long as the graph lives.
  void* get_dist_func_param() override { return &dim_; }

 private:
  std::size_t dim_;
  std::size_t bytes_;
  hnswlib::DISTFUNC<float> distance_;
};

// The bytes of one point as the space stores it, from `values`.
class PointBuffer {
 public:
  // The scratch bytes are sized once here and overwritten by every call of of(), so one buffer
  // must not be shared between threads.
  PointBuffer(Layout layout, std::size_t dim) : layout_(layout), dim_(dim) {
    if (layout != Layout::Vector) bytes_.resize(cosine_point_bytes(dim));
  }
  // The result is valid until the next call, or, for the bare layout, as long as the caller's own
  // values are; no copy is made then.
  void const* of(float const* values) {
    if (layout_ == Layout::Vector) return values;
    if (layout_ == Layout::UnitPoint) {
      make_cosine_point(values, dim_, bytes_.data());
    } else {
      // The sum goes in with a positive sign, which is what keeps such a point distinguishable
      // from a unit point.
      double const na = sum_of_products(values, values, dim_);
      std::memcpy(bytes_.data(), &na, sizeof na);
      std::memcpy(bytes_.data() + sizeof na, values, dim_ * sizeof(float));
    }
    return bytes_.data();
  }

 private:
  Layout layout_;
  std::size_t dim_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

// Held through a pointer, so moving an HnswIndex leaves the space, and the dim inside it, where
// the graph expects them.
struct HnswIndex::Impl {
  Impl(HnswDistance distance, Layout layout, std::size_t dim)
      : space(distance, layout, dim), layout(layout), dim(dim) {}
  FloatSpace space;
  Layout layout;
  std::size_t dim;
  std::unique_ptr<hnswlib::HierarchicalNSW<float>> index;  // declared after the space it points to
};

HnswIndex::HnswIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HnswIndex::HnswIndex(HnswIndex&&) noexcept = default;
HnswIndex& HnswIndex::operator=(HnswIndex&&) noexcept = default;
HnswIndex::~HnswIndex() = default;

Result<HnswIndex> HnswIndex::create(HnswDistance distance, std::size_t dim, std::size_t capacity, std::size_t m,
                                    std::size_t ef_construction) {
  auto impl = std::make_unique<Impl>(distance, distance == HnswDistance::Cosine ? Layout::UnitPoint : Layout::Vector,
                                     dim);
  try {
    // A capacity of 0 is raised to 1, so the graph has room for at least one point.
    impl->index = std::make_unique<hnswlib::HierarchicalNSW<float>>(&impl->space, std::max<std::size_t>(capacity, 1),
                                                                    m, ef_construction);
  } catch (std::exception const& e) {
    return std::unexpected(CoreError::admission(fmt::format("HNSW index: {}", e.what())));
  }
  return HnswIndex(std::move(impl));
}

Result<HnswIndex> HnswIndex::load(HnswDistance distance, std::size_t dim, std::filesystem::path const& graph,
                                  std::uint64_t label_limit) {
  // Runs before hnswlib opens the file, as the library would follow bad offsets and links without
  // checking them.
  auto const shape = check_hnsw_dump(graph, label_limit);
  if (!shape) return std::unexpected(shape.error());
  auto const stored = &shape->point_bytes;
  Layout layout = Layout::Vector;
  // For dim 3, a cosine dump with 20 bytes per point has a header and one with 12 is bare; any
  // other size is refused below. Unit points are assumed first and corrected once a point can be
  // looked at.
  if (distance == HnswDistance::Cosine && *stored == cosine_point_bytes(dim)) {
    layout = Layout::UnitPoint;
  } else if (*stored != dim * sizeof(float)) {
    return std::unexpected(CoreError::message(
        fmt::format("the index stores {} bytes per point, not those of {} values", *stored, dim)));
  }
  auto impl = std::make_unique<Impl>(distance, layout, dim);
  try {
    // Room for the elements there are: the capacity in the file sizes
    // nothing the loaded index needs.
    impl->index = std::make_unique<hnswlib::HierarchicalNSW<float>>(
        &impl->space, graph.string(), false, std::max<std::size_t>(static_cast<std::size_t>(shape->elements), 1));
  } catch (std::exception const& e) {
    return std::unexpected(CoreError::message(e.what()));
  }
  // Both point layouts with a header have the same size; the header's sign
  // tells them apart (every point of an index has the same layout).
  if (layout == Layout::UnitPoint && impl->index->cur_element_count > 0 &&
      !is_unit_point(impl->index->getDataByInternalId(0))) {
    // Both must change together: the layout decides how later queries are encoded, and the graph
    // took its own copy of the distance pointer when it was built from the space. An empty index
    // keeps the unit layout, having no point to inspect.
    impl->layout = Layout::SumPoint;
    impl->index->fstdistfunc_ = distance_for(distance, Layout::SumPoint);
  }
  return HnswIndex(std::move(impl));
}

std::size_t HnswIndex::dim() const { return impl_->dim; }
std::size_t HnswIndex::points() const { return impl_->index->cur_element_count; }
// Includes the header of a cosine point, so this can exceed dim * 4.
std::size_t HnswIndex::point_bytes() const { return impl_->index->data_size_; }

Status HnswIndex::insert_parallel(std::span<const float> vectors, std::span<const std::uint32_t> labels,
                                  std::function<void(std::uint64_t)> const& done) {
  std::size_t const dim = impl_->dim;
  // Values beyond the last whole row are ignored, and a dim of 0 gives no rows instead of a
  // division by zero.
  std::size_t const rows = dim == 0 ? 0 : vectors.size() / dim;
  if (!labels.empty() && labels.size() < rows)
    return std::unexpected(CoreError::message("HNSW index: fewer labels than rows"));
  // Only a hint to stop early, hence the relaxed reads; the message itself is guarded by the
  // mutex.
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failure_lock;
  auto* index = impl_->index.get();
  parallel_for(0, rows, 256, [&](std::size_t lo, std::size_t hi) {
    // One per piece, because encoding a row overwrites the buffer.
    PointBuffer point(impl_->layout, dim);
    for (std::size_t i = lo; i < hi && !failed.load(std::memory_order_relaxed); ++i) {
      try {
        // hnswlib copies the point into the graph, so the buffer is free for the next row. A full
        // graph throws for a new label, and rows inserted before a failure stay in the index.
        index->addPoint(point.of(vectors.data() + i * dim), labels.empty() ? i : labels[i]);
      } catch (std::exception const& e) {
        std::lock_guard guard(failure_lock);
        failure = e.what();
        failed = true;
      }
    }
    if (done) done(hi - lo);
  });
  if (failed) return std::unexpected(CoreError::message(fmt::format("HNSW index: {}", failure)));
  return {};
}

void HnswIndex::set_breadth(std::size_t ef) { impl_->index->setEf(ef); }

Status HnswIndex::search(float const* query, std::size_t k, std::vector<std::pair<std::uint64_t, float>>& out) const {
  // Cleared first, so k = 0 gives an empty result and not the caller's old one.
  out.clear();
  if (k == 0) return {};
  try {
    PointBuffer point(impl_->layout, impl_->dim);
    // The query must be encoded like the stored points, since the distance function reads both
    // sides the same way. Fewer than k results come back when the graph holds fewer points.
    auto heap = impl_->index->searchKnn(point.of(query), k);  // farthest on top
    out.reserve(heap.size());
    while (!heap.empty()) {
      out.emplace_back(static_cast<std::uint64_t>(heap.top().second), heap.top().first);
      heap.pop();
    }
  } catch (std::exception const& e) {
    return std::unexpected(CoreError::message(fmt::format("HNSW search: {}", e.what())));
  }
  // The heap gave up the farthest first; distances popped as 0.9, 0.5, 0.1 become 0.1, 0.5, 0.9.
  std::reverse(out.begin(), out.end());
  return {};
}

Status HnswIndex::save(std::filesystem::path const& path) const {
  try {
    impl_->index->saveIndex(path.string());
  } catch (std::exception const& e) {
    return std::unexpected(CoreError::message(e.what()));
  }
  return {};
}

// Adds up the same parts check_hnsw_dump walks through: header, level-0 blocks, then a byte count
// and the upper lists of each element. A caller can compare it with the size of the saved file.
std::uint64_t HnswIndex::dump_bytes() const {
  auto const& index = *impl_->index;
  std::uint64_t bytes = sizeof(index.offsetLevel0_) + sizeof(index.max_elements_) +
                        sizeof(index.cur_element_count) + sizeof(index.size_data_per_element_) +
                        sizeof(index.label_offset_) + sizeof(index.offsetData_) + sizeof(index.maxlevel_) +
                        sizeof(index.enterpoint_node_) + sizeof(index.maxM_) + sizeof(index.maxM0_) +
                        sizeof(index.M_) + sizeof(index.mult_) + sizeof(index.ef_construction_);
  bytes += static_cast<std::uint64_t>(index.cur_element_count) * index.size_data_per_element_;
  for (std::size_t i = 0; i < index.cur_element_count; ++i) {
    bytes += sizeof(unsigned int);
    // With M = 16, an element of level 2 adds 4 + 2 * 68 = 140 bytes, and one of level 0 only the
    // 4 of its count.
    if (index.element_levels_[i] > 0) bytes += index.size_links_per_element_ * index.element_levels_[i];
  }
  return bytes;
}

}  // namespace orbel::core
