#pragma once
// Where GPU errors and device loss end up. GL reports errors through debug
// output and does not stop on them, so every thread context routes its debug
// output here and operations compare `error_count` before and after their
// work: a failed draw or dispatch must never be reported as success.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orbel::gpu {

inline constexpr std::string_view kGpuLogTarget = "orbel_gpu::context";

// Why a device went away: Destroyed is the program releasing it itself and
// is not a loss.
enum class GpuLossReason : std::uint8_t { Unknown, Destroyed };

class GpuErrorSink {
 public:
  static constexpr std::size_t kKeptErrors = 16;

  // Logs "GPU error: {text}" at error level, counts it, and keeps it when
  // fewer than 16 are kept.
  void record_error(std::string const& text);
  // Ignores Destroyed. Otherwise logs "GPU device lost (Unknown): {message}"
  // and stores the message ("Unknown" when empty), replacing an earlier one.
  void record_loss(GpuLossReason reason, std::string const& message);

  std::vector<std::string> errors() const;
  // The kept errors, leaving none kept (later errors are kept again).
  std::vector<std::string> take_errors();
  std::optional<std::string> lost() const;
  // The newest error, kept or not; empty before the first.
  std::string last_error() const;
  // Every error recorded, kept or not.
  std::uint64_t error_count() const { return count_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex errors_mutex_;
  std::vector<std::string> errors_;
  std::string last_;
  mutable std::mutex lost_mutex_;
  std::optional<std::string> lost_;
  std::atomic<std::uint64_t> count_{0};
};

// OK when the sink received no error since it had counted `start`; else
// "GPU error: {}" with the first error after that (the kept one when fewer
// than the kept number came before, else the newest).
core::Status check_errors_since(GpuErrorSink const& sink, std::uint64_t start);

// The error that explains a failed step of GPU work begun when the sink had
// counted `start`: "GPU device lost (Unknown): {}" when the device is lost,
// else "GPU error: {}" with the newest error when errors arrived meanwhile,
// else `error` itself.
core::CoreError explain_gpu_failure(GpuErrorSink const& sink, std::uint64_t start, core::CoreError error);

// The text an error from GL's debug output is kept as: out-of-memory errors
// become "the GPU is out of memory ({message})", others stay as they are.
std::string gpu_error_text(std::string_view debug_message);

// Watches the sink over one piece of work. `check` fails with a message
// naming the work and the newest kept error when errors arrived meanwhile.
class GpuErrorWatch {
 public:
  explicit GpuErrorWatch(GpuErrorSink const& sink) : sink_(&sink), start_(sink.error_count()) {}
  core::Status check(std::string_view what) const;

 private:
  GpuErrorSink const* sink_;
  std::uint64_t start_;
};

}  // namespace orbel::gpu
