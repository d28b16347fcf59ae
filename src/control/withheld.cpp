#include "control/withheld.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "analysis/lineage.hpp"
#include "analysis/result_store.hpp"
#include "control/columns.hpp"
#include "script/parser.hpp"
#include "store/edge_semantics.hpp"
#include "store/manifest.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

constexpr std::string_view kAnalysisPrefix = "analysis:";
constexpr std::string_view kPropPrefix = "prop:";

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool text_names(std::string_view text, std::string_view field) {
  if (field.empty()) return false;
  for (std::size_t at = text.find(field); at != std::string_view::npos; at = text.find(field, at + 1)) {
    const bool starts = at == 0 || !word_char(text[at - 1]);
    const std::size_t end = at + field.size();
    const bool ends = end == text.size() || !word_char(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

// The result name of "analysis:<result>" or "analysis:<result>/<column>".
std::optional<std::string_view> analysis_source_result(std::string_view text) {
  if (!text.starts_with(kAnalysisPrefix)) return std::nullopt;
  text.remove_prefix(kAnalysisPrefix.size());
  return text.substr(0, text.find('/'));
}

}  // namespace

Withholding::Withholding(store::Dataset const& dataset, std::vector<std::string> hidden_fields)
    : dataset_(&dataset), hidden_(std::move(hidden_fields)) {
  if (hidden_.empty()) return;
  // The dataset's own spelling of each field a hidden name meets (another
  // normal form, another case, a stray space), so that texts naming it are
  // found too.
  std::vector<std::string> fields;
  for (auto const* schema : {&dataset.manifest().nodes, &dataset.manifest().edges})
    for (auto const& f : schema->fields) fields.push_back(f.name);
  for (auto& name : ca::withheld_fields(hidden_, fields))
    if (std::ranges::find(hidden_, name) == hidden_.end()) hidden_.push_back(std::move(name));
  auto const& sem = dataset.manifest().edge_semantics;
  weight_ = sem.weight && field(sem.weight->field);
  types_ = sem.type && field(sem.type->field);
  time_ = sem.time && (field(sem.time->start) || (sem.time->end && field(*sem.time->end)));
}

bool Withholding::field(std::string_view name) const {
  if (std::ranges::find(hidden_, name) != hidden_.end()) return true;
  return std::ranges::any_of(hidden_, [&](std::string const& h) {
    return ca::hidden_name_match(h, name) != ca::HiddenNameMatch::None;
  });
}

std::vector<std::string> Withholding::dataset_fields() const {
  std::vector<std::string> out;
  if (hidden_.empty() || !dataset_) return out;
  for (auto const* schema : {&dataset_->manifest().nodes, &dataset_->manifest().edges})
    for (auto const& f : schema->fields)
      if (field(f.name) && std::ranges::find(out, f.name) == out.end()) out.push_back(f.name);
  return out;
}

bool Withholding::names_field(std::string_view text) const {
  return std::ranges::any_of(hidden_, [&](std::string const& f) { return text_names(text, f); });
}

bool Withholding::selector(analysis::EdgeSelector const& s) const {
  return (types_ && s.types) || (time_ && s.window) || (weight_ && s.min_weight);
}

bool Withholding::value_names_hidden(json::Value const& value) const {
  if (auto const* text = value.as_string()) {
    // A recorded origin that is not a field's name: a role, unknown input.
    if (*text == kUnknownInput || *text == kWeightRole || *text == kTimeRole || *text == kTypeRole)
      return made_from(Origins{*text});
    if (names_field(*text)) return true;
    auto result = analysis_source_result(*text);
    return result && stored_result_hidden(*result);
  }
  if (auto const* list = value.as_array())
    return std::ranges::any_of(*list, [&](json::Value const& v) { return value_names_hidden(v); });
  if (auto const* object = value.as_object())
    return std::ranges::any_of(object->members(),
                               [&](json::Object::Member const& m) { return value_names_hidden(m.second); });
  return false;
}

bool Withholding::stored_result_hidden(std::string_view name) const {
  if (!dataset_) return false;
  if (auto it = results_.find(name); it != results_.end()) return it->second;
  // A name that is not stored is not withheld: nothing answers from it.
  auto meta = analysis::load_result_meta(*dataset_, name);
  const bool out = meta && result(*meta);
  results_.emplace(std::string(name), out);
  return out;
}

bool Withholding::result(analysis::Meta const& meta) const {
  if (hidden_.empty() || !dataset_) return false;
  // Stored before results recorded what they were made from: not known.
  if (!meta.lineage) return true;
  // The record holds fields and roles only; a result named in one (a hand
  // edit) is not followed, so that no read walks from result to result.
  return std::ranges::any_of(*meta.lineage, [&](std::string const& token) {
    return std::string_view(token).starts_with(kAnalysisPrefix) || made_from(Origins{token});
  });
}

bool Withholding::layout(json::Value const& params) const {
  if (hidden_.empty() || !dataset_) return false;
  return value_names_hidden(params);
}

bool Withholding::result_named(std::string_view name) const {
  if (hidden_.empty() || !dataset_) return false;
  return stored_result_hidden(name);
}

bool Withholding::column(ca::ColumnRef const& ref) const {
  if (hidden_.empty()) return false;
  if (auto const* p = std::get_if<ca::column_ref::Property>(&ref)) return field(p->name);
  if (auto const* r = std::get_if<ca::column_ref::Result>(&ref)) {
    if (!dataset_) return false;
    auto name = parse_result_id(*dataset_, r->result_id, "");
    return name && result_named(*name);
  }
  return false;
}

bool Withholding::source(std::string_view text) const {
  if (hidden_.empty()) return false;
  return made_from(source_origins(text));
}

bool Withholding::made_from(Origins const& origins) const {
  if (hidden_.empty()) return false;
  return std::ranges::any_of(origins, [&](std::string const& origin) {
    if (origin == kWeightRole) return weight_;
    if (origin == kTimeRole) return time_;
    if (origin == kTypeRole) return types_;
    if (origin == kUnknownInput) return true;
    if (auto result = analysis_source_result(origin)) return result_named(*result);
    return field(origin);
  });
}

ca::ControlError role_withheld_error(std::string_view what, std::string field_path) {
  return ca::make_control_error(ca::ErrorCode::AccessDenied, fmt::format("the edge {} are withheld by this profile", what),
                                false, std::move(field_path));
}

std::optional<ca::ControlError> selector_withheld_error(Withholding const& w, analysis::EdgeSelector const& s,
                                                       bool from_display) {
  if (w.types() && s.types) return role_withheld_error("types", from_display ? "edges" : "edges.types");
  if (w.time() && s.window) return role_withheld_error("times", from_display ? "edges" : "edges.window_from");
  if (w.weight() && s.min_weight) return role_withheld_error("weights", from_display ? "edges" : "edges.min_weight");
  return std::nullopt;
}

// ---- commands -----------------------------------------------------------------------

CommandMask::CommandMask(Withholding const& withholding) : w_(withholding) {
  if (!w_.empty() && w_.dataset()) searched_ = search_origins(*w_.dataset());
}

CommandMask::CommandMask(Withholding const& withholding, ViewOrigins now) : CommandMask(withholding) {
  // The search such lines give is the view's own: it compared what the view
  // records (an agent's search leaves out what its profile withholds).
  if (!w_.empty()) searched_ = now.search;
  now_ = std::move(now);
}

bool CommandMask::withheld(std::string_view line) {
  if (w_.empty()) return false;
  bool out = w_.names_field(line);
  auto commands = script::parse_script(line);
  if (!commands) return out;
  for (auto const& c : *commands) {
    Origins reads = command_reads(walk_, c, searched_);
    if (now_) {
      auto const more = describes(*now_, c);
      reads.insert(more.begin(), more.end());
    }
    out = out || w_.made_from(reads);
    note_command(walk_, c, searched_);
  }
  return out;
}

// ---- the view state -----------------------------------------------------------------

namespace {

bool mapping_hidden(ca::MappingState const& mapping, Withholding const& w) {
  if (mapping.column) return w.column(*mapping.column);
  return w.source(mapping.source);
}

void mask_mapping(ca::MappingState& mapping, Withholding const& w) {
  if (!mapping_hidden(mapping, w)) return;
  mapping.source = std::string(kWithheld);
  if (!mapping.column) return;
  if (auto* property = std::get_if<ca::column_ref::Property>(&*mapping.column)) property->name = std::string(kWithheld);
  else if (auto* result = std::get_if<ca::column_ref::Result>(&*mapping.column)) {
    result->result_id = std::string(kWithheld);
    result->column.reset();
  }
}

}  // namespace

ca::ViewState mask_view_state(ca::ViewState state, Withholding const& w, std::optional<std::string> const& label_field,
                             ViewOrigins const& origins, bool layout_hidden) {
  if (w.empty()) return state;
  if (layout_hidden && state.layout)
    state.layout = ca::LayoutRef{std::string(kWithheld), std::string(kWithheld), std::string(kWithheld)};
  // The camera is a place in the layout: the node the user centres on is there.
  if (layout_hidden) state.camera.reset();
  auto& style = state.style;
  if (style.label_field && w.field(*style.label_field)) style.label_field = std::string(kWithheld);
  const bool colour = mapping_hidden(style.color, w);
  const bool size = mapping_hidden(style.size, w);
  // A domain set while colour showed a withheld field stays that field's
  // range when colour shows another.
  const bool domain = colour || w.made_from(origins.colour_domain);
  mask_mapping(style.color, w);
  mask_mapping(style.size, w);
  if (domain) style.color_domain.reset();
  // A hidden mapping's legend line names its source and its domain.
  for (auto& line : style.legend)
    if ((domain && line.starts_with("colour")) || (size && line.starts_with("size")) || w.names_field(line))
      line = std::string(kWithheld);
  for (auto& mark : style.marks)
    if (auto it = origins.marks.find(mark); it != origins.marks.end() && w.made_from(it->second))
      mark = std::string(kWithheld);
  bool filters = w.made_from(origins.filters);
  for (auto& filter : state.display.filters)
    if (w.source(filter.field)) {
      filter.field = std::string(kWithheld);
      filter.value = std::string(kWithheld);
      filters = true;
    }
  // The counts are counted over the withheld values.
  if (filters) state.display.shown_nodes.reset();
  if (w.time() && state.display.time_window) {
    state.display.time_window = std::array{std::string(kWithheld), std::string(kWithheld)};
    state.display.shown_edges.reset();
  }
  if (w.types() && state.display.edge_types) {
    state.display.edge_types = std::vector{std::string(kWithheld)};
    state.display.shown_edges.reset();
  }
  if (w.made_from(origins.node_set)) state.display.node_set.reset();
  // Its title and counts are what it found.
  if (w.made_from(origins.focus)) state.focus.reset();
  if (state.display.search && w.made_from(origins.search)) state.display.search = std::string(kWithheld);
  if (label_field && w.field(*label_field) && state.selection)
    if (auto* node = std::get_if<ca::selection_state::Node>(&*state.selection)) node->label.reset();
  return state;
}

std::vector<std::string_view> withheld_view_parts(ca::ViewState const& state, Withholding const& w,
                                                  ViewOrigins const& origins, bool layout_hidden) {
  std::vector<std::string_view> parts;
  if (w.empty()) return parts;
  // The image shows what the mapping and the filters read: colours and sizes
  // by value, which nodes pass, which carry the node set's rings, the
  // search's highlights and the marks' colours, and which edges are drawn.
  // Node labels are not drawn in previews.
  if (mapping_hidden(state.style.color, w)) parts.push_back("colour mapping");
  else if (state.style.color_domain && w.made_from(origins.colour_domain)) parts.push_back("colour domain");
  if (w.made_from(origins.categories)) parts.push_back("category colours");
  if (mapping_hidden(state.style.size, w)) parts.push_back("size mapping");
  if (w.made_from(origins.filters) ||
      std::ranges::any_of(state.display.filters, [&](ca::FilterPredicate const& f) { return w.source(f.field); }))
    parts.push_back("display filters");
  if (state.display.node_set && w.made_from(origins.node_set)) parts.push_back("node set");
  if (state.display.search && w.made_from(origins.search)) parts.push_back("search");
  if (state.focus && w.made_from(origins.focus)) parts.push_back("focus");
  if (std::ranges::any_of(state.style.marks, [&](std::string const& mark) {
        auto it = origins.marks.find(mark);
        return it != origins.marks.end() && w.made_from(it->second);
      }))
    parts.push_back("marks");
  if ((w.time() && state.display.time_window) || (w.types() && state.display.edge_types))
    parts.push_back("edge selection");
  // Where each node is drawn is what the layout computed from the field.
  if (layout_hidden) parts.push_back("layout");
  return parts;
}

std::vector<std::string> view_made_from(store::Dataset const& dataset, ca::ViewState const& state,
                                        ViewOrigins const& origins, json::Value const* layout_params) {
  std::vector<std::string> tokens;
  auto add = [&](auto const& more) { tokens.insert(tokens.end(), more.begin(), more.end()); };
  for (auto const* part : {&origins.colour, &origins.filters, &origins.search, &origins.node_set, &origins.colour_domain,
                           &origins.categories, &origins.positions, &origins.focus})
    add(*part);
  for (auto const& [name, made_from] : origins.marks) add(made_from);
  add(source_origins(state.style.color.source));
  add(source_origins(state.style.size.source));
  for (auto const& filter : state.display.filters) add(source_origins(filter.field));
  if (state.display.time_window) tokens.emplace_back(kTimeRole);
  if (state.display.edge_types) tokens.emplace_back(kTypeRole);
  if (layout_params) add(analysis::value_reads(dataset, *layout_params));
  return analysis::closed_reads(dataset, tokens);
}

std::optional<ca::ControlError> view_withheld_error(std::vector<std::string_view> const& parts,
                                                    std::string_view answer) {
  if (parts.empty()) return std::nullopt;
  std::string what;
  for (std::size_t i = 0; i < parts.size(); ++i)
    what += std::string(i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + std::string(parts[i]);
  const bool one = parts.size() == 1 && !parts[0].ends_with('s');
  return ca::make_control_error(
      ca::ErrorCode::AccessDenied,
      fmt::format("the view's {} use{} a field this profile withholds; {} would show it", what, one ? "s" : "", answer),
      false, std::nullopt,
      "Describe the view from orbel_inspect instead, or ask the user to colour, size and filter the view by "
      "fields this profile may see, then ask again at the new revision.");
}

std::optional<ca::ControlError> preview_withheld_error(ca::ViewState const& state, Withholding const& w,
                                                       ViewOrigins const& origins, bool layout_hidden) {
  return view_withheld_error(withheld_view_parts(state, w, origins, layout_hidden), "a preview");
}

}  // namespace orbel::control
