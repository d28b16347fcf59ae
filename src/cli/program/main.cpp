// orbel-graph: the command-line tool.

#include <iostream>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "core/log.hpp"

int main(int argc, char** argv) {
  orbel::core::init_logging("");
  std::vector<std::string> args(argv, argv + argc);
  return orbel::cli::run_cli(args, std::cout, std::cerr);
}
