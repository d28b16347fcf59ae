#pragma once
// The JSON form of an edge selection, as stored results keep it under
// "edges": an object with "types" (array of strings), "window" ([from, to])
// and "min_weight" (number, null when not finite), each written only when
// present, so the empty selection is {}. Reading treats a missing member and
// null alike as absent; the array form may stop after any element.
//
//   ORBEL_TRY(auto sel, json::read<EdgeSelector>(text));
//   json::write(writer, sel);

#include "analysis/edge_selector.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"

template <>
struct orbel::json::Describe<orbel::analysis::EdgeSelector> {
  using EdgeSelector = orbel::analysis::EdgeSelector;
  template <class M>
  static constexpr bool absent(M const& m) {
    return !m.has_value();
  }
  static constexpr auto record = json::record<EdgeSelector>(
      "EdgeSelector",
      json::field("types", &EdgeSelector::types).array_or_default().skip_when(&absent),
      json::field("window", &EdgeSelector::window).array_or_default().skip_when(&absent),
      json::field("min_weight", &EdgeSelector::min_weight).array_or_default().skip_when(&absent));
};
