#pragma once
#include <filesystem>

#include "app/state/app_state.hpp"

namespace orbel::app {

// State options that find no resources beside the program.
inline AppStateOptions no_resources() {
  AppStateOptions o;
  o.program = std::filesystem::path("/nonexistent/bin/Orbel");
  return o;
}

}  // namespace orbel::app
