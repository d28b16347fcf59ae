#pragma once
// The error an agent sees: one of 21 codes, a readable message, whether the
// same call may simply be repeated, and optional context for the next step.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace orbel::control_api {

// Declaration order is the wire order of every list of codes.
enum class ErrorCode : std::uint8_t {
  NoSession,
  AppNotRunning,
  AccessDenied,
  InvalidArgument,
  UnknownField,
  UnsupportedCapability,
  StaleRevision,
  StaleInput,
  ScopeMismatch,
  AmbiguousNode,
  MissingDependency,
  ResourceLimit,
  WriterBusy,
  NotReady,
  Cancelled,
  JobInterrupted,
  HandleExpired,
  OutputExists,
  IdempotencyConflict,
  GpuUnavailable,
  Internal,
};

inline constexpr std::array<std::string_view, 21> kErrorCodeNames = {
    "NO_SESSION",       "APP_NOT_RUNNING",      "ACCESS_DENIED",  "INVALID_ARGUMENT", "UNKNOWN_FIELD",
    "UNSUPPORTED_CAPABILITY", "STALE_REVISION", "STALE_INPUT",    "SCOPE_MISMATCH",   "AMBIGUOUS_NODE",
    "MISSING_DEPENDENCY", "RESOURCE_LIMIT",     "WRITER_BUSY",    "NOT_READY",        "CANCELLED",
    "JOB_INTERRUPTED",  "HANDLE_EXPIRED",       "OUTPUT_EXISTS",  "IDEMPOTENCY_CONFLICT", "GPU_UNAVAILABLE",
    "INTERNAL",
};

std::string_view error_code_name(ErrorCode code);
// Exactly one of the 21 spellings (case-sensitive); any other text is the
// unknown-variant error listing all 21.
json::Result<ErrorCode> error_code_from_name(std::string_view name);

struct ControlError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  bool retryable = false;
  // The argument at fault as a dotted path ("patch.color.source"); a present
  // empty path is written as "".
  std::optional<std::string> field_path;
  std::optional<std::uint64_t> current_view_revision;
  std::optional<std::uint64_t> current_catalog_revision;
  std::optional<std::string> recovery;
  // Present-but-null is written as null; absent is left out.
  std::optional<json::Value> details;

  bool operator==(const ControlError&) const = default;
};

// An error with the members most errors set; the revisions and details absent.
ControlError make_control_error(ErrorCode code, std::string message, bool retryable,
                                std::optional<std::string> field_path = std::nullopt,
                                std::optional<std::string> recovery = std::nullopt);
// A request named a view revision that is no longer current.
ControlError stale_revision_error(std::string field_path, std::uint64_t expected, std::uint64_t current);

// Agent text quoted in backquotes inside a message: whole up to
// kQuotedTextBytes, else its first bytes (cut at a character boundary), "…"
// and its length, so that an error about a huge argument stays small:
// "`abc`", "`abc…` (15728640 bytes)".
inline constexpr std::size_t kQuotedTextBytes = 64;
std::string quoted_text(std::string_view text);
// Every `…` span of a message longer than kQuotedTextBytes shortened as
// quoted_text does (the decoders quote the offending value that way).
std::string shorten_quoted_spans(std::string_view message);
// The same error with `details` replaced by the given value.
ControlError with_details(ControlError error, json::Value details);

// As a value tree (keys in byte order, absent members left out) and straight
// into an open writer (members in declaration order).
json::Value control_error_to_value(const ControlError& error);
void write_control_error(json::Writer& w, const ControlError& error);

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::ErrorCode> {
  // Written as its name; the names are kErrorCodeNames in declaration order.
  static constexpr auto choice = [] {
    ChoiceDesc<control_api::ErrorCode, control_api::kErrorCodeNames.size()> d{
        "ErrorCode", control_api::kErrorCodeNames, {}};
    for (std::size_t i = 0; i < d.values.size(); ++i) d.values[i] = static_cast<control_api::ErrorCode>(i);
    return d;
  }();
};

template <>
struct Describe<control_api::ControlError> {
  using E = control_api::ControlError;
  static constexpr auto record = json::record<E>(
      "ControlError", json::field("code", &E::code), json::field("message", &E::message),
      json::field("retryable", &E::retryable), json::field("field_path", &E::field_path).skip_when_absent(),
      json::field("current_view_revision", &E::current_view_revision).skip_when_absent(),
      json::field("current_catalog_revision", &E::current_catalog_revision).skip_when_absent(),
      json::field("recovery", &E::recovery).skip_when_absent(), json::field("details", &E::details).skip_when_absent());
};

}  // namespace orbel::json
