#pragma once
// An HNSW approximate nearest-neighbour index over single-precision vectors:
// hnswlib's HierarchicalNSW with our distances (core/hnsw_spaces.hpp). A
// cosine index stores each vector with its sum of squares, so that a step of
// a search costs one sum of products; its dumps load back either way, with
// or without the sums (dumps written before they were kept).
//
// This is the one place hnswlib is compiled: its header defines plain
// functions and globals (CPU probes, SIMD distance pointers), so two
// translation units of one program that include it would not link. Every
// other module goes through this class.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace orbel::core {

enum class HnswDistance : std::uint8_t { Cosine, Euclidean };

class HnswIndex {
 public:
  // An empty index for `capacity` points (at least 1) with M = `m` and the
  // construction breadth `ef_construction`; hnswlib draws the levels.
  // AdmissionRefused "HNSW index: {}" when it cannot allocate.
  static Result<HnswIndex> create(HnswDistance distance, std::size_t dim, std::size_t capacity, std::size_t m,
                                  std::size_t ef_construction);
  // Reads a dump written by save(), every field and link checked first
  // (check_hnsw_dump, labels below `label_limit`), so that no search of a
  // damaged or crafted dump leaves its buffers. Failures are plain messages:
  // those of the check, hnswlib's text, or "the index stores {} bytes per
  // point, not those of {} values" for a dump of another width.
  static Result<HnswIndex> load(HnswDistance distance, std::size_t dim, std::filesystem::path const& graph,
                                std::uint64_t label_limit = ~std::uint64_t{0});

  HnswIndex(HnswIndex&&) noexcept;
  HnswIndex& operator=(HnswIndex&&) noexcept;
  ~HnswIndex();

  std::size_t dim() const;
  std::size_t points() const;      // inserted so far
  std::size_t point_bytes() const; // bytes the index stores per point

  // Inserts the rows of `vectors` (dim values each) in parallel on the pool,
  // row i under labels[i], or under i when `labels` is empty. `done` is told
  // how many rows each finished piece held. A failure is "HNSW index: {}".
  Status insert_parallel(std::span<const float> vectors, std::span<const std::uint32_t> labels = {},
                         std::function<void(std::uint64_t)> const& done = {});

  // The search breadth. Index state: set it before searches share the index.
  void set_breadth(std::size_t ef);
  // Up to k (label, distance) pairs, nearest first, into `out` (replaced).
  // Any number of threads may search at once.
  Status search(float const* query, std::size_t k, std::vector<std::pair<std::uint64_t, float>>& out) const;

  // The whole index to `path` in hnswlib's format, and the byte count that
  // format must have (hnswlib does not report a short write).
  Status save(std::filesystem::path const& path) const;
  std::uint64_t dump_bytes() const;

  struct Impl;

 private:
  explicit HnswIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbel::core
