// Runs the pick rows alone (they join the desktop-state benchmark later).
#include <benchmark/benchmark.h>

#include "app_exports_rows.hpp"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  report_pick_rows();
  benchmark::Shutdown();
}
