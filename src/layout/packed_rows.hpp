#pragma once
// The topology of a layout graph held packed while nothing reads it: a
// coarsening hierarchy keeps every level from its making until its
// refinement, but works on one level at a time.
//
// Each row's ascending targets are stored as LEB128 gaps. Where every entry
// weight of the graph is a whole number f32 holds exactly (the summed unit
// weights of an unweighted graph and its contractions), weights are LEB128
// integers too; otherwise their four bytes. Unpacking gives back the same
// arrays bit for bit, so what is computed from a graph does not depend on
// whether it was packed in between.

#include <cstdint>
#include <vector>

#include "layout/graph.hpp"

namespace orbel::layout {

struct PackedRows {
  std::vector<std::uint64_t> offsets;  // the graph's own row starts
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> block_bytes;  // byte position of each block of rows, and the end
  bool weighted = false;
  bool whole_weights = false;

  bool holds_rows() const { return !block_bytes.empty(); }
};

// Moves the offsets, targets and weights of g into the packed form; g keeps
// its node weights and degrees, with an empty topology.
PackedRows pack_rows(LayoutGraph& g);
// Moves the topology back into g.
void unpack_rows(PackedRows&& packed, LayoutGraph& g);

}  // namespace orbel::layout
