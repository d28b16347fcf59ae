#pragma once
// The one headless GPU context the GPU tests share, and a record of the log
// lines they produce. A test that needs the GPU fails when no context can be
// made: a broken driver install must show, not skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "gpu/context.hpp"

namespace orbel::gpu::testing {

struct LogRecordCopy {
  core::LogLevel level;
  std::string target;
  std::string message;
};

inline std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}
inline std::vector<LogRecordCopy>& log_lines() {
  static std::vector<LogRecordCopy> lines;
  return lines;
}

// Installs the recording sink once, at info level for every target.
inline void record_logs() {
  static bool const installed = [] {
    ::unsetenv("ORBEL_LOG");
    core::init_logging("info");
    core::add_log_sink([](core::LogRecord const& r) {
      std::lock_guard lock(log_mutex());
      log_lines().push_back({r.level, std::string(r.target), std::string(r.message)});
    });
    return true;
  }();
  (void)installed;
}

inline std::vector<LogRecordCopy> take_logs() {
  std::lock_guard lock(log_mutex());
  auto out = std::move(log_lines());
  log_lines().clear();
  return out;
}

// Null (with a failure recorded) when no context can be made.
inline GpuContext const* headless() {
  record_logs();
  // The budget test below expects the device-type rule.
  static core::Result<GpuContext> const ctx = [] {
    ::unsetenv("ORBEL_GPU_MEMORY_MB");
    return create_headless_gpu_context();
  }();
  if (!ctx) {
    ADD_FAILURE() << "no headless GPU context: " << ctx.error().display();
    return nullptr;
  }
  return &*ctx;
}

}  // namespace orbel::gpu::testing

// Makes `tc`, a thread context of the shared headless context, or fails the
// test.
#define ORBEL_GPU_THREAD_CONTEXT(tc)                                                     \
  auto const* orbel_gpu_ctx_ = ::orbel::gpu::testing::headless();                        \
  ASSERT_NE(orbel_gpu_ctx_, nullptr);                                                    \
  auto tc##_made = ::orbel::gpu::GpuThreadContext::make(*orbel_gpu_ctx_);                \
  ASSERT_TRUE(tc##_made.has_value()) << tc##_made.error().display();                     \
  ::orbel::gpu::GpuThreadContext& tc = *tc##_made
