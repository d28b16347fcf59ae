/*
 * Carries view requests from JSON to the code that applies them: plain structs hold the decoded
 * values, and their Describe specializations give the JSON names and say which fields may be
 * missing. An edit is nested: ViewApplyArgs holds a ViewPatch, which holds the style patches and
 * the selection and focus unions, each optional, so silence stays apart from a value at every
 * level. The unions are std::variants picked by a kind tag. The tool table builds its input
 * schemas from the same records, so a new member needs its place in both struct and record.
 */
#pragma once
// The arguments of the view tools: the view patch with its style patches and
// the selection and focus unions, and the frame, preview, save and undo
// records. Ranges, colour texts and names are checked when the edit is
// applied; decoding checks shape only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control_api/query_args.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// A field left out changes nothing; each reset is its own flag.
struct ColorPatch {
  std::optional<ColumnRef> source;
  // An empty source already means no change, so it cannot also mean remove; this flag says that.
  // {} and {"clear": true} are therefore two different requests.
  bool clear = false;
  std::optional<std::string> palette;
  std::optional<std::string> scale;
  // The shape asks for two numbers but not for their order: [10, 2] fits and is left for the
  // applying code to judge.
  std::optional<std::array<double, 2>> domain;  // [min, max]
  bool auto_domain = false;
  std::optional<std::string> node_color;  // "#rrggbb"
  bool operator==(const ColorPatch&) const = default;
};

struct SizePatch {
  std::optional<ColumnRef> source;
  bool clear = false;
  std::optional<std::string> scale;
  std::optional<std::array<float, 2>> range_px;  // [smallest, largest] in points
  bool operator==(const SizePatch&) const = default;
};

struct LabelPatch {
  // Three states: empty leaves the labels as they are, true and false set them. With a plain bool,
  // a patch that only names a field would also ask for labels off.
  std::optional<bool> show;
  std::optional<std::string> field;
  bool clear_field = false;
  bool operator==(const LabelPatch&) const = default;
};

struct EdgePatch {
  std::optional<bool> show;
  std::optional<float> width_px;
  std::optional<float> alpha;
  std::optional<std::string> color;
  bool clear_color = false;
  std::optional<bool> arrows;
  bool operator==(const EdgePatch&) const = default;
};

namespace selection_patch {
// Same name and shape as frame_target::Node, but a separate type. As the first alternative it is
// what a default-built SelectionPatch holds: a Node with an empty id, not Clear.
struct Node {
  std::string id;
  bool operator==(const Node&) const = default;
};
struct Clear {
  bool operator==(const Clear&) const = default;
};
}  // namespace selection_patch
using SelectionPatch = std::variant<selection_patch::Node, selection_patch::Clear>;

namespace focus_patch {
struct Neighborhood {
  std::string id;
  // These initial values serve objects built in C++. The JSON record gives direction and hops no
  // fallback, so a request has to spell them out even when it wants Out.
  Direction direction = Direction::Out;
  std::uint32_t hops = 0;
  bool operator==(const Neighborhood&) const = default;
};
struct Path {
  std::string from;
  std::string to;
  bool operator==(const Path&) const = default;
};
struct Clear {
  bool operator==(const Clear&) const = default;
};
}  // namespace focus_patch
using FocusPatch = std::variant<focus_patch::Neighborhood, focus_patch::Path, focus_patch::Clear>;

// Every member optional; absent and null both leave that part of the view as it is.
struct ViewPatch {
  // An optional holding a patch with nothing set asks for no change, just like an empty optional,
  // yet operator== tells them apart: {"color": {}} does not equal {}.
  std::optional<ColorPatch> color;
  std::optional<SizePatch> size;
  std::optional<LabelPatch> labels;
  std::optional<EdgePatch> edges;
  std::optional<float> node_px;
  // Two layers with two meanings: an empty optional keeps the selection, a held Clear removes it.
  // focus works the same way.
  std::optional<SelectionPatch> selection;
  std::optional<FocusPatch> focus;
  std::optional<std::vector<FilterPredicate>> filters;  // an empty list clears the filters
  std::optional<std::string> layout_id;
  // Compares member by member, so every member type, FilterPredicate included, must be comparable
  // or this operator is deleted. A NaN in a number makes a patch unequal to itself.
  bool operator==(const ViewPatch&) const = default;
};

struct ViewApplyArgs {
  std::string session_id;
  std::string operation_id;
  // The revision the caller based its patch on; by the tool's description, a user edit made since
  // then is answered with STALE_REVISION. The 0 is only a C++ starting value, as the JSON record
  // gives this field no fallback.
  std::uint64_t expected_view_revision = 0;
  std::optional<std::string> label;
  ViewPatch patch;
  bool allow_context_result = false;
  bool operator==(const ViewApplyArgs&) const = default;
};

namespace frame_target {
// First in FrameTarget, so a default-built target means the whole layout.
struct All {
  bool operator==(const All&) const = default;
};
struct Node {
  std::string id;
  bool operator==(const Node&) const = default;
};
// A list of one is not the same value as Node: {"kind": "nodes", "ids": ["a"]} and {"kind":
// "node", "id": "a"} hold different alternatives and compare unequal.
struct Nodes {
  std::vector<std::string> ids;
  bool operator==(const Nodes&) const = default;
};
struct Scope {
  std::string scope_id;
  bool operator==(const Scope&) const = default;
};
}  // namespace frame_target
using FrameTarget = std::variant<frame_target::All, frame_target::Node, frame_target::Nodes, frame_target::Scope>;

struct ViewFrameArgs {
  std::string session_id;
  std::string operation_id;
  std::uint64_t expected_view_revision = 0;
  FrameTarget target;
  std::optional<double> padding_fraction;
  bool operator==(const ViewFrameArgs&) const = default;
};

// The only request here without an operation_id, in line with its read-only row in the tool table.
// view_revision names the exact state to render and does not guard an edit.
struct ViewPreviewArgs {
  std::string session_id;
  std::uint64_t view_revision = 0;
  std::optional<std::uint32_t> max_side_px;
  std::optional<std::uint64_t> wait_ms;
  bool operator==(const ViewPreviewArgs&) const = default;
};

struct ViewSaveArgs {
  std::string session_id;
  std::string operation_id;
  std::uint64_t view_revision = 0;
  std::string name;
  // Empty means no replacement is asked for. By the tool's description, a name already in use is
  // replaced only when this holds its current fingerprint.
  std::optional<std::string> replace_fingerprint;
  bool operator==(const ViewSaveArgs&) const = default;
};

struct ViewUndoArgs {
  std::string session_id;
  std::string operation_id;
  std::string transaction_id;
  // Works together with transaction_id: that names the edit to revert, this must be the revision
  // the edit produced. After a later change to the view, the tool's description promises a
  // conflict and no rollback.
  std::uint64_t expected_view_revision = 0;
  bool operator==(const ViewUndoArgs&) const = default;
};

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::ColorPatch> {
  using T = control_api::ColorPatch;
  // No field is required, so {} is a valid patch. The plain bools carry or_default because they
  // have no empty state; the optional members do.
  static constexpr auto record =
      json::record<T>("ColorPatch", json::field("source", &T::source).array_or_default(),
                      json::field("clear", &T::clear).or_default().array_or_default(),
                      json::field("palette", &T::palette).array_or_default(),
                      json::field("scale", &T::scale).array_or_default(),
                      json::field("domain", &T::domain).array_or_default(),
                      json::field("auto_domain", &T::auto_domain).or_default().array_or_default(),
                      json::field("node_color", &T::node_color).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::SizePatch> {
  using T = control_api::SizePatch;
  static constexpr auto record =
      json::record<T>("SizePatch", json::field("source", &T::source).array_or_default(),
                      json::field("clear", &T::clear).or_default().array_or_default(),
                      json::field("scale", &T::scale).array_or_default(),
                      json::field("range_px", &T::range_px).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::LabelPatch> {
  using T = control_api::LabelPatch;
  static constexpr auto record =
      json::record<T>("LabelPatch", json::field("show", &T::show).array_or_default(),
                      json::field("field", &T::field).array_or_default(),
                      json::field("clear_field", &T::clear_field).or_default().array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::EdgePatch> {
  using T = control_api::EdgePatch;
  static constexpr auto record =
      json::record<T>("EdgePatch", json::field("show", &T::show).array_or_default(),
                      json::field("width_px", &T::width_px).array_or_default(),
                      json::field("alpha", &T::alpha).array_or_default(),
                      json::field("color", &T::color).array_or_default(),
                      json::field("clear_color", &T::clear_color).or_default().array_or_default(),
                      json::field("arrows", &T::arrows).array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::selection_patch::Node> {
  using T = control_api::selection_patch::Node;
  // The expecting texts name the variant too, since frame_target::Node also has the record name
  // Node. The second text states the field count and has to follow it when a field is added.
  static constexpr auto record = json::record<T>("Node", json::field("id", &T::id))
                                     .deny_unknown_fields()
                                     .expecting("struct variant SelectionPatch::Node",
                                                "struct variant SelectionPatch::Node with 1 element");
};
template <>
struct Describe<control_api::SelectionPatch> {
  // The names run in the order of the variant's alternatives: node for Node, clear for Clear.
  // Reorder the two lists together.
  static constexpr auto tagged =
      json::tagged<control_api::SelectionPatch>("SelectionPatch", "kind", {"node", "clear"}).allow_index_tag();
};

template <>
struct Describe<control_api::focus_patch::Neighborhood> {
  using T = control_api::focus_patch::Neighborhood;
  static constexpr auto record =
      json::record<T>("Neighborhood", json::field("id", &T::id), json::field("direction", &T::direction),
                      json::field("hops", &T::hops))
          .deny_unknown_fields()
          .expecting("struct variant FocusPatch::Neighborhood", "struct variant FocusPatch::Neighborhood with 3 elements");
};
template <>
struct Describe<control_api::focus_patch::Path> {
  using T = control_api::focus_patch::Path;
  static constexpr auto record =
      json::record<T>("Path", json::field("from", &T::from), json::field("to", &T::to))
          .deny_unknown_fields()
          .expecting("struct variant FocusPatch::Path", "struct variant FocusPatch::Path with 2 elements");
};
template <>
struct Describe<control_api::FocusPatch> {
  // Position 0 is neighborhood, 1 is path and 2 is clear, as in FocusPatch; an alternative put in
  // the middle needs its name put there too.
  static constexpr auto tagged =
      json::tagged<control_api::FocusPatch>("FocusPatch", "kind", {"neighborhood", "path", "clear"}).allow_index_tag();
};

template <>
struct Describe<control_api::ViewPatch> {
  using T = control_api::ViewPatch;
  static constexpr auto record =
      json::record<T>("ViewPatch", json::field("color", &T::color).array_or_default(),
                      json::field("size", &T::size).array_or_default(),
                      json::field("labels", &T::labels).array_or_default(),
                      json::field("edges", &T::edges).array_or_default(),
                      json::field("node_px", &T::node_px).array_or_default(),
                      json::field("selection", &T::selection).array_or_default(),
                      json::field("focus", &T::focus).array_or_default(),
                      json::field("filters", &T::filters).array_or_default(),
                      json::field("layout_id", &T::layout_id).array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::ViewApplyArgs> {
  using T = control_api::ViewApplyArgs;
  // patch has no fallback although each part of it may be missing: {"patch": {}} fits the record,
  // a request without patch does not. allow_context_result counts as false when left out.
  static constexpr auto record =
      json::record<T>("ViewApplyArgs", json::field("session_id", &T::session_id),
                      json::field("operation_id", &T::operation_id),
                      json::field("expected_view_revision", &T::expected_view_revision),
                      json::field("label", &T::label).array_or_default(), json::field("patch", &T::patch),
                      json::field("allow_context_result", &T::allow_context_result).or_default().array_or_default())
          .deny_unknown_fields();
};

template <>
struct Describe<control_api::frame_target::Node> {
  using T = control_api::frame_target::Node;
  static constexpr auto record = json::record<T>("Node", json::field("id", &T::id))
                                     .deny_unknown_fields()
                                     .expecting("struct variant FrameTarget::Node",
                                                "struct variant FrameTarget::Node with 1 element");
};
template <>
struct Describe<control_api::frame_target::Nodes> {
  using T = control_api::frame_target::Nodes;
  static constexpr auto record = json::record<T>("Nodes", json::field("ids", &T::ids))
                                     .deny_unknown_fields()
                                     .expecting("struct variant FrameTarget::Nodes",
                                                "struct variant FrameTarget::Nodes with 1 element");
};
template <>
struct Describe<control_api::frame_target::Scope> {
  using T = control_api::frame_target::Scope;
  static constexpr auto record = json::record<T>("Scope", json::field("scope_id", &T::scope_id))
                                     .deny_unknown_fields()
                                     .expecting("struct variant FrameTarget::Scope",
                                                "struct variant FrameTarget::Scope with 1 element");
};
template <>
struct Describe<control_api::FrameTarget> {
  static constexpr auto tagged =
      json::tagged<control_api::FrameTarget>("FrameTarget", "kind", {"all", "node", "nodes", "scope"})
          .allow_index_tag();
};

template <>
struct Describe<control_api::ViewFrameArgs> {
  using T = control_api::ViewFrameArgs;
  // target has no fallback, so leaving it out does not quietly frame the whole layout, even though
  // a default-built FrameTarget is All.
  static constexpr auto record =
      json::record<T>("ViewFrameArgs", json::field("session_id", &T::session_id),
                      json::field("operation_id", &T::operation_id),
                      json::field("expected_view_revision", &T::expected_view_revision),
                      json::field("target", &T::target),
                      json::field("padding_fraction", &T::padding_fraction).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::ViewPreviewArgs> {
  using T = control_api::ViewPreviewArgs;
  static constexpr auto record =
      json::record<T>("ViewPreviewArgs", json::field("session_id", &T::session_id),
                      json::field("view_revision", &T::view_revision),
                      json::field("max_side_px", &T::max_side_px).array_or_default(),
                      json::field("wait_ms", &T::wait_ms).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::ViewSaveArgs> {
  using T = control_api::ViewSaveArgs;
  static constexpr auto record =
      json::record<T>("ViewSaveArgs", json::field("session_id", &T::session_id),
                      json::field("operation_id", &T::operation_id), json::field("view_revision", &T::view_revision),
                      json::field("name", &T::name),
                      json::field("replace_fingerprint", &T::replace_fingerprint).array_or_default())
          .deny_unknown_fields();
};
template <>
struct Describe<control_api::ViewUndoArgs> {
  using T = control_api::ViewUndoArgs;
  // The one request record here in which no field may be missing: an undo needs both the edit and
  // the revision it produced.
  static constexpr auto record =
      json::record<T>("ViewUndoArgs", json::field("session_id", &T::session_id),
                      json::field("operation_id", &T::operation_id),
                      json::field("transaction_id", &T::transaction_id),
                      json::field("expected_view_revision", &T::expected_view_revision))
          .deny_unknown_fields();
};

}  // namespace orbel::json
