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

// A request named a view revision that is no longer current.
ControlError stale_revision_error(std::string field_path, std::uint64_t expected, std::uint64_t current);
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
  static constexpr auto choice = json::choices<control_api::ErrorCode>(
      "ErrorCode",
      {json::alt("NO_SESSION", control_api::ErrorCode::NoSession),
       json::alt("APP_NOT_RUNNING", control_api::ErrorCode::AppNotRunning),
       json::alt("ACCESS_DENIED", control_api::ErrorCode::AccessDenied),
       json::alt("INVALID_ARGUMENT", control_api::ErrorCode::InvalidArgument),
       json::alt("UNKNOWN_FIELD", control_api::ErrorCode::UnknownField),
       json::alt("UNSUPPORTED_CAPABILITY", control_api::ErrorCode::UnsupportedCapability),
       json::alt("STALE_REVISION", control_api::ErrorCode::StaleRevision),
       json::alt("STALE_INPUT", control_api::ErrorCode::StaleInput),
       json::alt("SCOPE_MISMATCH", control_api::ErrorCode::ScopeMismatch),
       json::alt("AMBIGUOUS_NODE", control_api::ErrorCode::AmbiguousNode),
       json::alt("MISSING_DEPENDENCY", control_api::ErrorCode::MissingDependency),
       json::alt("RESOURCE_LIMIT", control_api::ErrorCode::ResourceLimit),
       json::alt("WRITER_BUSY", control_api::ErrorCode::WriterBusy),
       json::alt("NOT_READY", control_api::ErrorCode::NotReady),
       json::alt("CANCELLED", control_api::ErrorCode::Cancelled),
       json::alt("JOB_INTERRUPTED", control_api::ErrorCode::JobInterrupted),
       json::alt("HANDLE_EXPIRED", control_api::ErrorCode::HandleExpired),
       json::alt("OUTPUT_EXISTS", control_api::ErrorCode::OutputExists),
       json::alt("IDEMPOTENCY_CONFLICT", control_api::ErrorCode::IdempotencyConflict),
       json::alt("GPU_UNAVAILABLE", control_api::ErrorCode::GpuUnavailable),
       json::alt("INTERNAL", control_api::ErrorCode::Internal)});
};

template <>
struct Describe<control_api::ControlError> {
  using E = control_api::ControlError;
  static constexpr auto record = json::record<E>(
      "ControlError", json::field("code", &E::code), json::field("message", &E::message),
      json::field("retryable", &E::retryable),
      json::field("field_path", &E::field_path).skip_when(+[](const std::optional<std::string>& m) { return !m; }),
      json::field("current_view_revision", &E::current_view_revision)
          .skip_when(+[](const std::optional<std::uint64_t>& m) { return !m; }),
      json::field("current_catalog_revision", &E::current_catalog_revision)
          .skip_when(+[](const std::optional<std::uint64_t>& m) { return !m; }),
      json::field("recovery", &E::recovery).skip_when(+[](const std::optional<std::string>& m) { return !m; }),
      json::field("details", &E::details).skip_when(+[](const std::optional<json::Value>& m) { return !m; }));
};

}  // namespace orbel::json
