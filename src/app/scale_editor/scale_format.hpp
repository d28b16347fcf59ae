#pragma once
// The short number form of the colour-scale editor: its statistics, axis
// labels, tooltips and class bounds.
#include <string>

namespace orbel::app::scale_editor {

// "0"; whole numbers from 0.001 up to 1,000,000 without decimals; otherwise
// 1 decimal from 100, 2 from 1 and 3 from 0.001; anything smaller or at least
// 1,000,000 as "1.23e7" / "4.50e-5". Decimals round to nearest, exact ties to
// even; no grouping. Non-finite values as "nan", "inf", "-inf".
std::string format_scale_value(double value);

}  // namespace orbel::app::scale_editor
