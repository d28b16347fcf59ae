#pragma once
// The title of a focus as the view shows it above the map and as agents
// read it in the view's state: a neighbourhood, the most interesting nodes
// near one, the nodes reachable in time order, a shortest path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/dataset.hpp"

namespace orbel::viewmodel {

// `direction` is the direction followed, as a word ("Out", "In", "Both");
// it is named only on a directed dataset, where it means something.

// "2-hop Out neighborhood of a".
std::string neighbourhood_title(store::Dataset const& dataset, std::uint32_t hops, std::string_view direction,
                                std::uint32_t node);

// "4 most interesting of 6 nodes within 2 hops (Both) of d · 1 expanded".
std::string interest_title(store::Dataset const& dataset, std::size_t shown, std::uint64_t reachable,
                           std::uint32_t hops, std::string_view direction, std::uint32_t node,
                           std::size_t expanded);

// "3 nodes reachable from a by time-respecting paths": `reached` counts the
// start; `shown_cap` when only that many are shown; `upper_bound` when the
// edges' times are observation times.
std::string reach_title(store::Dataset const& dataset, std::uint64_t reached, bool forward, std::uint32_t node,
                        std::optional<std::uint64_t> shown_cap, bool upper_bound);

// "shortest directed path (4 hops)".
std::string path_title(bool directed, std::size_t hops);

}  // namespace orbel::viewmodel
