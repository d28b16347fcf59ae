/*
 * Carries the arguments of three read-only tools from JSON into plain structs. Each struct or enum
 * has a Describe specialization that ties its members to their JSON names, and input_document
 * builds the published input schema from that same record, so a field changed here changes the
 * schema too. An empty optional keeps a value the caller left out apart from one it gave. The
 * specializations sit in orbel::json because they must be declared in a namespace enclosing the
 * primary template.
 */
#pragma once
// The arguments of the orientation tools: sessions, capabilities, inspect.
// Defaults that stand for absence (summary, state, offset 0, limit 50) are
// applied by the control service, not here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace orbel::control_api {

// An enumerator gets its JSON spelling from its alt entry in Describe, so a new one needs both.
enum class InspectSection : std::uint8_t { Schema, State, Results, Layouts, History };
enum class CapabilitySection : std::uint8_t { Summary, Analyses, Limits, Errors };

struct SessionsArgs {
  std::optional<std::string> session_id;
  bool operator==(const SessionsArgs&) const = default;
};

struct CapabilitiesArgs {
  std::optional<std::string> session_id;
  std::optional<CapabilitySection> section;
  std::optional<std::string> analysis;
  bool operator==(const CapabilitiesArgs&) const = default;
};

struct InspectArgs {
  std::string session_id;
  std::vector<InspectSection> sections;  // empty: state only
  // No offset and an explicit 0 stay distinct here and compare unequal, though the service reads
  // both as 0.
  std::optional<std::uint32_t> offset;
  std::optional<std::uint32_t> limit;
  bool operator==(const InspectArgs&) const = default;
};

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::InspectSection> {
  using S = control_api::InspectSection;
  static constexpr auto choice = json::choices<S>(
      "InspectSection", {json::alt("schema", S::Schema), json::alt("state", S::State),
                         json::alt("results", S::Results), json::alt("layouts", S::Layouts),
                         json::alt("history", S::History)});
};
template <>
struct Describe<control_api::CapabilitySection> {
  using S = control_api::CapabilitySection;
  static constexpr auto choice = json::choices<S>(
      "CapabilitySection", {json::alt("summary", S::Summary), json::alt("analyses", S::Analyses),
                            json::alt("limits", S::Limits), json::alt("errors", S::Errors)});
};

template <>
struct Describe<control_api::SessionsArgs> {
  using T = control_api::SessionsArgs;
  static constexpr auto record =
      json::record<T>("SessionsArgs", json::field("session_id", &T::session_id).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::CapabilitiesArgs> {
  using T = control_api::CapabilitiesArgs;
  static constexpr auto record =
      json::record<T>("CapabilitiesArgs", json::field("session_id", &T::session_id).array_or_default(),
                      json::field("section", &T::section).array_or_default(),
                      json::field("analysis", &T::analysis).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::InspectArgs> {
  using T = control_api::InspectArgs;
  // session_id is the one field with no fallback. sections is a plain vector, which cannot hold
  // absence, so it takes or_default to become an empty list when left out; an empty optional
  // already says that for offset and limit.
  static constexpr auto record =
      json::record<T>("InspectArgs", json::field("session_id", &T::session_id),
                      json::field("sections", &T::sections).or_default().array_or_default(),
                      json::field("offset", &T::offset).array_or_default(),
                      json::field("limit", &T::limit).array_or_default())
          .deny_unknown_fields();
};

}  // namespace orbel::json
