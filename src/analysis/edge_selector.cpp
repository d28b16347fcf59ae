/*
 * Turns an edge selection into one line of readable text, adding the types, the window and the
 * minimum weight in that fixed order and leaving out absent ones.
 */
#include "analysis/edge_selector.hpp"

#include "core/plain_decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace orbel::analysis {

std::string plain_f32_text(float value) { return core::plain_decimal(value); }

std::string describe_edge_selection(EdgeSelector const& selection) {
  if (selection.empty()) return "all edges";
  std::string out;
  auto part = [&](std::string const& text) {
    // The separator goes in front of every part but the first, so none trails.
    if (!out.empty()) out += "; ";
    out += text;
  };
  if (selection.types) part(fmt::format("types {}", fmt::join(*selection.types, ",")));
  if (selection.window) part(fmt::format("window [{}, {}) µs", selection.window->first, selection.window->second));
  if (selection.min_weight) part(fmt::format("weight ≥ {}", plain_f32_text(*selection.min_weight)));
  return out;
}

}  // namespace orbel::analysis
