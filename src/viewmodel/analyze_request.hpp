#pragma once
// The analysis an `analyze` command's name asks for, for every host of a
// view: `_` reads as `-`, and the in- and out-degree names ask for the
// degree analysis, which gives both.

#include <algorithm>
#include <string>
#include <string_view>

#include "analysis/run.hpp"

namespace orbel::viewmodel {

inline analysis::AnalysisRequest analyze_command_request(std::string_view id) {
  std::string name(id);
  std::ranges::replace(name, '_', '-');
  auto request = analysis::new_analysis_request(name);
  if (request.analysis == "in-degree" || request.analysis == "out-degree") request.analysis = "degree";
  return request;
}

}  // namespace orbel::viewmodel
