// Orbel, the desktop program.
#include "app/shell/app.hpp"

int main(int argc, char** argv) {
  orbel::app::ShellServices services;
  return orbel::app::run_main(argc, argv, std::move(services));
}
