#pragma once
// The pickers at the head of the analysis views: which picture the matrix
// view draws, how many communities it shows, and the arrangement view's
// drawing style. Each writes only the value it is given.
#include <cstdint>

namespace orbel::app::views {

inline constexpr std::uint64_t kMatrixCommunitiesMin = 4;
inline constexpr std::uint64_t kMatrixCommunitiesMax = 80;

// "Matrix" (0), "Sankey" (1), "Inside one" (2) on one line. True when a
// click chose another value.
bool matrix_mode_picker(std::uint8_t& mode);
// "Hive" (0), "BioFabric" (1), as the matrix mode picker.
bool arrange_style_picker(std::uint8_t& style);
// "communities" and a whole-number slider over 4 … 80; true when changed.
bool communities_slider(std::uint64_t& count);

}  // namespace orbel::app::views
