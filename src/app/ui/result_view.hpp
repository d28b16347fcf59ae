#pragma once
// The body of one held analysis result: its node columns, each with "Color
// by", and the footer telling how it was produced.
#include <optional>
#include <string>

#include "analysis/result.hpp"

namespace orbel::app::ui {

// A "Color by" click writes the column's key into `colour_request`.
void result_view(analysis::Meta const& meta, std::optional<std::string>& colour_request);

}  // namespace orbel::app::ui
