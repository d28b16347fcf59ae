#pragma once
// The crash report. A fault is an exception escaping a thread body we
// started, an exception reaching std::terminate, or a fatal signal. Each is
// written to standard error, then as "crash-{secs}-{pid}.txt" into the logs
// folder, then logged; a fault of the main thread also shows "Orbel quit
// unexpectedly" and ends the process with status 101, while other threads
// live on.
#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orbel::app {

// Our own impossible states: the message, where it was thrown and the call
// stack at the throw.
class ProgramFault : public std::runtime_error {
 public:
  explicit ProgramFault(std::string const& message, std::source_location where = std::source_location::current());
  std::source_location const& where() const { return where_; }
  std::string const& backtrace() const { return backtrace_; }

 private:
  std::source_location where_;
  std::string backtrace_;
};

struct FaultInfo {
  std::string thread;
  std::string message;   // what(), or "unknown panic"
  std::string location;  // "{file}:{line}", or "unknown"
  std::string backtrace;
};

// The current call stack, one numbered frame a line.
std::string capture_backtrace();

// The fault of `e` on the calling thread.
FaultInfo describe_fault(std::exception_ptr const& e);

// The report file's text.
std::string crash_report_text(FaultInfo const& fault, std::string_view timestamp, std::string_view diagnostics);

// Writes the report into the logs folder (created when missing); none when
// there is no folder or the write fails.
std::optional<std::filesystem::path> write_crash_report(FaultInfo const& fault);

// Standard error, the report, the log line. On a thread named "main" it then
// shows the box and ends the process with 101; elsewhere it returns.
void report_fault(FaultInfo const& fault);

// `report_fault` for an exception caught on the calling thread; returns the
// fault's message.
std::string report_thread_fault(std::exception_ptr const& e);

// Installs the terminate handler and the fatal-signal handlers, and prepares
// what the signal path needs (it may not allocate): the logs folder, the
// diagnostics text and the log file descriptor.
void install_crash_hook();
// Refreshes the signal path's copy of the diagnostics (after the GPU
// description is recorded).
void refresh_crash_diagnostics();
// The calling thread's name as the signal path reports it.
void set_signal_thread_name(std::string_view name);

}  // namespace orbel::app
