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

// Whether the values of `result`'s `column` are node rows (the hub of a leaf):
// such a value is shown as the node it names, never as its row.
bool column_names_a_node(std::string_view result, std::string_view column);

}  // namespace orbel::app::ui
