// orbel-graph: the command-line tool.

#include <iostream>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "core/allocator_arenas.hpp"
#include "core/log.hpp"
#include "core/stop_signals.hpp"

int main(int argc, char** argv) {
  // Before any thread starts, so that none reserves an arena past the cap.
  orbel::core::cap_allocator_arenas();
  orbel::core::init_logging("");
  // Ctrl-C, SIGTERM and SIGHUP take this run's temporaries and staging with them.
  orbel::core::install_stop_signal_cleanup();
  std::vector<std::string> args(argv, argv + argc);
  return orbel::cli::run_cli(args, std::cout, std::cerr);
}
