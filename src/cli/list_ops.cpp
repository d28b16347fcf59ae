/*
 * Helpers without shared state for the command bodies: two build new vectors from their input, the
 * other two reorder or shrink the caller's vector in place.
 */
#include "cli/list_ops.hpp"

#include <algorithm>
#include <tuple>

namespace orbel::cli {

std::vector<std::string> dot_prefixed_names(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto const& n : names) out.push_back("." + n);
  return out;
}

std::vector<float> visible_node_sizes(std::span<const NodeDrawRecord> nodes, ViewRect rect, float base,
                                      double scale) {
  const float s = static_cast<float>(scale);
  std::vector<float> out;
  for (auto const& n : nodes) {
    // Comparisons with NaN are false, so a NaN coordinate is outside.
    if (!(rect.x0 <= n.x && n.x <= rect.x1 && rect.y0 <= n.y && n.y <= rect.y1)) continue;
    float t = n.size * 2.828427f;
    float u = s * t;
    out.push_back(base + u);
  }
  return out;
}

void line_record_order(std::vector<LineRecord const*>& lines) {
  // Lines with equal coordinates keep their input order, so colour and width do not affect the
  // result.
  std::stable_sort(lines.begin(), lines.end(), [](LineRecord const* a, LineRecord const* b) {
    return std::tie(a->x1, a->y1, a->x2, a->y2) < std::tie(b->x1, b->y1, b->x2, b->y2);
  });
}

void retain_masked_nodes(std::vector<std::uint32_t>& nodes, std::optional<analysis::BitSet> const& mask) {
  if (!mask) return;
  std::size_t kept = 0;
  for (std::uint32_t v : nodes) {
    // The test on the word index covers a mask whose `words` is shorter than `len` implies; both
    // bounds come before the bit is read.
    bool in = v < mask->len && (v >> 6) < mask->words.size() && analysis::bitset_contains(*mask, v);
    // `kept` cannot pass the read position, so no unread element is overwritten.
    if (in) nodes[kept++] = v;
  }
  nodes.resize(kept);
}

}  // namespace orbel::cli
