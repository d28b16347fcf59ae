#pragma once
// The error of every orbel-graph command body: an owned error object with a
// chain of causes, and a stack trace when the environment asks for one
// (ORBEL_BACKTRACE set to anything but "0"). The program entry prints it once,
// as "Error: " followed by the error and its causes, and exits with 1.

#include <expected>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compose/error.hpp"
#include "core/error.hpp"
#include "core/json/error.hpp"

namespace orbel::cli {

// One link of an error chain: its own text and the next error, if any.
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  virtual std::string text() const = 0;
  virtual ErrorObject const* cause() const = 0;
  // What the user can do about it, when the failure is one the words table
  // knows (a full disk, no permission, a missing file …).
  virtual std::optional<std::string> advice() const { return std::nullopt; }
};

class CommandError {
 public:
  explicit CommandError(std::unique_ptr<ErrorObject> error);
  CommandError(CommandError&&) noexcept = default;
  CommandError& operator=(CommandError&&) noexcept = default;
  CommandError(CommandError const&) = delete;
  CommandError& operator=(CommandError const&) = delete;

  ErrorObject const& error() const { return *error_; }
  std::string text() const { return error_->text(); }
  std::optional<std::string> const& backtrace() const { return backtrace_; }
  // For tests of the report layout; real errors capture their own.
  void set_backtrace(std::optional<std::string> trace) { backtrace_ = std::move(trace); }
  // The body printed this failure itself; the program entry only exits with 1.
  bool already_reported() const { return already_reported_; }

 private:
  friend CommandError error_already_reported(std::string text);
  std::unique_ptr<ErrorObject> error_;
  std::optional<std::string> backtrace_;
  bool already_reported_ = false;
};

using CommandOutcome = core::Expected<void, CommandError>;

CommandError error_from_static_msg(std::string_view message);
// A failure whose line the body has already printed: exit status 1, no report.
CommandError error_already_reported(std::string text);
CommandError error_from_string(std::string message);
CommandError error_from_typed(core::CoreError error);
CommandError error_from_io(core::SystemError error);
CommandError error_from_other(json::JsonError error);
// The composition layer's error, keeping its text; the I/O error inside a
// core error of an I/O kind is its cause.
CommandError error_from_render(compose::ComposeError error);
// A failed decimal-number read: "invalid float literal", ...
CommandError error_from_number(std::string reason);
// A context text (usually the path of the file being read) over the error
// that explains it.
CommandError with_context(core::SystemError error, std::string context);
CommandError with_context(json::JsonError error, std::string context);

template <class... Args>
CommandError error_from_format(fmt::format_string<Args...> f, Args&&... args) {
  return error_from_string(fmt::format(f, std::forward<Args>(args)...));
}

// A failure to take a bundle's writer lock: "WRITER_BUSY: " and the holder
// when another writer has it, else "writer lock: " and the error.
CommandError lock_error_to_command_error(core::CoreError const& error);

// "Error: {}\n" with the error, "Caused by:" and its causes (numbered when
// there are two or more), "Hint: " and what to do when a link of the chain
// has advice, then the stack trace when one was captured.
std::string error_report(CommandError const& error);

// 0 for success; otherwise writes the report to `err` and returns 1.
int report_exit(CommandOutcome const& outcome, std::ostream& err);

}  // namespace orbel::cli
