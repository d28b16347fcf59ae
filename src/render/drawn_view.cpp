/*
 * Puts nodes and edges into the order and orientation in which they are drawn. The constructor
 * fills the lookup columns once, and the const methods only read them. Edge ends go through
 * ends(), which swaps nothing on directed data; edge_ends() adds the range checks by which
 * edge_order() drops ids. Without a dataset the lists come out empty.
 */
#include "render/drawn_view.hpp"

#include <algorithm>
#include <tuple>

namespace orbel::render {

DrawnNode drawn_node(StyleMapping const& mapping, Style const& style, std::uint32_t v) {
  return {node_color_at(mapping, v),
          node_diameter_at(mapping, v, style.base_node_px, style.size.min_px, style.size.max_px)};
}

// Members initialise in declaration order, so undirected_ reads the dataset_ member already set,
// not the moved-from parameter.
ViewDrawing::ViewDrawing(store::DatasetHandle dataset, EdgeNorm norm)
    : dataset_(std::move(dataset)), norm_(norm), undirected_(dataset_ && !dataset_->directed()) {
  if (!dataset_) return;
  if (norm_ == EdgeNorm::OutDegree) inverse_degree_ = inverse_degree_column(*dataset_);
  if (undirected_) id_rank_ = store::node_id_ranks(*dataset_);
}

std::pair<std::uint32_t, std::uint32_t> ViewDrawing::ends(std::uint32_t source, std::uint32_t target) const {
  // undirected_ is set only along with a non-null dataset, so this return also covers the empty
  // handle.
  if (!undirected_) return {source, target};
  return store::edge_ends_shown(*dataset_, source, target);
}

bool ViewDrawing::edge_ends(std::uint32_t e, std::uint32_t& a, std::uint32_t& b) const {
  if (!dataset_) return false;
  auto const src = dataset_->src(), dst = dataset_->dst();
  if (e >= src.size() || e >= dst.size()) return false;
  std::tie(a, b) = ends(src[e], dst[e]);
  // a and b are already written here, so after a false result they may hold out-of-range indexes.
  return a < dataset_->node_count() && b < dataset_->node_count();
}

float ViewDrawing::ink(std::uint32_t a, std::uint32_t b, double length_px) const {
  // Outside the out-degree rule the column is empty, so both factors are 1.
  auto const inverse = [&](std::uint32_t v) { return v < inverse_degree_.size() ? inverse_degree_[v] : 1.0f; };
  return edge_ink_share(norm_, undirected_, inverse(a), inverse(b), length_px);
}

std::vector<std::uint32_t> ViewDrawing::edge_order(std::span<std::uint32_t const> edges) const {
  struct Keyed {
    std::uint32_t ra, rb, e;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(edges.size());
  for (std::uint32_t e : edges) {
    std::uint32_t a = 0, b = 0;
    if (!edge_ends(e, a, b)) continue;
    // Directed edges 7, 3 get keys (0, 0, 7), (0, 0, 3) and list as 3, 7; undirected, end ranks
    // (2, 4) precede (2, 5) whatever the ids.
    keyed.push_back(undirected_ ? Keyed{rank(a), rank(b), e} : Keyed{0, 0, e});
  }
  auto const key = [](Keyed const& k) { return std::tie(k.ra, k.rb, k.e); };
  // The edge id completes the key, so the unstable sort still has one result; input already in
  // order costs one linear pass.
  if (!std::is_sorted(keyed.begin(), keyed.end(), [&](auto const& x, auto const& y) { return key(x) < key(y); }))
    std::sort(keyed.begin(), keyed.end(), [&](auto const& x, auto const& y) { return key(x) < key(y); });
  std::vector<std::uint32_t> out;
  out.reserve(keyed.size());
  for (auto const& k : keyed) out.push_back(k.e);
  return out;
}

std::vector<std::uint32_t> ViewDrawing::node_order(std::span<std::uint32_t const> nodes) const {
  std::uint64_t const n = dataset_ ? dataset_->node_count() : 0;
  std::vector<std::uint32_t> out;
  out.reserve(nodes.size());
  for (std::uint32_t v : nodes)
    if (v < n) out.push_back(v);
  auto const before = [&](std::uint32_t x, std::uint32_t y) { return std::pair(rank(x), x) < std::pair(rank(y), y); };
  if (!std::is_sorted(out.begin(), out.end(), before)) std::sort(out.begin(), out.end(), before);
  return out;
}

std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> ViewDrawing::end_columns() const {
  if (!dataset_) return {};
  auto const src = dataset_->src(), dst = dataset_->dst();
  std::vector<std::uint32_t> first(src.begin(), src.end()), second(dst.begin(), dst.end());
  if (undirected_) {
    // Entries past the shorter column have no partner and stay as stored.
    std::size_t const m = std::min(first.size(), second.size());
    for (std::size_t e = 0; e < m; ++e) std::tie(first[e], second[e]) = ends(src[e], dst[e]);
  }
  return {std::move(first), std::move(second)};
}

}  // namespace orbel::render
