/*
 * Times consecutive steps by moving one stored time point forward at each call.
 */
#include "cli/headless/step_log.hpp"

#include <sys/resource.h>

#include "core/log.hpp"

namespace orbel::cli::headless {

void StepLog::done(std::string_view name) {
  constexpr std::string_view kTarget = "orbel_cli::render";
  auto const now = std::chrono::steady_clock::now();
  if (core::log_enabled(core::LogLevel::Debug, kTarget)) {
    struct rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, so 1024 turns it into MiB.
    core::log_debug(kTarget, "step {} {:.3f}s peak {:.0f} MiB", name,
                    std::chrono::duration<double>(now - last_).count(), static_cast<double>(usage.ru_maxrss) / 1024);
  }
  // Moves on even when debug logging is off.
  last_ = now;
}

}  // namespace orbel::cli::headless
