#pragma once
// The one check of a result's numbers before it is stored: a numeric column
// promises numbers, and NaN in it stands for "no value" at that node or
// edge; a column with no finite value at all (unless the analysis's output
// table declares when that happens), an infinite value anywhere, or an
// infinite statistic is no answer.
// A run that reports itself Completed with any of them is refused in words,
// so that nothing non-finite is stored where a number is promised.

#include <optional>
#include <span>
#include <string>

#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

// None when `result` holds only what it promises, by the columns `declared`
// (Analysis::outputs); else what does not, as "column `x` has no finite
// value; column `y` holds infinity at 3 of 10 entries; statistic `s` is
// infinite", the first few of each named. A declared column with no value
// at all that the result's note does not speak of gets the declaration's
// words as a note.
std::optional<std::string> non_finite_outputs(AnalysisResult& result, std::span<const OutputColumn> declared);

}  // namespace orbel::analysis
