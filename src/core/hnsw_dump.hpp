#pragma once
// The layout of an HNSW index dump (hnswlib's saveIndex), checked field by
// field and link by link before the index library reads it. The library
// trusts every size, level, count and neighbour ID in the file: a wrong enter
// point, top level, M, link count or neighbour sends its search outside its
// buffers. A dump passes only when it is one the library could have written:
//
//   header   six size_t (level-0 offset 0, capacity, element count, element
//            bytes, label offset, point offset), the top level (int), the
//            enter point (u32), maxM, maxM0, M (size_t), the level factor
//            (double), ef_construction (size_t);
//   level 0  per element: a u32 holding the link count (low 16 bits; the
//            high ones are the deletion mark, never set by our builds), maxM0
//            u32 neighbour slots, the point, a size_t label;
//   upper    per element: a u32 byte count, then that many bytes, one block
//            of a u32 count and maxM slots per level above 0.

#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/error.hpp"

namespace orbel::core {

struct HnswDumpShape {
  std::uint64_t elements = 0;
  std::uint64_t point_bytes = 0;  // the bytes of one point, between its links and its label
  std::uint64_t m = 0;
};

// "Cannot open file" when it does not open; otherwise a plain message naming
// the first field or element at fault: a header cut short, an M outside 2 …
// 10000 or list sizes that do not follow from it, an element layout that
// does not, more elements than room for them or than the file holds, an
// enter point or top level that is not the index's, a link count above its
// list's size, a deletion mark, a neighbour that is no element or has no such
// level, a label at or above `label_limit` or held twice, bytes past the end.
Result<HnswDumpShape> check_hnsw_dump(std::filesystem::path const& graph,
                                      std::uint64_t label_limit = std::numeric_limits<std::uint64_t>::max());

}  // namespace orbel::core
