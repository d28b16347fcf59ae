/*
 * Collects log lines for a test to read back: the sink registered at construction appends the
 * matching records, and lines() and clear() reach the same list under its mutex.
 */
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace orbel::app {

// Records the log records of one target while it lives.
struct LogCapture {
  explicit LogCapture(std::string target) {
    core::init_logging("info");
    // The sink holds this shared pointer instead of the capture itself, so the list stays alive if
    // a record arrives after the capture is destroyed.
    auto shared = records;
    core::add_log_sink([shared, target](core::LogRecord const& r) {
      if (r.target != target) return;
      std::lock_guard lock(shared->mutex);
      shared->lines.push_back(std::string(core::log_level_name(r.level)) + " " + std::string(r.message));
    });
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(records->mutex);
    return records->lines;
  }
  void clear() {
    std::lock_guard lock(records->mutex);
    records->lines.clear();
  }
  struct Records {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Records> records = std::make_shared<Records>();
};

}  // namespace orbel::app
