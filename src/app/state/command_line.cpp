/*
 * Runs a batch of collected script commands in order through apply_action, turning a refusal into
 * an error notice without stopping the rest.
 */
#include "app/state/command_line.hpp"

#include <string>
#include <utility>

#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/views/matrix.hpp"
#include "script/formatter.hpp"

namespace orbel::app {

namespace {
constexpr std::size_t kNoticeCommandCodePoints = 60;
}

void run_command_line(AppState& state, std::vector<script::ScriptCommand>& commands) {
  std::vector<script::ScriptCommand> taken = std::exchange(commands, {});
  for (auto& command : taken) {
    // Format before the move below: the notice still needs the text once the command has been
    // given away.
    std::string const canonical = script::format_script_command(command);
    auto applied = apply_action(state, std::move(command), analysis::RequestOrigin::CommandLine);
    if (!applied)
      push_notice(state, views::cut_code_points(canonical, kNoticeCommandCodePoints) + ": " + applied.error(), true);
  }
}

}  // namespace orbel::app
