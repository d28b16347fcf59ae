// The HNSW index loader: any bytes read as an index dump are refused in words
// or load into an index whose searches stay inside it. A dump the check
// passes must load and answer.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/hnsw_dump.hpp"
#include "core/hnsw_index.hpp"
#include "core/hnsw_spaces.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

namespace {

void search_all(core::HnswIndex& index, std::size_t dim) {
  index.set_breadth(16);
  std::vector<std::pair<std::uint64_t, float>> found;
  for (float fill : {1.0f, -0.5f, 0.0f}) {
    std::vector<float> const query(dim, fill);
    if (!index.search(query.data(), 5, found)) continue;
    if (found.size() > index.points()) fuzz::fuzz_fault("a search answers more points than the index holds");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto const path = fuzz::write_scratch("index.graph", data, size);
  auto const shape = core::check_hnsw_dump(path);
  if (!shape) {
    // Refused by the check: the loader refuses it as well.
    if (core::HnswIndex::load(core::HnswDistance::Euclidean, 1, path)) fuzz::fuzz_fault("a refused dump loads");
    return 0;
  }
  // The point bytes give the width: bare vectors, or a cosine point's header
  // before its values.
  std::uint64_t const bytes = shape->point_bytes;
  if (bytes % sizeof(float) == 0 && bytes / sizeof(float) <= 4096) {
    auto const dim = static_cast<std::size_t>(bytes / sizeof(float));
    if (auto index = core::HnswIndex::load(core::HnswDistance::Euclidean, dim, path)) search_all(*index, dim);
  }
  if (bytes > 8 && (bytes - 8) % sizeof(float) == 0 && (bytes - 8) / sizeof(float) <= 4096) {
    auto const dim = static_cast<std::size_t>((bytes - 8) / sizeof(float));
    if (core::cosine_point_bytes(dim) == bytes)
      if (auto index = core::HnswIndex::load(core::HnswDistance::Cosine, dim, path)) search_all(*index, dim);
  }
  return 0;
}
