#pragma once
// The result of every tool call: success with the tool's data, or failure
// with a ControlError, plus the session facts the answer belongs to.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_api/error.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

inline constexpr std::string_view kApiVersion = "1.0";

// The addressed session's facts; each absent when unknown.
struct EnvelopeContext {
  std::optional<std::string> session_id;
  std::optional<std::string> dataset_fingerprint;
  std::optional<std::uint64_t> view_revision;
  std::optional<std::uint64_t> catalog_revision;

  bool operator==(const EnvelopeContext&) const = default;
};

// The data is kept as a value tree: every tool's record is turned into one
// before it is framed. A success holds data and no error, a failure the reverse.
struct Envelope {
  std::string api_version{kApiVersion};
  bool ok = false;
  std::string request_id;
  std::optional<std::string> session_id;
  std::optional<std::string> dataset_fingerprint;
  std::optional<std::uint64_t> view_revision;
  std::optional<std::uint64_t> catalog_revision;
  std::optional<json::Value> data;
  std::vector<std::string> warnings;  // left out of the written form when empty
  std::optional<json::Value> provenance;
  std::optional<ControlError> error;

  bool operator==(const Envelope&) const = default;
};

Envelope success_envelope(std::string_view request_id, const EnvelopeContext& context, json::Value data);
// The error's backquoted quotes of agent text are shortened (shorten_quoted_spans).
Envelope error_envelope(std::string_view request_id, const EnvelopeContext& context, ControlError error);

// Absent members and empty warnings left out; keys in ascending byte order,
// nested objects included.
json::Value envelope_to_value(const Envelope& envelope);
// The compact text of envelope_to_value.
std::string envelope_text(const Envelope& envelope);

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::Envelope> {
  using E = control_api::Envelope;
  static constexpr auto record = json::record<E>(
      "Envelope", json::field("api_version", &E::api_version), json::field("ok", &E::ok),
      json::field("request_id", &E::request_id), json::field("session_id", &E::session_id).skip_when_absent(),
      json::field("dataset_fingerprint", &E::dataset_fingerprint).skip_when_absent(),
      json::field("view_revision", &E::view_revision).skip_when_absent(),
      json::field("catalog_revision", &E::catalog_revision).skip_when_absent(),
      json::field("data", &E::data).skip_when_absent(),
      json::field("warnings", &E::warnings).or_default().skip_when(+[](const std::vector<std::string>& m) {
        return m.empty();
      }),
      json::field("provenance", &E::provenance).skip_when_absent(), json::field("error", &E::error).skip_when_absent());
};

}  // namespace orbel::json
