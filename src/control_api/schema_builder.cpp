/*
 * Builds JSON Schema fragments as json::Value trees and supplies the descriptions that go into
 * them. A fragment starts as a type or record schema, is then edited in place by the helpers that
 * add properties, texts, null or a variant tag, and may be shared between places through a name
 * and a $defs reference. The builder's state is the set of collected definitions and the names
 * already given out. finish_document belongs at the end, because it moves the definitions out of
 * the builder into the root.
 */
#include "control_api/schema_builder.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orbel::control_api {

namespace {

// The key is owner plus member. An empty member describes the owner itself, an enum value is
// listed as a member of its enum, and a variant alternative is an owner written "Union:tag", as in
// "Query:table" with member "cursor". Each pair must occur once: the sort is not stable, so of two
// entries with one key either could be found.
struct Note {
  std::string_view owner;
  std::string_view member;
  std::string_view text;
};

// The texts agents read beside the tool schemas. Byte-exact: "\n" is one line
// feed, typographic characters are raw UTF-8.
constexpr Note kNotes[] = {
    {"ControlError", "",
     "A domain error with enough context for the agent to recover deliberately."},
    {"ControlError", "field_path",
     "The argument at fault, as a dotted path (`patch.color.source`)."},
    {"ControlError", "recovery",
     "A short, bounded hint about what to do next."},
    {"ControlError", "details",
     "Candidates for an ambiguous reference, history references for a conflict, …"},
    {"ErrorCode", "INTERNAL",
     "A failure inside Orbel that is not the caller's doing."},
    {"Direction", "out",
     "Along edges (successors)."},
    {"Direction", "in",
     "Against edges (predecessors)."},
    {"JobStateName", "publishing",
     "Output written; catalog registration and receipt pending."},
    {"JobStateName", "interrupted",
     "The host stopped while the job was unfinished."},
    {"Readiness", "",
     "Readiness is several facts, not one (plan §7.1)."},
    {"ViewPatch", "",
     "Fields left out are unchanged. Every field is validated before anything changes."},
    {"Envelope", "",
     "The common result object (plan §5.2). `data` has a tool-specific schema."},
    {"CapabilitiesArgs", "session_id",
     "Include this session's analysis catalog and dataset-specific choices."},
    {"CapabilitiesArgs", "section",
     "`summary` (default) or one detailed section."},
    {"CapabilitiesArgs", "analysis",
     "With `section: analyses`, describe only this analysis in full."},
    {"CapabilitiesData", "tools",
     "Tools this host implements; others are not advertised."},
    {"CapabilitiesData", "analyses",
     "Analyses agents may run (audited for explicit scope); empty unless requested."},
    {"CapabilitiesData", "host_connected",
     "Whether a live Orbel host answered."},
    {"Features", "preview",
     "Workbench previews: what they include and leave out."},
    {"AnalysisDescriptor", "determinism",
     "`deterministic`, or how it is not."},
    {"AnalysisDescriptor", "cost",
     "`cheap` (linear scan), `moderate`, `heavy`."},
    {"AnalysisDescriptor", "scope_semantics",
     "What the scope means for this analysis."},
    {"ParameterDescriptor", "kind",
     "`int`, `float`, `bool`, `text`, `choice`, `nodes` (a list of original node ID strings)."},
    {"SessionsData", "unavailable",
     "Hosts found but not usable (stale records, refused connections, incompatible builds)."},
    {"SessionInfo", "host",
     "`desktop` (a live Orbel window) or `headless`."},
    {"SessionInfo", "readiness",
     "`ready`, `loading` (no layout shown yet), …"},
    {"SessionInfo", "access",
     "`inspect`, `assist` or `export`."},
    {"SessionInfo", "writer",
     "This host owns the bundle's writer lock (analysis results and saved views can be\nwritten)."},
    {"InspectArgs", "sections",
     "Default: `state`."},
    {"SchemaInfo", "node_id_type",
     "`utf8`, `int64`, …: how original node IDs are typed."},
    {"SchemaInfo", "withheld_fields",
     "Fields hidden by this profile (named so the agent knows they exist but are withheld)."},
    {"EdgeRolesInfo", "time",
     "Edge times: `[first, last]` as RFC 3339, and their meaning."},
    {"ResultInfo", "status",
     "`completed`, `not_converged`, `partial`: published results can be imperfect."},
    {"ResultColumnInfo", "entity",
     "`node`, `edge`, `other`."},
    {"ResultColumnInfo", "kind",
     "`numeric`, `categorical`, `partition`, `mask`."},
    {"HistoryEntry", "actor",
     "`agent:<transaction_id>` for edits made through agent control."},
    {"ViewState", "undescribed",
     "Panels and overlays that are open but not described here (or not reproduced in\npreviews): named so nothing is silently omitted."},
    {"CameraState", "center",
     "Layout coordinates at the canvas centre."},
    {"CameraState", "zoom",
     "Pixels per layout unit."},
    {"CameraState", "zoom_vs_fit",
     "Zoom relative to fitting the whole layout (1 = everything fits)."},
    {"CameraState", "visible",
     "Layout-space rectangle visible on the canvas: [x0, y0, x1, y1]."},
    {"StyleState", "legend",
     "The legend as shown: what each encoding means."},
    {"MappingState", "source",
     "Script form (`none`, `in-degree`, `analysis:<result>/<column>`, a property name)."},
    {"DisplayState", "unapplied_edits",
     "Filters typed but not applied yet (the mask shows `filters`)."},
    {"FilterPredicate", "field",
     "A node property, `degree`, `outdeg` or `indeg`. On an undirected dataset all three are\nthe one `degree` (every edge at the node)."},
    {"FilterPredicate", "op",
     "`=`, `!=`, `<`, `<=`, `>`, `>=`, `contains`."},
    {"Readiness", "window_presented",
     "The window has presented this revision (never true while minimized or hidden)."},
    {"ScopeCreateArgs", "edges",
     "Which edges belong to the scope. Required: there is no implicit choice."},
    {"ScopeCreateArgs", "expected_view_revision",
     "Required for sources captured from the live view (`display`, `selection`)."},
    {"ScopeSource:all", "",
     "The whole dataset."},
    {"ScopeSource:display", "",
     "The applied display filters (node predicates and node set), at a view revision: not\nthe camera rectangle."},
    {"ScopeSource:selection", "",
     "The selected node (or the node set when one exists), at a view revision."},
    {"ScopeSource:nodes", "",
     "These original node IDs (bounded)."},
    {"EdgeChoice:all", "",
     "Every edge whose endpoints are both in scope (node-induced)."},
    {"EdgeChoice:display", "",
     "The live view's edge selection (time window, edge types) at the expected revision."},
    {"EdgeChoice:selector", "",
     "An explicit selection. Times are RFC 3339 or microseconds since the epoch as a decimal\nstring; the window is half-open `[from, to)`."},
    {"ScopeDefinition", "description",
     "Human reading of the scope, for explanations."},
    {"ScopeDefinition", "edges",
     "Edges kept by the edge choice whose endpoints are both in scope."},
    {"Query:node", "",
     "One node: its properties, degrees (one `degree` on an undirected dataset) and the requested\ncolumns. Give an exact original `id`, or a `label` to search (ambiguous labels return\ncandidates)."},
    {"Query:neighbors", "",
     "Neighbours of a node inside the scope, with the edge rows that connect them. On an\nundirected dataset `out`, `in` and `both` give the same one list, each edge once."},
    {"Query:table", "",
     "Rows of the scope with explicit columns, in a stable order."},
    {"Query:top_k", "",
     "The k highest (or lowest) nodes of the scope by a column, computed inside Orbel."},
    {"Query:neighbors", "order_by",
     "Order neighbours by this column (descending); default: edge row order."},
    {"Query:table", "cursor",
     "Continuation from a previous page of the same query."},
    {"Query:top_k", "include",
     "Extra columns to show for each ranked node."},
    {"ColumnRef", "",
     "A value source for a column: a node property, a stored analysis result column, or a degree."},
    {"ColumnRef:property", "",
     "A node property declared in the dataset schema."},
    {"ColumnRef:result", "",
     "A column of a stored result, by immutable `result_id` (from `orbel_inspect` results or a\ncompleted analysis job). `column` defaults to the result's primary column."},
    {"ColumnRef:degree", "",
     "Edge counts of the whole dataset (not scoped). On an undirected dataset `in`, `out` and\n`total` are the one `degree`."},
    {"QueryData", "columns",
     "Column names in row order (`id` and `label` first)."},
    {"QueryData", "column_notes",
     "What each column measures (scoped or whole-dataset, result provenance)."},
    {"QueryData", "total",
     "Rows matching before paging/truncation (exact)."},
    {"QueryData", "semantics",
     "`exact` for every implemented variant."},
    {"QueryData", "candidates",
     "For `node`: when a label matched several nodes."},
    {"QueryData", "nulls",
     "Null or missing values met (not ranked, not shown as zero)."},
    {"Cell", "",
     "A typed cell value. 64-bit integers that JSON cannot carry exactly are decimal strings."},
    {"AnalysisRunArgs", "operation_id",
     "Client-generated UUID; repeating it with identical arguments returns the original job."},
    {"AnalysisRunArgs", "parameters",
     "Typed parameters (see `orbel_capabilities` section `analyses`). Node lists are arrays of\noriginal ID strings."},
    {"AnalysisRunArgs", "result_name",
     "Store under this unique name; default: `<analysis>-agent-<random>`. An existing name is\nnever overwritten (`OUTPUT_EXISTS`)."},
    {"RunLimits", "memory_bytes",
     "Decimal string (bytes)."},
    {"JobStarted", "parameters",
     "Resolved parameters (defaults filled in)."},
    {"JobStarted", "next",
     "The call to make next."},
    {"JobsArgs", "job_ids",
     "Default: every job of this session (most recent first)."},
    {"JobsArgs", "wait_ms",
     "Wait up to this long (≤ 5000) for any listed job to change state."},
    {"JobsData", "waited_without_change",
     "True when `wait_ms` ended without a change."},
    {"JobInfo", "progress",
     "`processed / total` only when the total is known: no fabricated percentage."},
    {"JobCancelData", "state",
     "The state after the request: `cancelling`, `cancelled`, or `completed` when completion\nwon the race (its artifacts stand)."},
    {"ViewApplyArgs", "label",
     "Shown in the app's history next to the change."},
    {"ViewApplyArgs", "allow_context_result",
     "Permit colouring/sizing a scoped view by a result computed on a different scope; the\nlegend notes it."},
    {"ViewPatch", "node_px",
     "Base node size in points (0.5–40)."},
    {"ViewPatch", "filters",
     "Replace the display filters (`[]` clears them)."},
    {"ViewPatch", "layout_id",
     "Show this stored layout (`layout_id` from `orbel_inspect` layouts) and make it active."},
    {"ColorPatch", "source",
     "What colours nodes; `{\"kind\":\"none\"}` via `clear: true` instead."},
    {"ColorPatch", "clear",
     "Remove the colour mapping (one colour for every node)."},
    {"ColorPatch", "domain",
     "`[min, max]` of the colour ramp; `auto_domain: true` returns to the data range."},
    {"ColorPatch", "node_color",
     "`#rrggbb` used while no column is mapped."},
    {"SizePatch", "range_px",
     "Smallest and largest mapped node size in points."},
    {"LabelPatch", "field",
     "Node property to label with; `clear_field: true` returns to IDs."},
    {"EdgePatch", "alpha",
     "0–1."},
    {"EdgePatch", "color",
     "`#rrggbb`; `clear_color: true` returns edges to their nodes' colours."},
    {"FocusPatch:neighborhood", "",
     "Highlight the neighbourhood of `id` within `hops` (1–4). On an undirected dataset `out`,\n`in` and `both` are the one neighbourhood of every edge at the node."},
    {"FocusPatch:path", "",
     "Highlight a shortest path between two nodes."},
    {"ViewEditData", "diff",
     "Script form of what changed (also in the app's history); a part of the view that no command names (the layout, for one) is added by name, and a withheld part without its value."},
    {"ViewEditData", "undoable",
     "Whether `orbel_view_undo` can revert this transaction now."},
    {"ViewFrameArgs", "padding_fraction",
     "Margin around the target as a fraction of the view (0–0.45; default 0.1)."},
    {"FrameTarget:all", "",
     "The whole layout."},
    {"FrameReport", "unplaced",
     "Target nodes without a finite position (left out of the fit)."},
    {"FrameReport", "bounds",
     "Layout-space bounds that were fitted: [x0, y0, x1, y1]."},
    {"ViewPreviewArgs", "view_revision",
     "The revision to render; a newer view state is never rendered in its place."},
    {"ViewPreviewArgs", "max_side_px",
     "Longest side in pixels (default 1024, at most 1280). The aspect follows the canvas."},
    {"ViewPreviewArgs", "wait_ms",
     "The adapter waits this long (≤ 10000 ms) for the image before returning the job."},
    {"ViewSaveArgs", "name",
     "Letters, digits, `-` and `_` (≤ 64)."},
    {"ViewSaveArgs", "replace_fingerprint",
     "Replace an existing saved view of this name; give its current fingerprint."},
    {"ViewSaveData", "path",
     "Bundle-relative path of the saved view."},
    {"ViewSaveData", "dependencies",
     "Layout and result fingerprints the view depends on."},
    {"ViewSaveData", "replay",
     "Orbel Script that reproduces the view from a blank one."},
    {"ArtifactReadArgs", "representation",
     "`metadata` (default) or `image` (PNG content)."},
    {"ArtifactInfo", "provenance",
     "What the artifact shows: revision, renderer, camera, style, counts and omissions."},
    {"ArtifactData", "image_base64",
     "Base64 PNG for `representation: image` (the MCP adapter returns it as image content\nand drops this field from the structured result)."},
};

}  // namespace

// Gives an empty view when there is no note, which add_text in turn leaves out of the schema. The
// views point at string literals, so a result stays valid for the life of the program.
std::string_view schema_description(std::string_view owner, std::string_view member) {
  // Sorted once; every document looks up each of its fields.
  static const std::vector<Note> sorted = [] {
    std::vector<Note> v(std::begin(kNotes), std::end(kNotes));
    // The lookup below must project to this same pair, since a binary search is only valid on the
    // order the data was sorted in.
    std::ranges::sort(v, {}, [](const Note& n) { return std::pair(n.owner, n.member); });
    return v;
  }();
  const auto key = std::pair(owner, member);
  const auto it = std::ranges::lower_bound(sorted, key, {}, [](const Note& n) { return std::pair(n.owner, n.member); });
  // lower_bound gives the first entry not below the key, which may be another entry. Asking for
  // ("Direction", "both") lands on ("Direction", "in"), so owner and member are both compared
  // before the text is returned.
  return it != sorted.end() && it->owner == owner && it->member == member ? it->text : std::string_view{};
}

json::Value SchemaBuilder::type_schema(std::string_view type) {
  json::Object o;
  o.set("type", json::Value(type));
  return json::Value(std::move(o));
}

// When closed, an instance with a member not listed under properties fails validation; otherwise
// extra members are accepted.
json::Value SchemaBuilder::record_schema(bool closed) {
  json::Value schema = type_schema("object");
  if (closed) as_object(schema).set("additionalProperties", json::Value(false));
  return schema;
}

// Makes sure the schema is an object that can take keywords, and returns a reference into it. The
// reference is good only while the schema is neither reassigned nor moved from.
json::Object& SchemaBuilder::as_object(json::Value& schema) {
  // JSON Schema allows a bare boolean as a schema. true accepts everything and becomes {}, while
  // false accepts nothing and becomes {"not":{}}, so the meaning survives the change of form.
  if (auto* b = schema.as_bool()) {
    json::Object o;
    if (!*b) o.set("not", json::Value(json::Object{}));
    schema = json::Value(std::move(o));
  }
  // Any other value that is not an object, such as null, is replaced by {}, which accepts
  // everything.
  if (!schema.as_object()) schema = json::Value(json::Object{});
  return *schema.as_object();
}

// Puts the property under "properties" and, unless it is optional, its name under "required". The
// two are separate in JSON Schema: a property listed only under the first may be absent. The name
// is appended to "required" without a search for it, so add each property once.
void SchemaBuilder::add_property(json::Value& schema, std::string_view name, bool optional, json::Value property) {
  json::Object& o = as_object(schema);
  json::Value* properties = o.find("properties");
  // Creates the container on first use, and also replaces a "properties" value that is not an
  // object, so the next line can rely on as_object().
  if (!properties || !properties->as_object()) properties = &o.set("properties", json::Value(json::Object{}));
  properties->as_object()->set(std::string(name), std::move(property));
  if (optional) return;
  json::Value* required = o.find("required");
  if (!required || !required->as_array()) required = &o.set("required", json::Value(json::Value::Array{}));
  required->as_array()->emplace_back(name);
}

void SchemaBuilder::add_text(json::Value& schema, std::string_view key, std::string_view text) {
  // An empty text leaves the schema untouched, so callers can pass the result of a lookup without
  // testing it.
  if (text.empty()) return;
  as_object(schema).set(std::string(key), json::Value(text));
}

namespace {

// Looks at "type" alone, either a single name or a list of names. A schema that lets null in by
// another route, such as a $ref or an enum without a type, counts as not admitting it; in the
// anyOf test of allow_null that costs at most one redundant null alternative.
bool admits_null(const json::Value& s) {
  const json::Value* t = s.find("type");
  if (!t) return false;
  if (auto* text = t->as_string()) return *text == "null";
  if (auto* list = t->as_array())
    return std::ranges::any_of(*list, [](const json::Value& v) { return v.as_string() && *v.as_string() == "null"; });
  return false;
}

}  // namespace

// Widens a schema so that it also accepts null. Keywords in one schema object all apply at once,
// so null has to be let through by each keyword that would refuse it: a plain schema gets both its
// type and its const or enum widened, while one built on references or combinators is wrapped in
// an anyOf.
json::Value SchemaBuilder::allow_null(json::Value schema) {
  // true already accepts null and stays as it is; false accepts nothing, so adding null leaves
  // exactly the null type.
  if (auto* b = schema.as_bool()) return *b ? json::Value(true) : type_schema("null");
  json::Object& o = as_object(schema);
  // A lone anyOf that has a null alternative, the shape the wrapping below produces, is returned
  // unchanged, so applying this twice does not nest the wrappers. With other keywords beside the
  // anyOf the shortcut would be wrong, as they could still refuse null.
  if (o.size() == 1) {
    if (const json::Value* any = o.find("anyOf"); any && any->as_array() &&
                                                  std::ranges::any_of(*any->as_array(), admits_null))
      return schema;
  }
  // Adding "null" to a type beside one of these would not help, because the referenced or combined
  // schema would still refuse it. {"$ref":"#/$defs/A"} becomes
  // {"anyOf":[{"$ref":"#/$defs/A"},{"type":"null"}]}.
  for (std::string_view k : {"$ref", "anyOf", "oneOf", "allOf", "if"}) {
    if (o.find(k)) {
      json::Value::Array list;
      // This empties the object that o refers to, so o must not be used again; the branch returns
      // without touching it.
      list.push_back(std::move(schema));
      list.push_back(type_schema("null"));
      json::Object wrapped;
      wrapped.set("anyOf", json::Value(std::move(list)));
      return json::Value(std::move(wrapped));
    }
  }
  if (json::Value* t = o.find("type")) {
    if (auto* text = t->as_string(); text && *text != "null") {
      // The new list is built in full before *t is assigned, since text points into the value
      // being replaced.
      json::Value::Array pair;
      pair.emplace_back(*text);
      pair.emplace_back("null");
      *t = json::Value(std::move(pair));
    } else if (auto* list = t->as_array(); list && !admits_null(schema)) {
      list->emplace_back("null");
    }
  }
  // A const allows one value only, so it turns into an enum of that value and null:
  // {"type":"string","const":"a"} ends as type ["string","null"] with enum ["a",null].
  if (json::Value* c = o.find("const")) {
    // Moved out first, because c points into the member that the next statement erases.
    json::Value constant = std::move(*c);
    std::erase_if(o.members(), [](const json::Object::Member& m) { return m.first == "const"; });
    if (!constant.is_null()) {
      json::Value::Array values;
      values.push_back(std::move(constant));
      values.emplace_back(nullptr);
      o.set("enum", json::Value(std::move(values)));
    }
  } else if (json::Value* e = o.find("enum"); e && e->as_array()) {
    // Enum entries must be unique, so null is added only where it is not yet listed.
    if (std::ranges::none_of(*e->as_array(), [](const json::Value& v) { return v.is_null(); }))
      e->as_array()->emplace_back(nullptr);
  }
  return schema;
}

// A schema matched by exactly one string. It serves as the tag value of a variant alternative and
// as an enum value that carries its own description.
json::Value SchemaBuilder::string_constant(std::string_view text) {
  json::Value s = type_schema("string");
  as_object(s).set("const", json::Value(text));
  return s;
}

// Turns the schema of one variant alternative into an object that also carries the tag. For
// example {"type":"null"} with tag "kind", value "all" and closed set becomes an object whose one
// property "kind" is the constant "all", is required, and admits no other member.
void SchemaBuilder::tag_alternative(json::Value& schema, std::string_view tag, std::string_view value, bool closed) {
  json::Object& o = as_object(schema);
  const json::Value* t = o.find("type");
  // Has to be read before the type is overwritten on the next line. A null type marks an
  // alternative with no members of its own.
  const bool was_null = t && t->as_string() && *t->as_string() == "null";
  o.set("type", json::Value("object"));
  json::Value* properties = o.find("properties");
  if (!properties || !properties->as_object()) properties = &o.set("properties", json::Value(json::Object{}));
  properties->as_object()->set(std::string(tag), string_constant(value));
  json::Value* required = o.find("required");
  if (!required || !required->as_array()) required = &o.set("required", json::Value(json::Value::Array{}));
  auto& list = *required->as_array();
  // The tag goes to the front, ahead of the names the alternative already required.
  list.insert(list.begin(), json::Value(tag));
  // Only the former null type is closed here. An alternative that came in as an object keeps its
  // own additionalProperties setting, or its lack of one.
  if (closed && was_null && !o.find("additionalProperties")) o.set("additionalProperties", json::Value(false));
}

// Describes a set of strings in one of two forms: a single enum when no value has a text,
// otherwise a oneOf in which each described value is a constant with its description. If "out" and
// "in" have texts and "both" has none, the result lists the enum ["both"] first, then "out", then
// "in".
json::Value SchemaBuilder::enumeration(std::string_view name, std::span<const std::string_view> values) const {
  json::Value::Array plain;
  json::Value::Array described;
  for (std::string_view v : values) {
    // Each value goes to exactly one of the two lists. oneOf demands exactly one match, so a value
    // placed in both would fail validation.
    const std::string_view text = description(name, v);
    if (text.empty()) {
      plain.emplace_back(v);
    } else {
      json::Value alt = string_constant(v);
      add_text(alt, "description", text);
      described.push_back(std::move(alt));
    }
  }
  json::Object o;
  if (described.empty()) {
    o.set("type", json::Value("string"));
    o.set("enum", json::Value(std::move(plain)));
    return json::Value(std::move(o));
  }
  json::Value first = type_schema("string");
  as_object(first).set("enum", json::Value(std::move(plain)));
  // The values without a text come first as a group; the described ones keep the order in which
  // they were passed.
  described.insert(described.begin(), std::move(first));
  o.set("oneOf", json::Value(std::move(described)));
  return json::Value(std::move(o));
}

// Builds the "#/$defs/..." reference for a definition name. Two escapes apply, the JSON Pointer
// one for "~" and "/" and percent-encoding for what a URI fragment may not hold, so "a/b c" gives
// "#/$defs/a~1b%20c". The key under $defs itself stays unescaped.
std::string SchemaBuilder::reference_text(std::string_view name) {
  // Punctuation a URI fragment may contain as it stands; letters and digits are accepted by the
  // isalnum test.
  static constexpr std::string_view kPlain = "!$&'()*+,-.:;=?_@";
  std::string out = "#/$defs/";
  for (const char ch : name) {
    // std::isalnum is undefined for negative arguments, and a plain char may be negative for bytes
    // above 127. The cast also makes the hexadecimal output two digits per byte.
    const auto c = static_cast<unsigned char>(ch);
    // One pass over the input means the "~" written by an escape is never escaped again.
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else if (std::isalnum(c) != 0 || kPlain.find(ch) != std::string_view::npos) out += ch;
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// Gives each C++ type one definition name for the life of the builder. Two types that both ask for
// "Node" get "Node" and "Node2", in order of asking, so the order of calls shows in the finished
// schema.
std::string SchemaBuilder::take_name(std::type_index identity, std::string_view name) {
  if (auto it = names_by_type_.find(identity); it != names_by_type_.end()) return it->second;
  std::string n(name);
  // Numbering starts at 2 and skips names already taken, including one that another type asked for
  // literally.
  for (int k = 2; used_names_.contains(n); ++k) n = std::string(name) + std::to_string(k);
  used_names_.insert(n);
  // Recorded here, before any definition need exist, so a later request for the same type gets the
  // same name even while its schema is still being built.
  names_by_type_.emplace(identity, n);
  return n;
}

// Completes a root schema as a document of its own: it adds a title and the meta-schema id, then
// attaches the collected definitions so that "#/$defs/..." references resolve inside it.
json::Value SchemaBuilder::finish_document(json::Value root, std::string_view title) {
  json::Object& o = as_object(root);
  // A title already set on the root wins over the one passed in.
  if (!o.find("title")) o.set("title", json::Value(title));
  o.set("$schema", json::Value(kMetaSchemaId));
  if (!definitions_.empty()) {
    json::Value* defs = o.find("$defs");
    // Existing $defs on the root are extended rather than replaced.
    if (!defs || !defs->as_object()) defs = &o.set("$defs", json::Value(json::Object{}));
    for (auto& [name, schema] : definitions_.members()) defs->as_object()->set(name, std::move(schema));
    // The loop has moved the schemas out, so the collection is reset to empty instead of keeping
    // names with moved-from values.
    definitions_ = json::Object{};
  }
  return root;
}

}  // namespace orbel::control_api
