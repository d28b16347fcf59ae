#pragma once
// What a view draws, whichever drawer draws it. Per node: its colour, its
// diameter and its place in the painting order; per edge: its two ends in
// the order it is drawn (an undirected edge from the end whose node ID sorts
// first, so a curve's bend side, a colour gradient and a pulse do not follow
// the file's column order), its share of ink under the view's ink rule and
// its place in the listing order. Compositions and the Render workspace
// (their instance records), `render`'s SVG and the columns the map canvas
// uploads for `render`'s PNG take these values from here; the canvas shader
// applies the same rules on the GPU to its columns (the window's canvas
// uploads the stored ends, which an undirected edge's drawing there does not
// depend on), and its tests hold the two forms equal. A drawer adds only its
// look: how a colour, a diameter and an ink share become pixels.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "render/columns.hpp"
#include "render/style.hpp"
#include "store/dataset.hpp"

namespace orbel::render {

// A node as every drawer draws it: its display colour and diameter in the
// style's pixel units.
struct DrawnNode {
  Rgba color{};
  float diameter_px = 0;
  bool operator==(DrawnNode const&) const = default;
};

DrawnNode drawn_node(StyleMapping const& mapping, Style const& style, std::uint32_t v);

class ViewDrawing {
 public:
  ViewDrawing() = default;
  // The drawing of `dataset` under the ink rule `norm`; the inverse degrees
  // are worked out for the out-degree rule only, the node-ID ranks for
  // undirected data only.
  ViewDrawing(store::DatasetHandle dataset, EdgeNorm norm);

  bool undirected() const { return undirected_; }
  EdgeNorm edge_norm() const { return norm_; }

  // The ends of an edge stored as (source, target), in drawing order.
  std::pair<std::uint32_t, std::uint32_t> ends(std::uint32_t source, std::uint32_t target) const;
  // Edge e's ends in drawing order; false when e or an end indexes nothing.
  bool edge_ends(std::uint32_t e, std::uint32_t& a, std::uint32_t& b) const;

  // The share of its ink an edge from a to b keeps, drawn `length_px` long
  // (render::edge_ink_share over the inverse degrees of its ends).
  float ink(std::uint32_t a, std::uint32_t b, double length_px) const;

  // Per node 1 / max(degree, 1) (out-degree on directed data) under the
  // out-degree rule, empty under any other: the column the canvas reads.
  std::span<float const> inverse_degree() const { return inverse_degree_; }

  // Per node its place in node-ID order on undirected data, else its index:
  // the tie-break of every drawing order.
  std::uint32_t rank(std::uint32_t v) const { return v < id_rank_.size() ? id_rank_[v] : v; }
  std::span<std::uint32_t const> ranks() const { return id_rank_; }

  // What the seeded choices of a drawing key on (which edges a sample keeps,
  // which carry pulses, how a node twinkles). Directed: the edge's and the
  // node's index. Undirected: the ranks of the edge's drawn ends a, b and its
  // place among the parallel edges of that pair (they are drawn alike, so
  // which one holds which place changes nothing), and the node's rank; so a
  // file that lists its lines or columns otherwise picks the same edges.
  std::uint64_t edge_key(std::uint32_t e, std::uint32_t a, std::uint32_t b, std::uint32_t parallel) const {
    if (!undirected_) return e;
    return (std::uint64_t{rank(a)} << 32 | rank(b)) ^ (std::uint64_t{parallel} * 0x9E37'79B9'7F4A'7C15ull);
  }
  std::uint64_t node_key(std::uint32_t v) const { return rank(v); }

  // Edges and nodes in listing order: undirected, edges by their drawn ends'
  // ranks (then id, for parallel edges) and nodes by rank; directed, by id.
  // Ids that index nothing are dropped.
  std::vector<std::uint32_t> edge_order(std::span<std::uint32_t const> edges) const;
  std::vector<std::uint32_t> node_order(std::span<std::uint32_t const> nodes) const;

  // Every edge's ends in drawing order, as the two columns the map canvas
  // uploads in place of the stored ones.
  std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> end_columns() const;

 private:
  store::DatasetHandle dataset_;
  EdgeNorm norm_ = EdgeNorm::None;
  bool undirected_ = false;
  std::vector<float> inverse_degree_;
  std::vector<std::uint32_t> id_rank_;
};

}  // namespace orbel::render
