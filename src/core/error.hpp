#pragma once
// The error of every long operation: ten kinds, each with a fixed display text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace orbel::core {

// An operating-system error number, kept as a cause so that callers can print
// it on its own line ("Caused by:") or inline in the display text.
struct SystemError {
  int code = 0;
  // Set for failures the system did not describe by a number alone
  // ("failed to fill whole buffer"); shown instead of the strerror text.
  std::string custom;
  // "No such file or directory (os error 2)", or the custom text.
  std::string text() const;
  static SystemError last();  // from errno
  static SystemError from_code(int code) { return SystemError{code, {}}; }
  static SystemError with_text(int code, std::string text) { return SystemError{code, std::move(text)}; }
  bool operator==(const SystemError&) const = default;
};

class CoreError {
 public:
  enum class Kind : std::uint8_t {
    IoAt,
    Io,
    Format,
    Validation,
    LimitExceeded,
    AdmissionRefused,
    Cancelled,
    WriterBusy,
    Unsupported,
    Message,
  };

  static CoreError io_at(std::filesystem::path const& path, SystemError err);
  static CoreError io(SystemError err);
  static CoreError format(std::string msg) { return CoreError(Kind::Format, std::move(msg)); }
  static CoreError validation(std::string msg) { return CoreError(Kind::Validation, std::move(msg)); }
  static CoreError limit(std::string msg) { return CoreError(Kind::LimitExceeded, std::move(msg)); }
  static CoreError admission(std::string msg) { return CoreError(Kind::AdmissionRefused, std::move(msg)); }
  static CoreError cancelled() { return CoreError(Kind::Cancelled, {}); }
  static CoreError writer_busy(std::string msg) { return CoreError(Kind::WriterBusy, std::move(msg)); }
  static CoreError unsupported(std::string msg) { return CoreError(Kind::Unsupported, std::move(msg)); }
  static CoreError message(std::string msg) { return CoreError(Kind::Message, std::move(msg)); }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // Payload text: the message, or for IoAt the path as text (invalid UTF-8 replaced).
  std::string const& text() const { return text_; }
  std::optional<SystemError> const& system_error() const { return sys_; }
  // The cause a printer shows under "Caused by:": the system error of the two
  // I/O kinds, none for the others.
  std::optional<SystemError> const& cause() const { return sys_; }

  // The display text of the kind, e.g. "format error: bad magic".
  std::string display() const;
  // The display text without the system error ("I/O error at /x"), for
  // printers that show the system error as a separate cause.
  std::string display_without_cause() const;

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<SystemError> sys_;
};

// Shorthand used across the store: an IoAt from the current errno.
CoreError io_error_at(std::filesystem::path const& path, SystemError err);
CoreError last_io_error_at(std::filesystem::path const& path);

template <class T>
using Result = Expected<T, CoreError>;
using Status = Expected<void, CoreError>;

// count x size, or LimitExceeded "{what}: {count} x {size} overflows u64".
Result<std::uint64_t> checked_array_bytes(std::uint64_t count, std::uint64_t size, std::string_view what);

// Path text with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(std::filesystem::path const& path);
std::string lossy_utf8(std::string_view bytes);

}  // namespace orbel::core
