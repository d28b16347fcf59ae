#pragma once
// Which edges a view keeps: edge-type names, a half-open time window in
// microseconds and a minimum weight, each optional. With all three absent the
// selection is empty and keeps every edge.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbel::analysis {

struct EdgeSelector {
  std::optional<std::vector<std::string>> types;
  // [from, to) in microseconds since the Unix epoch.
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  std::optional<float> min_weight;

  bool empty() const { return !types && !window && !min_weight; }
  bool operator==(EdgeSelector const&) const = default;
};

// "all edges", or the present parts joined by "; ": "types a,b",
// "window [from, to) µs", "weight ≥ 0.5".
std::string describe_edge_selection(EdgeSelector const& selection);

// The shortest decimal text that reads back as the same f32, never with an
// exponent (1 for 1.0, 0.5 for 0.5, 100000000000000000000 for 1e20); "NaN",
// "inf" and "-inf" for the non-finite values.
std::string plain_f32_text(float value);

}  // namespace orbel::analysis
