// Orbel, the desktop program.
#include "app/agent/bridge.hpp"
#include "app/shell/app.hpp"
#include "app/ui/program_services.hpp"

// Builds the services, lets the agent bridge install its own before they are moved away, and
// returns run_main's result.
int main(int argc, char** argv) {
  orbel::app::ShellServices services = orbel::app::ui::program_services();
  orbel::app::agent::install_agent_services(services);
  return orbel::app::run_main(argc, argv, std::move(services));
}
