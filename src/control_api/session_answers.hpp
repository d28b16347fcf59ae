/*
 * Pairs each answer struct with a json::Describe specialisation that gives its written keys, the
 * member behind each key and the rule, if it has one, for leaving the key out. The structs hold no
 * logic beyond member-wise equality; writers and schemas work from the descriptors in the second
 * half. SessionsData, CapabilitiesData and InspectData are the outermost records, and the others
 * nest inside them. A new member therefore needs two edits, one in the struct and one in its
 * descriptor: without the second it still takes part in comparisons but is not written.
 */
#pragma once
// What the orientation tools answer: the reachable sessions, the host's
// capabilities and the inspection of one session (schema, live view, stored
// results, layouts, history).
//
// Every record here is plain data filled by the control service. Its writer
// is `json::to_value` (keys in ascending byte order, as every tool answer
// travels); optional members are null when absent unless their description
// leaves them out, non-finite floats are null, 32-bit floats are widened to
// 64 bits first (0.1f is written 0.10000000149011612).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control_api/query_args.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

namespace detail {
// For `skip_when`: lists that the written form leaves out when they are empty.
template <class List>
constexpr bool empty_list(const List& list) {
  // The descriptors below pass this function's address to skip_when and spell out the full list
  // type. Changing the element type of such a member means changing that template argument too.
  return list.empty();
}
}  // namespace detail

// ---- sessions -------------------------------------------------------------------

struct SessionInfo {
  std::string session_id;
  std::string host;  // "desktop" or "headless"
  std::string instance_id;
  std::string dataset_name;
  std::string dataset_fingerprint;
  // The initialisers on the numbers and flags matter: without them a partly filled record would
  // hold indeterminate values, which both the comparison and the writer would read.
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  bool directed = false;
  // Revisions are written as JSON integers, not texts. A client that parses numbers into doubles
  // keeps them exact only up to 2^53.
  std::uint64_t view_revision = 0;
  std::uint64_t catalog_revision = 0;
  std::string readiness;  // "ready", "loading", or a word of the host's
  std::string access;     // "inspect", "assist" or "export"
  bool writer = false;    // holds the bundle's writer lock
  bool operator==(const SessionInfo&) const = default;
};

// The two lists behave differently when empty: sessions is still written as [], while unavailable
// loses its key. With both empty the answer is {"sessions":[]}.
struct SessionsData {
  std::vector<SessionInfo> sessions;
  std::vector<std::string> unavailable;  // hosts found but not usable; left out when empty
  bool operator==(const SessionsData&) const = default;
};

// ---- capabilities ---------------------------------------------------------------

struct PreviewFeatures {
  std::uint32_t max_longest_side_px = 0;
  std::uint64_t max_inline_png_bytes = 0;
  std::vector<std::string> includes;
  std::vector<std::string> omits;
  bool operator==(const PreviewFeatures&) const = default;
};

// No field of this record has a skip rule, so an empty list is written as [] and an unset flag as
// false. A client can rely on each key being there, unlike the lists of CapabilitiesData that
// vanish when empty.
struct Features {
  std::vector<std::string> scope_sources;
  std::vector<std::string> query_variants;
  std::vector<std::string> view_patch_fields;
  std::vector<std::string> frame_targets;
  std::vector<std::string> palettes;
  std::vector<std::string> scales;
  PreviewFeatures preview;
  bool undo = false;
  bool layouts_runnable = false;
  bool compositions = false;
  bool exports = false;
  bool scripts = false;
  bool operator==(const Features&) const = default;
};

// Zero is only the initial value and is written as a plain 0. Nothing marks a limit as unset, so
// the code that fills this record has to assign each one. The member widths show in the schema:
// 32-bit members get format uint32 and 64-bit ones uint64, so widening a member changes the
// published schema.
struct Limits {
  std::uint32_t default_rows = 0;
  std::uint32_t max_rows = 0;
  std::uint64_t max_text_bytes = 0;
  std::uint32_t max_cell_chars = 0;
  std::uint64_t max_wait_ms = 0;
  std::uint32_t max_node_list = 0;
  std::uint64_t max_request_bytes = 0;
  std::uint32_t receipt_retention_hours = 0;
  std::uint32_t preview_retention_hours = 0;
  std::uint32_t heavy_jobs_concurrent = 0;
  bool operator==(const Limits&) const = default;
};

// The struct does not tie its members together: whoever fills it keeps kind, choices,
// default_value and the range consistent with each other.
struct ParameterDescriptor {
  std::string name;
  std::string kind;                  // "int", "float", "bool", "text", "choice" or "nodes"
  std::vector<std::string> choices;  // left out when empty
  // The word default is reserved in C++, so the member cannot carry its written name. As a
  // json::Value it can hold whatever JSON type the parameter's kind calls for.
  json::Value default_value;         // written as "default", null included
  std::string help;
  // Each bound is independent of the other. A parameter with a lower bound of 1 and no upper bound
  // is written with a min key and without a max key, not with a null max.
  std::optional<double> min;  // left out when absent
  std::optional<double> max;  // left out when absent
  bool operator==(const ParameterDescriptor&) const = default;
};

struct AnalysisDescriptor {
  std::string id;
  std::string label;
  std::string summary;
  std::vector<ParameterDescriptor> parameters;
  std::vector<std::string> outputs;
  std::string determinism;  // "deterministic", or how it is not
  bool cancellable = false;
  std::string cost;  // "cheap", "moderate" or "heavy"
  std::string scope_semantics;
  // The underscore is needed because requires is a keyword from C++20 on; the descriptor maps the
  // member back to the plain word.
  std::vector<std::string> requires_;  // written as "requires"; left out when empty
  bool operator==(const AnalysisDescriptor&) const = default;
};

// When analyses or error_codes is empty its key disappears, so a client sees no difference between
// an empty list and one that was not supplied. An empty tools list, by contrast, is written as [].
struct CapabilitiesData {
  std::string api_version;
  std::string build_version;
  std::vector<std::string> tools;
  Features features;
  Limits limits;
  std::vector<AnalysisDescriptor> analyses;  // left out when empty
  std::vector<std::string> error_codes;      // left out when empty
  bool host_connected = false;
  bool operator==(const CapabilitiesData&) const = default;
};

// ---- inspection: schema ------------------------------------------------------------

struct FieldInfo {
  std::string name;
  std::string type;
  bool nullable = false;
  bool numeric = false;
  bool operator==(const FieldInfo&) const = default;
};

// First and last edge time as RFC 3339 texts, and what the times mean.
struct TimeInfo {
  // There is no way to leave out just one of these texts. A dataset without edge times is
  // expressed one level up, by an absent EdgeRolesInfo::time.
  std::string first;
  std::string last;
  std::string semantics;
  bool operator==(const TimeInfo&) const = default;
};

// An absent role is written as null, not dropped, so a record with no roles gives
// {"edge_types":null,"time":null,"weight":null}. For edge_types, null and [] are different
// answers, and the filling code has to pick the right one.
struct EdgeRolesInfo {
  std::optional<std::vector<std::string>> edge_types;
  std::optional<std::string> weight;
  std::optional<TimeInfo> time;
  bool operator==(const EdgeRolesInfo&) const = default;
};

struct SchemaInfo {
  std::string dataset_name;
  std::string dataset_id;
  bool directed = false;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::string node_id_type;  // "utf8", "int64", ...
  // Absence shows in two ways in this record: label_field stays as a null key, while an empty
  // withheld_fields removes its key.
  std::optional<std::string> label_field;
  std::vector<FieldInfo> node_fields;
  std::vector<FieldInfo> edge_fields;
  EdgeRolesInfo edge_roles;
  std::vector<std::string> withheld_fields;  // hidden by the profile; left out when empty
  bool operator==(const SchemaInfo&) const = default;
};

// ---- inspection: the live view ---------------------------------------------------

struct LayoutRef {
  std::string layout_id;
  std::string slot;
  std::string algorithm;
  bool operator==(const LayoutRef&) const = default;
};

struct CameraState {
  // The empty braces on the arrays are needed: a std::array of numbers without an initialiser
  // would start with indeterminate elements. A fresh CameraState is thus centred on (0, 0) with a
  // zoom of 1 and a canvas of 0 by 0.
  std::array<double, 2> center{};   // layout coordinates at the canvas centre
  double zoom = 1.0;                // pixels per layout unit
  double zoom_vs_fit = 1.0;         // 1: the whole layout fits
  // Must be kept in step with center, zoom and canvas_px by the code that fills the record, as
  // nothing here derives it. Going by the units noted on the members, an 800 by 600 canvas at zoom
  // 2 centred on (0, 0) shows 400 by 300 layout units, which is [-200, -150, 200, 150].
  std::array<double, 4> visible{};  // [x0, y0, x1, y1] in layout space
  std::array<float, 2> canvas_px{};
  bool operator==(const CameraState&) const = default;
};

struct MappingState {
  std::string source;               // script form: "none", "in-degree", "analysis:<result>/<column>", a property
  // Its key is dropped rather than set to null, so a mapping without a column can be as short as
  // {"source":"none"}.
  std::optional<ColumnRef> column;  // left out when absent
  bool operator==(const MappingState&) const = default;
};

struct StyleState {
  MappingState color;
  MappingState size;
  std::string node_color;
  std::string palette;
  std::string color_scale;
  std::string size_scale;
  // Holds both ends or neither: the optional wraps the whole pair, so an absent domain is one null
  // and not a list with a null inside.
  std::optional<std::array<double, 2>> color_domain;
  std::array<float, 2> size_px{};
  float node_px = 0;
  bool labels = false;
  std::optional<std::string> label_field;
  bool edges_shown = false;
  float edge_px = 0;
  float edge_alpha = 0;
  std::optional<std::string> edge_color;
  std::vector<std::string> marks;
  std::vector<std::string> legend;  // what each encoding means, as shown
  bool operator==(const StyleState&) const = default;
};

struct DisplayState {
  std::vector<FilterPredicate> filters;
  bool unapplied_edits = false;
  // Both texts are present or the whole window is null. A window open on one side has no form of
  // its own here, unlike edge_choice::Selector, whose two ends are separate optionals.
  std::optional<std::array<std::string, 2>> time_window;  // [from, to]
  // Null and [] are written differently, so an absent list must not be replaced by an empty one
  // when this is filled.
  std::optional<std::vector<std::string>> edge_types;
  // Optional so that "no count given" (null) stays distinct from a real count of 0. The other
  // count and node_set work the same way.
  std::optional<std::uint64_t> shown_nodes;
  std::optional<std::uint64_t> shown_edges;
  std::optional<std::uint64_t> node_set;
  std::optional<std::string> search;
  bool operator==(const DisplayState&) const = default;
};

namespace selection_state {
// Node, Edge and Group are the alternatives of SelectionState. The union's tag sits in the same
// object as the alternative's own keys, as in {"id":"a","kind":"node","label":null}, so no
// alternative may have a field called "kind".
struct Node {
  std::string id;
  std::optional<std::string> label;
  bool operator==(const Node&) const = default;
};
struct Edge {
  std::string row;
  std::string source;
  std::string target;
  bool operator==(const Edge&) const = default;
};
struct Group {
  std::uint32_t cell = 0;
  bool operator==(const Group&) const = default;
};
}  // namespace selection_state
using SelectionState = std::variant<selection_state::Node, selection_state::Edge, selection_state::Group>;

struct FocusState {
  std::string title;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  bool truncated = false;
  bool operator==(const FocusState&) const = default;
};

// Several facts, not one: `window_presented` holds once the window has shown
// this revision, never while it is minimised or hidden.
struct Readiness {
  bool state_committed = false;
  bool scene_ready = false;
  bool mapping_ready = false;
  bool mask_ready = false;
  bool packet_ready = false;
  bool preview_ready = false;
  bool window_presented = false;
  bool operator==(const Readiness&) const = default;
};

struct ViewState {
  std::uint64_t view_revision = 0;
  // This and the other optionals of the record keep their keys and are written as null when
  // absent, so a client can tell "no layout" from a key it does not know. Only undescribed can
  // disappear.
  std::optional<LayoutRef> layout;
  std::optional<CameraState> camera;
  StyleState style;
  DisplayState display;
  // The optional carries the "nothing selected" case. A bare SelectionState could not: a
  // default-constructed variant holds its first alternative, which would read as a Node with an
  // empty id.
  std::optional<SelectionState> selection;
  std::optional<FocusState> focus;
  Readiness readiness;
  std::vector<std::string> undescribed;  // open but not described here; left out when empty
  bool operator==(const ViewState&) const = default;
};

// ---- inspection: results, layouts, history ------------------------------------------

struct ResultColumnInfo {
  std::string name;
  std::string entity;  // "node", "edge" or "other"
  std::string kind;    // "numeric", "categorical", "partition" or "mask"
  std::string description;
  bool operator==(const ResultColumnInfo&) const = default;
};

struct ResultInfo {
  std::string result_id;  // immutable
  std::string name;
  std::string analysis;
  std::string scope;
  std::string edges;
  std::string status;  // result_info_status: "completed", "not_converged" or "partial"
  std::optional<std::string> status_detail;
  std::vector<ResultColumnInfo> columns;
  // Free-form JSON, as is stats: the schema puts no type on either, so a change in their contents
  // does not show up in the published schema.
  json::Value parameters;
  double wall_seconds = 0;
  json::Value stats;
  // Doubles compare by the usual floating-point rules, so a record whose wall_seconds is NaN is
  // not equal even to its own copy. The same holds for the other records here with floating-point
  // members.
  bool operator==(const ResultInfo&) const = default;
};

// One slice of a longer list. The struct does not derive truncated from total, offset and the
// number of items; the code that cuts the slice sets all of them together.
template <class T>
struct Page {
  std::vector<T> items;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  bool truncated = false;
  bool operator==(const Page&) const = default;
};

struct LayoutInfo {
  std::string layout_id;
  std::string slot;
  std::string algorithm;
  bool active = false;
  bool shown = false;
  std::optional<std::uint64_t> seed;
  double wall_seconds = 0;
  bool operator==(const LayoutInfo&) const = default;
};

struct HistoryEntry {
  double seconds = 0;
  std::string command;
  std::optional<std::string> actor;  // "agent:<transaction_id>" for agent edits; left out when absent
  bool operator==(const HistoryEntry&) const = default;
};

// One member per section asked for; every absent section is left out, so an
// inspection without sections is {}.
struct InspectData {
  // An absent section and an empty one differ: an absent layouts has no key, while a layouts
  // holding an empty list is written as []. Code that fills this must therefore engage the
  // optional even when the section turns out to have no entries.
  std::optional<SchemaInfo> schema;
  std::optional<ViewState> state;
  // The only section wrapped in a Page. The layouts and history lists carry no total or offset, so
  // they cannot say that entries were cut.
  std::optional<Page<ResultInfo>> results;
  std::optional<std::vector<LayoutInfo>> layouts;
  std::optional<std::vector<HistoryEntry>> history;
  bool operator==(const InspectData&) const = default;
};

}  // namespace orbel::control_api

namespace orbel::json {

// Specialisations must be declared in the json namespace and before the first use that would
// instantiate the general template, which is why they sit in the same header as the structs.
template <>
struct Describe<control_api::SessionInfo> {
  using T = control_api::SessionInfo;
  // Each key is tied to its member only by the pointer beside it. Swapping two members of the same
  // type, such as host and instance_id, still compiles and silently exchanges their values. The
  // order of the fields sets the order of the schema's required list, not that of the written
  // keys.
  static constexpr auto record = json::record<T>(
      "SessionInfo", json::field("session_id", &T::session_id), json::field("host", &T::host),
      json::field("instance_id", &T::instance_id), json::field("dataset_name", &T::dataset_name),
      json::field("dataset_fingerprint", &T::dataset_fingerprint), json::field("nodes", &T::nodes),
      json::field("edges", &T::edges), json::field("directed", &T::directed),
      json::field("view_revision", &T::view_revision), json::field("catalog_revision", &T::catalog_revision),
      json::field("readiness", &T::readiness), json::field("access", &T::access), json::field("writer", &T::writer));
};

template <>
struct Describe<control_api::SessionsData> {
  using T = control_api::SessionsData;
  // The two calls belong together: skip_when drops the empty list on writing, and or_default lets
  // a reader meet the missing key and restore an empty list. Because a skip rule is set, the
  // schema builder leaves the key out of required and gives it no default either.
  static constexpr auto record = json::record<T>(
      "SessionsData", json::field("sessions", &T::sessions),
      json::field("unavailable", &T::unavailable).or_default().skip_when(&control_api::detail::empty_list<std::vector<std::string>>));
};

template <>
struct Describe<control_api::PreviewFeatures> {
  using T = control_api::PreviewFeatures;
  static constexpr auto record = json::record<T>(
      "PreviewFeatures", json::field("max_longest_side_px", &T::max_longest_side_px),
      json::field("max_inline_png_bytes", &T::max_inline_png_bytes), json::field("includes", &T::includes),
      json::field("omits", &T::omits));
};

template <>
struct Describe<control_api::Features> {
  using T = control_api::Features;
  static constexpr auto record = json::record<T>(
      "Features", json::field("scope_sources", &T::scope_sources), json::field("query_variants", &T::query_variants),
      json::field("view_patch_fields", &T::view_patch_fields), json::field("frame_targets", &T::frame_targets),
      json::field("palettes", &T::palettes), json::field("scales", &T::scales), json::field("preview", &T::preview),
      json::field("undo", &T::undo), json::field("layouts_runnable", &T::layouts_runnable),
      json::field("compositions", &T::compositions), json::field("exports", &T::exports),
      json::field("scripts", &T::scripts));
};

template <>
struct Describe<control_api::Limits> {
  using T = control_api::Limits;
  static constexpr auto record = json::record<T>(
      "Limits", json::field("default_rows", &T::default_rows), json::field("max_rows", &T::max_rows),
      json::field("max_text_bytes", &T::max_text_bytes), json::field("max_cell_chars", &T::max_cell_chars),
      json::field("max_wait_ms", &T::max_wait_ms), json::field("max_node_list", &T::max_node_list),
      json::field("max_request_bytes", &T::max_request_bytes),
      json::field("receipt_retention_hours", &T::receipt_retention_hours),
      json::field("preview_retention_hours", &T::preview_retention_hours),
      json::field("heavy_jobs_concurrent", &T::heavy_jobs_concurrent));
};

template <>
struct Describe<control_api::ParameterDescriptor> {
  using T = control_api::ParameterDescriptor;
  // The "default" field accepts any JSON value, so its schema starts as true and becomes an object
  // only when a description is added. For min and max the schema still allows null, since their
  // type is optional, although the writer drops the key.
  static constexpr auto record = json::record<T>(
      "ParameterDescriptor", json::field("name", &T::name), json::field("kind", &T::kind),
      json::field("choices", &T::choices).or_default().skip_when(&control_api::detail::empty_list<std::vector<std::string>>),
      json::field("default", &T::default_value), json::field("help", &T::help),
      json::field("min", &T::min).skip_when_absent(), json::field("max", &T::max).skip_when_absent());
};

template <>
struct Describe<control_api::AnalysisDescriptor> {
  using T = control_api::AnalysisDescriptor;
  static constexpr auto record = json::record<T>(
      "AnalysisDescriptor", json::field("id", &T::id), json::field("label", &T::label),
      json::field("summary", &T::summary), json::field("parameters", &T::parameters),
      json::field("outputs", &T::outputs), json::field("determinism", &T::determinism),
      json::field("cancellable", &T::cancellable), json::field("cost", &T::cost),
      json::field("scope_semantics", &T::scope_semantics),
      json::field("requires", &T::requires_).or_default().skip_when(&control_api::detail::empty_list<std::vector<std::string>>));
};

template <>
struct Describe<control_api::CapabilitiesData> {
  using T = control_api::CapabilitiesData;
  // The skip rule for analyses names a vector of AnalysisDescriptor where the one for error_codes
  // names a vector of strings, because the function's parameter type has to match the member.
  static constexpr auto record = json::record<T>(
      "CapabilitiesData", json::field("api_version", &T::api_version),
      json::field("build_version", &T::build_version), json::field("tools", &T::tools),
      json::field("features", &T::features), json::field("limits", &T::limits),
      json::field("analyses", &T::analyses)
          .or_default()
          .skip_when(&control_api::detail::empty_list<std::vector<control_api::AnalysisDescriptor>>),
      json::field("error_codes", &T::error_codes).or_default().skip_when(&control_api::detail::empty_list<std::vector<std::string>>),
      json::field("host_connected", &T::host_connected));
};

template <>
struct Describe<control_api::FieldInfo> {
  using T = control_api::FieldInfo;
  static constexpr auto record =
      json::record<T>("FieldInfo", json::field("name", &T::name), json::field("type", &T::type),
                      json::field("nullable", &T::nullable), json::field("numeric", &T::numeric));
};

template <>
struct Describe<control_api::TimeInfo> {
  using T = control_api::TimeInfo;
  static constexpr auto record = json::record<T>("TimeInfo", json::field("first", &T::first),
                                                 json::field("last", &T::last), json::field("semantics", &T::semantics));
};

template <>
struct Describe<control_api::EdgeRolesInfo> {
  using T = control_api::EdgeRolesInfo;
  // Without a skip rule these optionals are written as null when absent. They are still not
  // required in the schema, as the builder treats a member of optional type as optional whatever
  // its writer does.
  static constexpr auto record = json::record<T>("EdgeRolesInfo", json::field("edge_types", &T::edge_types),
                                                 json::field("weight", &T::weight), json::field("time", &T::time));
};

template <>
struct Describe<control_api::SchemaInfo> {
  using T = control_api::SchemaInfo;
  static constexpr auto record = json::record<T>(
      "SchemaInfo", json::field("dataset_name", &T::dataset_name), json::field("dataset_id", &T::dataset_id),
      json::field("directed", &T::directed), json::field("nodes", &T::nodes), json::field("edges", &T::edges),
      json::field("node_id_type", &T::node_id_type), json::field("label_field", &T::label_field),
      json::field("node_fields", &T::node_fields), json::field("edge_fields", &T::edge_fields),
      json::field("edge_roles", &T::edge_roles),
      json::field("withheld_fields", &T::withheld_fields)
          .or_default()
          .skip_when(&control_api::detail::empty_list<std::vector<std::string>>));
};

template <>
struct Describe<control_api::LayoutRef> {
  using T = control_api::LayoutRef;
  static constexpr auto record = json::record<T>("LayoutRef", json::field("layout_id", &T::layout_id),
                                                 json::field("slot", &T::slot), json::field("algorithm", &T::algorithm));
};

template <>
struct Describe<control_api::CameraState> {
  using T = control_api::CameraState;
  // Fixed arrays get equal minItems and maxItems in the schema: 2 for center and canvas_px, 4 for
  // visible. Changing an array's length in the struct therefore changes the published contract.
  static constexpr auto record =
      json::record<T>("CameraState", json::field("center", &T::center), json::field("zoom", &T::zoom),
                      json::field("zoom_vs_fit", &T::zoom_vs_fit), json::field("visible", &T::visible),
                      json::field("canvas_px", &T::canvas_px));
};

template <>
struct Describe<control_api::MappingState> {
  using T = control_api::MappingState;
  static constexpr auto record = json::record<T>("MappingState", json::field("source", &T::source),
                                                 json::field("column", &T::column).skip_when_absent());
};

template <>
struct Describe<control_api::StyleState> {
  using T = control_api::StyleState;
  // The color and size fields share one type, so the schema holds a single MappingState
  // definition: the first use builds it, the second finds the name already in place, and both
  // properties are references to it. Each property can still have its own description next to the
  // reference.
  static constexpr auto record = json::record<T>(
      "StyleState", json::field("color", &T::color), json::field("size", &T::size),
      json::field("node_color", &T::node_color), json::field("palette", &T::palette),
      json::field("color_scale", &T::color_scale), json::field("size_scale", &T::size_scale),
      json::field("color_domain", &T::color_domain), json::field("size_px", &T::size_px),
      json::field("node_px", &T::node_px), json::field("labels", &T::labels),
      json::field("label_field", &T::label_field), json::field("edges_shown", &T::edges_shown),
      json::field("edge_px", &T::edge_px), json::field("edge_alpha", &T::edge_alpha),
      json::field("edge_color", &T::edge_color), json::field("marks", &T::marks), json::field("legend", &T::legend));
};

template <>
struct Describe<control_api::DisplayState> {
  using T = control_api::DisplayState;
  static constexpr auto record = json::record<T>(
      "DisplayState", json::field("filters", &T::filters), json::field("unapplied_edits", &T::unapplied_edits),
      json::field("time_window", &T::time_window), json::field("edge_types", &T::edge_types),
      json::field("shown_nodes", &T::shown_nodes), json::field("shown_edges", &T::shown_edges),
      json::field("node_set", &T::node_set), json::field("search", &T::search));
};

template <>
struct Describe<control_api::selection_state::Node> {
  using T = control_api::selection_state::Node;
  // In the union's schema this record is written inline, not as a definition of its own, and its
  // descriptions are looked up under "SelectionState:node" instead of "Node". The element count in
  // the expecting text is typed by hand, here 2 for id and label, and has to follow any change to
  // the fields.
  static constexpr auto record =
      json::record<T>("Node", json::field("id", &T::id), json::field("label", &T::label))
          .expecting("struct variant SelectionState::Node", "struct variant SelectionState::Node with 2 elements");
};
template <>
struct Describe<control_api::selection_state::Edge> {
  using T = control_api::selection_state::Edge;
  static constexpr auto record =
      json::record<T>("Edge", json::field("row", &T::row), json::field("source", &T::source),
                      json::field("target", &T::target))
          .expecting("struct variant SelectionState::Edge", "struct variant SelectionState::Edge with 3 elements");
};
template <>
struct Describe<control_api::selection_state::Group> {
  using T = control_api::selection_state::Group;
  static constexpr auto record =
      json::record<T>("Group", json::field("cell", &T::cell))
          .expecting("struct variant SelectionState::Group", "struct variant SelectionState::Group with 1 element");
};
template <>
struct Describe<control_api::SelectionState> {
  // Tags are matched to alternatives by position: "node" is index 0 of the variant, "edge" 1 and
  // "group" 2. Reordering the variant without reordering this list would put the wrong tag on a
  // selection, and the compiler would not notice.
  static constexpr auto tagged =
      json::tagged<control_api::SelectionState>("SelectionState", "kind", {"node", "edge", "group"});
};

template <>
struct Describe<control_api::FocusState> {
  using T = control_api::FocusState;
  static constexpr auto record =
      json::record<T>("FocusState", json::field("title", &T::title), json::field("nodes", &T::nodes),
                      json::field("edges", &T::edges), json::field("truncated", &T::truncated));
};

template <>
struct Describe<control_api::Readiness> {
  using T = control_api::Readiness;
  // Each flag is written even when false, so a stage that is not ready cannot be mistaken for one
  // that was not reported.
  static constexpr auto record = json::record<T>(
      "Readiness", json::field("state_committed", &T::state_committed), json::field("scene_ready", &T::scene_ready),
      json::field("mapping_ready", &T::mapping_ready), json::field("mask_ready", &T::mask_ready),
      json::field("packet_ready", &T::packet_ready), json::field("preview_ready", &T::preview_ready),
      json::field("window_presented", &T::window_presented));
};

template <>
struct Describe<control_api::ViewState> {
  using T = control_api::ViewState;
  static constexpr auto record = json::record<T>(
      "ViewState", json::field("view_revision", &T::view_revision), json::field("layout", &T::layout),
      json::field("camera", &T::camera), json::field("style", &T::style), json::field("display", &T::display),
      json::field("selection", &T::selection), json::field("focus", &T::focus),
      json::field("readiness", &T::readiness),
      json::field("undescribed", &T::undescribed).or_default().skip_when(&control_api::detail::empty_list<std::vector<std::string>>));
};

template <>
struct Describe<control_api::ResultColumnInfo> {
  using T = control_api::ResultColumnInfo;
  static constexpr auto record =
      json::record<T>("ResultColumnInfo", json::field("name", &T::name), json::field("entity", &T::entity),
                      json::field("kind", &T::kind), json::field("description", &T::description));
};

template <>
struct Describe<control_api::ResultInfo> {
  using T = control_api::ResultInfo;
  static constexpr auto record = json::record<T>(
      "ResultInfo", json::field("result_id", &T::result_id), json::field("name", &T::name),
      json::field("analysis", &T::analysis), json::field("scope", &T::scope), json::field("edges", &T::edges),
      json::field("status", &T::status), json::field("status_detail", &T::status_detail),
      json::field("columns", &T::columns), json::field("parameters", &T::parameters),
      json::field("wall_seconds", &T::wall_seconds), json::field("stats", &T::stats));
};

template <class Item>
struct Describe<control_api::Page<Item>> {
  using T = control_api::Page<Item>;
  // The name is the same for each Item, yet each Page<Item> is a separate type to the schema
  // builder. If two of them appear in one document, the first becomes "Page" and the second
  // "Page2", so the numbering depends on which is met first.
  static constexpr auto record =
      json::record<T>("Page", json::field("items", &T::items), json::field("total", &T::total),
                      json::field("offset", &T::offset), json::field("truncated", &T::truncated));
};

template <>
struct Describe<control_api::LayoutInfo> {
  using T = control_api::LayoutInfo;
  // An absent seed is written as null with its key kept, unlike the actor of a HistoryEntry, which
  // is dropped.
  static constexpr auto record = json::record<T>(
      "LayoutInfo", json::field("layout_id", &T::layout_id), json::field("slot", &T::slot),
      json::field("algorithm", &T::algorithm), json::field("active", &T::active), json::field("shown", &T::shown),
      json::field("seed", &T::seed), json::field("wall_seconds", &T::wall_seconds));
};

template <>
struct Describe<control_api::HistoryEntry> {
  using T = control_api::HistoryEntry;
  static constexpr auto record =
      json::record<T>("HistoryEntry", json::field("seconds", &T::seconds), json::field("command", &T::command),
                      json::field("actor", &T::actor).skip_when_absent());
};

template <>
struct Describe<control_api::InspectData> {
  using T = control_api::InspectData;
  // With a skip rule on each section, none of them enters the schema's required list, so {} is a
  // valid answer. A new section needs the same rule; otherwise it would appear as null in
  // inspections that never asked for it.
  static constexpr auto record = json::record<T>(
      "InspectData", json::field("schema", &T::schema).skip_when_absent(),
      json::field("state", &T::state).skip_when_absent(), json::field("results", &T::results).skip_when_absent(),
      json::field("layouts", &T::layouts).skip_when_absent(), json::field("history", &T::history).skip_when_absent());
};

}  // namespace orbel::json
