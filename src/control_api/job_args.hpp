/*
 * Plain value structs hold the decoded arguments, and the json::Describe specializations below
 * them bind each JSON key to a struct member. The records accept no unknown keys, so what a caller
 * sent either lands in a member or is refused. Optional members keep "not given" apart from a
 * given value, and what an omission means is left to the code that runs the tool. Nested types are
 * described ahead of the records that hold them, because a specialization has to be declared
 * before its first use.
 */
#pragma once
// The arguments of the background-work tools: analysis runs, job reports and
// cancellation, and artifact reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace orbel::control_api {

struct RunLimits {
  // A fraction is allowed, so half a second is 0.5. No value means that no time limit was given,
  // which differs from 0.
  std::optional<double> wall_seconds;
  // A decimal byte count as text; JSON numbers are refused so that counts
  // above 2^53 survive every client.
  std::optional<std::string> memory_bytes;
  bool operator==(const RunLimits&) const = default;
};

struct AnalysisRunArgs {
  std::string session_id;
  // Required here and in JobCancelArgs, but not a member of the two argument types that only read.
  std::string operation_id;
  std::string analysis;
  std::string scope_id;
  // The analysis's parameters by name, kept as given (integers stay
  // integers), in ascending byte order of the names.
  json::Object parameters;
  std::optional<std::string> result_name;
  // An absent `limits` and a RunLimits with both members empty set no limit either way, yet they
  // compare unequal under ==.
  std::optional<RunLimits> limits;
  bool operator==(const AnalysisRunArgs&) const = default;
};

struct JobsArgs {
  std::string session_id;
  std::vector<std::string> job_ids;  // empty: every job of the session
  // Unsigned milliseconds. An omitted wait stays distinguishable from an explicit 0.
  std::optional<std::uint64_t> wait_ms;
  bool operator==(const JobsArgs&) const = default;
};

struct JobCancelArgs {
  std::string session_id;
  std::string job_id;
  std::string operation_id;
  bool operator==(const JobCancelArgs&) const = default;
};

enum class ArtifactRepresentation : std::uint8_t { Metadata, Image };

struct ArtifactReadArgs {
  std::string session_id;
  std::string artifact_id;
  std::optional<ArtifactRepresentation> representation;  // none reads as metadata
  bool operator==(const ArtifactReadArgs&) const = default;
};

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::RunLimits> {
  using T = control_api::RunLimits;
  // Refusing unknown keys matters most here: a misspelt `memory_byte` would otherwise be dropped
  // and the run would start without the limit its caller asked for.
  static constexpr auto record =
      json::record<T>("RunLimits", json::field("wall_seconds", &T::wall_seconds).array_or_default(),
                      json::field("memory_bytes", &T::memory_bytes).array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::AnalysisRunArgs> {
  using T = control_api::AnalysisRunArgs;
  static constexpr auto record =
      json::record<T>("AnalysisRunArgs", json::field("session_id", &T::session_id),
                      json::field("operation_id", &T::operation_id), json::field("analysis", &T::analysis),
                      json::field("scope_id", &T::scope_id),
                      json::field("parameters", &T::parameters).or_default().array_or_default(),
                      json::field("result_name", &T::result_name).array_or_default(),
                      json::field("limits", &T::limits).array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::JobsArgs> {
  using T = control_api::JobsArgs;
  // An omitted `job_ids` decodes to the empty list, so leaving the key out and sending [] both ask
  // for every job of the session.
  static constexpr auto record =
      json::record<T>("JobsArgs", json::field("session_id", &T::session_id),
                      json::field("job_ids", &T::job_ids).or_default().array_or_default(),
                      json::field("wait_ms", &T::wait_ms).array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::JobCancelArgs> {
  using T = control_api::JobCancelArgs;
  static constexpr auto record =
      json::record<T>("JobCancelArgs", json::field("session_id", &T::session_id),
                      json::field("job_id", &T::job_id), json::field("operation_id", &T::operation_id))
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::ArtifactRepresentation> {
  using R = control_api::ArtifactRepresentation;
  // These texts are the JSON form of the enum; a new enumerator needs its own entry here before a
  // caller can name it.
  static constexpr auto choice = json::choices<R>(
      "ArtifactRepresentation", {json::alt("metadata", R::Metadata), json::alt("image", R::Image)});
};

template <>
struct Describe<control_api::ArtifactReadArgs> {
  using T = control_api::ArtifactReadArgs;
  static constexpr auto record =
      json::record<T>("ArtifactReadArgs", json::field("session_id", &T::session_id),
                      json::field("artifact_id", &T::artifact_id),
                      json::field("representation", &T::representation).array_or_default())
          .deny_unknown_fields();
};

}  // namespace orbel::json
