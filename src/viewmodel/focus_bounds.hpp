#pragma once
// How far the searches behind a focus go before they stop and say the focus
// is cut short, for every host of a view.

#include <cstdint>

namespace orbel::viewmodel {

// A neighbourhood or a reachability focus shows at most this many nodes.
inline constexpr std::uint64_t kFocusNodeCap = 20'000;
inline constexpr std::uint64_t kNeighbourhoodEdgeCap = 2'000'000;
// The most interesting nodes: how many each expanded node adds, and the
// search's own bounds.
inline constexpr std::uint64_t kInterestPerExpanded = 20;
inline constexpr std::uint64_t kInterestNodeCap = 2'000'000;
inline constexpr std::uint64_t kInterestEdgeCap = 20'000'000;

}  // namespace orbel::viewmodel
