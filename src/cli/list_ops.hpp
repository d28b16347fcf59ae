#pragma once
// Small list operations of the command bodies: dotted extension names for
// messages, node sizes inside a view rectangle, the drawing order of lines,
// and filtering node lists by a view's node mask.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"

namespace orbel::cli {

// ".png", ".svg" from "png", "svg"; callers join them with ", " or " or ".
std::vector<std::string> dot_prefixed_names(std::span<const std::string> names);

struct NodeDrawRecord {
  float x = 0.0f;
  float y = 0.0f;
  float size = 0.0f;
  float extra0 = 0.0f;  // not read here
  float extra1 = 0.0f;
};

struct ViewRect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// For each node inside the rectangle (bounds inclusive, NaN outside), in input
// order: base + scale x (size x 2.828427), all in 32-bit arithmetic.
std::vector<float> visible_node_sizes(std::span<const NodeDrawRecord> nodes, ViewRect rect, float base, double scale);

struct LineRecord {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  std::uint32_t color = 0;  // not part of the order
  float width = 0.0f;
};

// Stable order by (x1, y1, x2, y2), ascending; for finite coordinates.
void line_record_order(std::vector<LineRecord const*>& lines);

// Keeps, in place and in order, the indices whose bit is set in the mask; no
// mask keeps them all. An index beyond the mask's bits is dropped rather than
// read past the mask.
void retain_masked_nodes(std::vector<std::uint32_t>& nodes, std::optional<analysis::BitSet> const& mask);

}  // namespace orbel::cli
