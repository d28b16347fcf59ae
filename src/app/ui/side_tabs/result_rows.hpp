#pragma once
// Pieces the result details view and the top bar place in their own layouts:
// one node column of a stored result with its "Color by" button, the footer
// telling how a result was produced, and the workbench/render switch.
#include <cstddef>
#include <optional>
#include <string>

#include "analysis/result.hpp"
#include "app/kit/facade.hpp"

namespace orbel::app {
struct AppState;
}

namespace orbel::app::ui {

// A compact "Color by" button and the column's name (its description as
// hover text). A click replaces `colour_by` with the result's name for the
// first column, else "{result}/{column}".
void result_column_row(std::optional<std::string>& colour_by, std::size_t index, analysis::Meta const& meta,
                       analysis::ColumnMeta const& column);

// Four small grey lines: algorithm and version; scope, edges and direction;
// parameters as compact JSON; wall time.
void result_footer(analysis::Meta const& meta);
// The footer's parameter line: "parameters {…}" as compact JSON, or "no
// parameters" for a run that took none.
std::string result_parameters_text(json::Value const& parameters);

// "Workbench" / "Render", bound to a copy of the state's render mode; a
// change is stored in the state. Returns the control's response.
Response mode_switch(AppState& state);

}  // namespace orbel::app::ui
