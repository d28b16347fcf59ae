#include "app/state/actions.hpp"

#include "app/state/app_state.hpp"

namespace orbel::app {

std::expected<void, std::string> apply_action(AppState& state, script::ScriptCommand command,
                                              analysis::RequestOrigin origin) {
  (void)state;
  (void)command;
  (void)origin;
  return std::unexpected(std::string("commands are not applied yet"));
}

}  // namespace orbel::app
