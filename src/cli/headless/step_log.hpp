#pragma once
// Debug records of a render's steps (target "orbel_cli::render"): the seconds
// each step took and the process's peak resident memory after it, so that a
// benchmark can tell where the time and memory go
// (ORBEL_LOG=orbel_cli::render=debug).

#include <chrono>
#include <string_view>

namespace orbel::cli::headless {

class StepLog {
 public:
  StepLog() : last_(std::chrono::steady_clock::now()) {}
  // "step <name> <seconds>s peak <MiB> MiB", timed from the previous step.
  void done(std::string_view name);

 private:
  std::chrono::steady_clock::time_point last_;
};

}  // namespace orbel::cli::headless
