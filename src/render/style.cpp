/*
 * Holds small helpers for the style types: building and comparing shared member lists, turning
 * scale words into enumerators, and working out one edge's ink factor.
 */
#include "render/style.hpp"

#include <algorithm>

namespace orbel::render {

MemberList make_members(std::vector<std::string> ids) {
  return std::make_shared<std::vector<std::string> const>(std::move(ids));
}

bool same_members(MemberList const& a, MemberList const& b) {
  // Settles two nulls, or two holders of one list, without comparing IDs.
  if (a == b) return true;
  static std::vector<std::string> const empty;
  auto const& x = a ? *a : empty;
  auto const& y = b ? *b : empty;
  return x == y;
}

std::optional<ScaleKind> parse_scale_kind(std::string_view text) {
  using enum ScaleKind;
  if (text == "lin" || text == "linear") return Linear;
  if (text == "log") return Log;
  if (text == "sqrt") return Sqrt;
  if (text == "quantile") return Quantile;
  if (text == "auto") return Auto;
  return std::nullopt;
}

Style default_style() { return Style{}; }

float edge_ink_share(EdgeNorm norm, bool undirected, float inverse_source, float inverse_target, double length_px) {
  float w = 1.0f;
  // A 48 pixel edge keeps 24 / 48 = 0.5; raising lengths below 1 to 1 avoids dividing by zero.
  if (norm == EdgeNorm::Length)
    w *= std::min(1.0f, kEdgeInkLengthPx / static_cast<float>(std::max(length_px, 1.0)));
  if (norm == EdgeNorm::OutDegree) w *= undirected ? std::min(inverse_source, inverse_target) : inverse_source;
  return w;
}

}  // namespace orbel::render
