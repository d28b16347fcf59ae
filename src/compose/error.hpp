#pragma once
// The error of the composition layer: composition files, scene preparation,
// the offline renderer and the render jobs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace orbel::compose {

class ComposeError {
 public:
  enum class Kind : std::uint8_t { Io, Format, Dependency, Gpu, Cancelled, Orbel };

  // The path is kept as text, with bytes that are not UTF-8 replaced.
  static ComposeError io(std::filesystem::path const& path, core::SystemError error);
  static ComposeError format(std::string message) { return ComposeError(Kind::Format, std::move(message)); }
  // Inputs that changed since the composition was saved.
  static ComposeError dependency(std::string message) { return ComposeError(Kind::Dependency, std::move(message)); }
  static ComposeError gpu(std::string message) { return ComposeError(Kind::Gpu, std::move(message)); }
  static ComposeError cancelled() { return ComposeError(Kind::Cancelled, {}); }
  static ComposeError orbel(core::CoreError error);

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // The message, or for Io the path text.
  std::string const& text() const { return text_; }
  // Set for Io only.
  std::optional<core::SystemError> const& system_error() const { return system_; }
  // Set for Orbel only.
  std::optional<core::CoreError> const& core_error() const { return core_; }

  // "{path}: {system error}" for Io, the message for Format, Dependency and
  // Gpu, "cancelled", or the core error's own display text.
  std::string display() const;
  // What a printer shows under "Caused by:": the I/O error inside an Orbel
  // error of one of the core's two I/O kinds; none otherwise.
  std::optional<core::SystemError> cause() const;

  bool operator==(ComposeError const&) const = default;

 private:
  ComposeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<core::SystemError> system_;
  std::optional<core::CoreError> core_;
};

template <class T>
using Result = core::Expected<T, ComposeError>;
using Status = core::Expected<void, ComposeError>;

}  // namespace orbel::compose
