#pragma once
// What the working tools answer: scopes, query rows, analysis jobs, view
// edits, previews, saved views and artifacts; the cell of a query row and the
// number rule that fills it; the texts of a stored result's status.
//
// Writers as in session_answers.hpp: `json::to_value` for the answer (keys in
// byte order). Three forms are also written straight to text in declaration
// order: a `Cell` (`json::write` into an open writer, or `json::write_compact`
// of a row), an `ArtifactInfo` (`artifact_info_text`) and the records of
// journal.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/result.hpp"
#include "control_api/error.hpp"
#include "control_api/session_answers.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// ---- scopes ------------------------------------------------------------------------

struct ScopeDefinition {
  std::string source;
  std::string description;  // a human reading of the scope
  std::string dataset_fingerprint;
  std::optional<std::uint64_t> captured_view_revision;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;  // kept by the edge choice with both ends in scope
  std::string edge_selection;
  std::string edge_semantics;
  bool directed = false;
  bool operator==(const ScopeDefinition&) const = default;
};

struct ScopeData {
  std::string scope_id;
  ScopeDefinition definition;
  std::string expires;
  bool operator==(const ScopeData&) const = default;
};

// ---- queries -------------------------------------------------------------------------

// One typed cell, written without a tag: null, a boolean, a number (not
// finite: null) or a text.
using Cell = std::variant<std::monostate, bool, double, std::string>;

// The one number rule of query cells: NaN and infinities are null; a value
// with a fraction is that number; a whole value above 2^53 - 1 in magnitude,
// which a JSON number cannot carry exactly to every reader, is its exact
// decimal text ("9007199254740992", no fraction digits, no exponent); any
// other value is the number. The integer forms use the same bound.
inline constexpr std::uint64_t kMaxExactJsonInteger = (std::uint64_t{1} << 53) - 1;
Cell number_cell(double v);
Cell number_cell(std::int64_t v);
Cell number_cell(std::uint64_t v);

struct NodeCandidate {
  std::string id;
  std::optional<std::string> label;
  bool operator==(const NodeCandidate&) const = default;
};

struct QueryData {
  std::string kind;  // the query variant answered
  std::string scope_id;
  std::vector<std::string> columns;  // names in row order, id and label first
  std::vector<std::string> column_notes;
  std::vector<std::vector<Cell>> rows;
  std::uint64_t total = 0;  // matching rows before paging and truncation
  bool truncated = false;
  std::string semantics;                    // "exact"
  std::optional<std::string> next_cursor;   // left out when absent
  std::vector<NodeCandidate> candidates;    // several label matches; left out when empty
  std::uint64_t nulls = 0;                  // null or missing values met
  bool operator==(const QueryData&) const = default;
};

// ---- jobs ----------------------------------------------------------------------------

enum class JobStateName : std::uint8_t {
  Queued,
  Admitted,
  Running,
  Publishing,  // output written; catalogue registration and receipt pending
  Completed,
  Cancelling,
  Cancelled,
  Failed,
  Interrupted,  // the host stopped while the job was unfinished
};

struct NextCall {
  std::string tool;
  std::vector<std::string> job_ids;
  std::uint64_t wait_ms = 0;
  bool operator==(const NextCall&) const = default;
};

struct JobStarted {
  std::string job_id;
  JobStateName state = JobStateName::Queued;
  std::string kind;
  std::optional<std::string> scope_id;     // left out when absent
  std::optional<std::string> result_name;  // left out when absent
  std::optional<json::Value> parameters;   // resolved, defaults filled in; left out when absent
  NextCall next;
  bool operator==(const JobStarted&) const = default;
};

// `total` is none when unknown; then no fraction can be made from it.
struct JobProgress {
  std::uint64_t processed = 0;
  std::optional<std::uint64_t> total;
  std::string unit;
  bool operator==(const JobProgress&) const = default;
};

struct JobInfo {
  std::string job_id;
  std::string kind;
  std::string label;
  JobStateName state = JobStateName::Queued;
  std::optional<std::string> stage;
  std::optional<JobProgress> progress;
  double elapsed_seconds = 0;
  std::optional<json::Value> result;     // left out when absent
  std::vector<std::string> artifacts;    // left out when empty
  std::optional<ControlError> error;     // left out when absent
  std::vector<std::string> warnings;     // left out when empty
  bool operator==(const JobInfo&) const = default;
};

struct JobsData {
  std::vector<JobInfo> jobs;
  bool waited_without_change = false;
  bool operator==(const JobsData&) const = default;
};

// The state after the request: cancelling, cancelled, or completed when
// completion won the race.
struct JobCancelData {
  std::string job_id;
  JobStateName state = JobStateName::Cancelling;
  bool operator==(const JobCancelData&) const = default;
};

// ---- view edits ----------------------------------------------------------------------

struct FrameReport {
  std::uint64_t target_nodes = 0;
  std::uint64_t unplaced = 0;      // targets without a finite position, left out of the fit
  std::array<double, 4> bounds{};  // fitted layout-space bounds [x0, y0, x1, y1]
  std::string policy;
  bool operator==(const FrameReport&) const = default;
};

struct ViewEditData {
  std::string transaction_id;
  std::uint64_t previous_view_revision = 0;
  std::uint64_t view_revision = 0;
  std::vector<std::string> diff;  // script form of what changed
  Readiness readiness;
  bool undoable = false;
  std::optional<CameraState> camera;  // left out when absent
  std::optional<FrameReport> frame;   // left out when absent
  bool operator==(const ViewEditData&) const = default;
};

// ---- previews, saved views, artifacts ----------------------------------------------

struct ArtifactInfo {
  std::string artifact_id;
  std::string kind;
  std::string media_type;
  std::uint64_t bytes = 0;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::string created;
  std::optional<std::string> expires;
  json::Value provenance;  // what the artifact shows: revision, renderer, camera, style, counts, omissions
  bool operator==(const ArtifactInfo&) const = default;
};

struct PreviewData {
  std::string job_id;
  JobStateName state = JobStateName::Queued;
  std::optional<ArtifactInfo> artifact;  // left out when absent
  bool operator==(const PreviewData&) const = default;
};

struct ViewSaveData {
  std::string name;
  std::uint64_t view_revision = 0;
  std::string path;  // bundle-relative
  std::string fingerprint;
  json::Value dependencies;  // layout and result fingerprints; null when there are none
  std::vector<std::string> replay;  // script lines that rebuild the view from a blank one
  bool operator==(const ViewSaveData&) const = default;
};

struct ArtifactData {
  ArtifactInfo artifact;
  std::optional<std::string> image_base64;  // left out when absent
  bool operator==(const ArtifactData&) const = default;
};

// Straight to compact text in declaration order, absent members as null
// (the form kept inside a stored artifact's record).
std::string artifact_info_text(const ArtifactInfo& info);
// Members matched by name, others skipped; `kind`, `artifact_id`,
// `media_type`, `created`, `bytes` and `provenance` required.
json::Result<ArtifactInfo> read_artifact_info(std::string_view text);

// ---- stored results ----------------------------------------------------------------

// `ResultInfo.status`: "completed", "not_converged" or "partial". (The status
// record itself, tagged by `state`, is `json::to_value` of the
// analysis::ResultStatus.)
std::string_view result_info_status(const analysis::ResultStatus& status);

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Codec<control_api::Cell> {
  using T = control_api::Cell;
  static Result<T> read(Reader& r);
  static Result<T> read(const Value& v, const ValueRoute& route);
  static void write(Writer& w, const T& c);
  static Value build(const T& c);
};

template <>
struct Describe<control_api::ScopeDefinition> {
  using T = control_api::ScopeDefinition;
  static constexpr auto record = json::record<T>(
      "ScopeDefinition", json::field("source", &T::source), json::field("description", &T::description),
      json::field("dataset_fingerprint", &T::dataset_fingerprint),
      json::field("captured_view_revision", &T::captured_view_revision), json::field("nodes", &T::nodes),
      json::field("edges", &T::edges), json::field("edge_selection", &T::edge_selection),
      json::field("edge_semantics", &T::edge_semantics), json::field("directed", &T::directed));
};

template <>
struct Describe<control_api::ScopeData> {
  using T = control_api::ScopeData;
  static constexpr auto record = json::record<T>("ScopeData", json::field("scope_id", &T::scope_id),
                                                 json::field("definition", &T::definition),
                                                 json::field("expires", &T::expires));
};

template <>
struct Describe<control_api::NodeCandidate> {
  using T = control_api::NodeCandidate;
  static constexpr auto record =
      json::record<T>("NodeCandidate", json::field("id", &T::id), json::field("label", &T::label));
};

template <>
struct Describe<control_api::QueryData> {
  using T = control_api::QueryData;
  static constexpr auto record = json::record<T>(
      "QueryData", json::field("kind", &T::kind), json::field("scope_id", &T::scope_id),
      json::field("columns", &T::columns), json::field("column_notes", &T::column_notes),
      json::field("rows", &T::rows), json::field("total", &T::total), json::field("truncated", &T::truncated),
      json::field("semantics", &T::semantics), json::field("next_cursor", &T::next_cursor).skip_when_absent(),
      json::field("candidates", &T::candidates)
          .or_default()
          .skip_when(&control_api::detail::empty_list<std::vector<control_api::NodeCandidate>>),
      json::field("nulls", &T::nulls));
};

template <>
struct Describe<control_api::JobStateName> {
  using S = control_api::JobStateName;
  static constexpr auto choice = json::choices<S>(
      "JobStateName", {json::alt("queued", S::Queued), json::alt("admitted", S::Admitted),
                       json::alt("running", S::Running), json::alt("publishing", S::Publishing),
                       json::alt("completed", S::Completed), json::alt("cancelling", S::Cancelling),
                       json::alt("cancelled", S::Cancelled), json::alt("failed", S::Failed),
                       json::alt("interrupted", S::Interrupted)});
};

template <>
struct Describe<control_api::NextCall> {
  using T = control_api::NextCall;
  static constexpr auto record = json::record<T>("NextCall", json::field("tool", &T::tool),
                                                 json::field("job_ids", &T::job_ids), json::field("wait_ms", &T::wait_ms));
};

template <>
struct Describe<control_api::JobStarted> {
  using T = control_api::JobStarted;
  static constexpr auto record = json::record<T>(
      "JobStarted", json::field("job_id", &T::job_id), json::field("state", &T::state), json::field("kind", &T::kind),
      json::field("scope_id", &T::scope_id).skip_when_absent(),
      json::field("result_name", &T::result_name).skip_when_absent(),
      json::field("parameters", &T::parameters).skip_when_absent(), json::field("next", &T::next));
};

template <>
struct Describe<control_api::JobProgress> {
  using T = control_api::JobProgress;
  static constexpr auto record = json::record<T>("JobProgress", json::field("processed", &T::processed),
                                                 json::field("total", &T::total), json::field("unit", &T::unit));
};

template <>
struct Describe<control_api::JobInfo> {
  using T = control_api::JobInfo;
  static constexpr auto record = json::record<T>(
      "JobInfo", json::field("job_id", &T::job_id), json::field("kind", &T::kind), json::field("label", &T::label),
      json::field("state", &T::state), json::field("stage", &T::stage), json::field("progress", &T::progress),
      json::field("elapsed_seconds", &T::elapsed_seconds), json::field("result", &T::result).skip_when_absent(),
      json::field("artifacts", &T::artifacts)
          .or_default()
          .skip_when(&control_api::detail::empty_list<std::vector<std::string>>),
      json::field("error", &T::error).skip_when_absent(),
      json::field("warnings", &T::warnings)
          .or_default()
          .skip_when(&control_api::detail::empty_list<std::vector<std::string>>));
};

template <>
struct Describe<control_api::JobsData> {
  using T = control_api::JobsData;
  static constexpr auto record = json::record<T>("JobsData", json::field("jobs", &T::jobs),
                                                 json::field("waited_without_change", &T::waited_without_change));
};

template <>
struct Describe<control_api::JobCancelData> {
  using T = control_api::JobCancelData;
  static constexpr auto record =
      json::record<T>("JobCancelData", json::field("job_id", &T::job_id), json::field("state", &T::state));
};

template <>
struct Describe<control_api::FrameReport> {
  using T = control_api::FrameReport;
  static constexpr auto record =
      json::record<T>("FrameReport", json::field("target_nodes", &T::target_nodes),
                      json::field("unplaced", &T::unplaced), json::field("bounds", &T::bounds),
                      json::field("policy", &T::policy));
};

template <>
struct Describe<control_api::ViewEditData> {
  using T = control_api::ViewEditData;
  static constexpr auto record = json::record<T>(
      "ViewEditData", json::field("transaction_id", &T::transaction_id),
      json::field("previous_view_revision", &T::previous_view_revision),
      json::field("view_revision", &T::view_revision), json::field("diff", &T::diff),
      json::field("readiness", &T::readiness), json::field("undoable", &T::undoable),
      json::field("camera", &T::camera).skip_when_absent(), json::field("frame", &T::frame).skip_when_absent());
};

template <>
struct Describe<control_api::ArtifactInfo> {
  using T = control_api::ArtifactInfo;
  static constexpr auto record = json::record<T>(
      "ArtifactInfo", json::field("artifact_id", &T::artifact_id), json::field("kind", &T::kind),
      json::field("media_type", &T::media_type), json::field("bytes", &T::bytes), json::field("width", &T::width),
      json::field("height", &T::height), json::field("created", &T::created), json::field("expires", &T::expires),
      json::field("provenance", &T::provenance));
};

template <>
struct Describe<control_api::PreviewData> {
  using T = control_api::PreviewData;
  static constexpr auto record =
      json::record<T>("PreviewData", json::field("job_id", &T::job_id), json::field("state", &T::state),
                      json::field("artifact", &T::artifact).skip_when_absent());
};

template <>
struct Describe<control_api::ViewSaveData> {
  using T = control_api::ViewSaveData;
  static constexpr auto record = json::record<T>(
      "ViewSaveData", json::field("name", &T::name), json::field("view_revision", &T::view_revision),
      json::field("path", &T::path), json::field("fingerprint", &T::fingerprint),
      json::field("dependencies", &T::dependencies), json::field("replay", &T::replay));
};

template <>
struct Describe<control_api::ArtifactData> {
  using T = control_api::ArtifactData;
  static constexpr auto record =
      json::record<T>("ArtifactData", json::field("artifact", &T::artifact),
                      json::field("image_base64", &T::image_base64).skip_when_absent());
};

}  // namespace orbel::json
