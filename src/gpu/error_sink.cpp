/*
 * Collects GPU errors and device loss under two separate mutexes and turns them into failures for
 * the code that issued the work. A caller notes the error count before its work; the check
 * functions compare it with the count afterwards and read the texts only when it has moved. The
 * count never goes down here, so comparing two readings is enough.
 */
#include "gpu/error_sink.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"

namespace orbel::gpu {

void GpuErrorSink::record_error(std::string const& text) {
  core::log_error(kGpuLogTarget, "GPU error: {}", text);
  std::lock_guard lock(errors_mutex_);
  // Counted under the lock so that a watcher that sees the count raised also
  // finds the text kept.
  if (errors_.size() < kKeptErrors) errors_.push_back(text);
  // Set even when the list is full, so the seventeenth error is still reported as the newest.
  last_ = text;
  count_.fetch_add(1, std::memory_order_release);
}

void GpuErrorSink::record_loss(GpuLossReason reason, std::string const& message) {
  // A deliberate release leaves the lost state unset, so later failures are not blamed on a loss.
  if (reason == GpuLossReason::Destroyed) return;
  core::log_error(kGpuLogTarget, "GPU device lost ({}): {}", "Unknown", message);
  std::lock_guard lock(lost_mutex_);
  lost_ = message.empty() ? std::string("Unknown") : message;
}

std::vector<std::string> GpuErrorSink::errors() const {
  std::lock_guard lock(errors_mutex_);
  return errors_;
}

std::string GpuErrorSink::last_error() const {
  std::lock_guard lock(errors_mutex_);
  return last_;
}

std::optional<std::string> GpuErrorSink::lost() const {
  std::lock_guard lock(lost_mutex_);
  return lost_;
}

std::string gpu_error_text(std::string_view debug_message) {
  std::string lowered(debug_message);
  std::ranges::transform(lowered, lowered.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Only the search uses the lowercase copy; the returned text keeps the driver's own case.
  if (lowered.find("out_of_memory") != std::string::npos || lowered.find("out of memory") != std::string::npos)
    return fmt::format("the GPU is out of memory ({})", debug_message);
  return std::string(debug_message);
}

core::Status check_errors_since(GpuErrorSink const& sink, std::uint64_t start) {
  if (sink.error_count() == start) return {};
  std::vector<std::string> const kept = sink.errors();
  std::string const first = start < kept.size() ? kept[start] : sink.last_error();
  return std::unexpected(core::CoreError::message(fmt::format("GPU error: {}", first)));
}

core::CoreError explain_gpu_failure(GpuErrorSink const& sink, std::uint64_t start, core::CoreError error) {
  // Loss is tested first, so it outranks errors that arrived during the same work.
  if (auto lost = sink.lost()) return core::CoreError::message(fmt::format("GPU device lost (Unknown): {}", *lost));
  if (sink.error_count() != start) return core::CoreError::message(fmt::format("GPU error: {}", sink.last_error()));
  return error;
}

core::Status GpuErrorWatch::check(std::string_view what) const {
  std::uint64_t const now = sink_->error_count();
  if (now == start_) return {};
  std::string const last = sink_->last_error();
  // With a start of 3 and a count of 5 this reports "2 GPU errors"; a count of 4 gives the
  // singular.
  return std::unexpected(core::CoreError::message(
      fmt::format("{} failed with {} GPU error{}: {}", what, now - start_, now - start_ == 1 ? "" : "s", last)));
}

}  // namespace orbel::gpu

namespace orbel::gpu {

std::vector<std::string> GpuErrorSink::take_errors() {
  std::lock_guard lock(errors_mutex_);
  // The count and newest text stay untouched, so a watch already running still sees its errors.
  return std::exchange(errors_, {});
}

}  // namespace orbel::gpu
