#pragma once
// An analysis column's value as the inspector shows it. Some analyses mark
// "none" with a value of the column's own type: NaN in a float column (no
// distance to a component it cannot reach), a group id past the groups of a
// partition or the largest u32 (no group), -1 in a signed column whose
// description says so (no hub). Those read "—", never as a number.
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/result_store.hpp"

namespace orbel::app::ui {

inline constexpr char kNoValueText[] = "\u2014";

std::string result_value_for_display(analysis::LoadedColumn const& column, std::uint64_t index);

}  // namespace orbel::app::ui
