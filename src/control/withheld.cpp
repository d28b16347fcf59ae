/*
 * Decides whether a field name, column, stored result, layout, script line or part of the view
 * rests on what a profile withholds, and masks it or builds the refusal. Withholding first widens
 * the hidden names to the dataset's spellings and derives the edge roles from them; its source and
 * lineage checks then come down to made_from. CommandMask applies that to script lines in order,
 * folding each parsed command into a running ViewOrigins so that later lines are judged by what
 * earlier ones set. The view functions share one table, kViewParts, whose rows say how a part is
 * detected, masked, compared and described. With no hidden names the checks answer no and states
 * pass through unchanged.
 */
#include "control/withheld.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "analysis/lineage.hpp"
#include "analysis/result_store.hpp"
#include "control/columns.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"
#include "store/edge_semantics.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

constexpr std::string_view kAnalysisPrefix = "analysis:";
constexpr std::string_view kPropPrefix = "prop:";

// Bytes from 0x80 up count as word characters, so a letter written in several UTF-8 bytes does not
// end a word in its middle. The cast matters because plain char may be signed, and such bytes
// would then compare as negative.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Finds the field as a whole word, case and spelling as given: "age" is found in "prop:age > 30",
// since ':' and ' ' are not word characters, but not in "average" or "age_group".
bool text_names(std::string_view text, std::string_view field) {
  // An empty needle is found at position 0 of whatever text is searched, so without this an empty
  // hidden name could match unrelated text.
  if (field.empty()) return false;
  // A hit that fails the boundary test is not the end: the search resumes one character on, so
  // "average age" still matches at its second word.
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
  // With no slash, find gives npos and substr takes the rest, so "analysis:rank" and
  // "analysis:rank/score" both give "rank".
  return text.substr(0, text.find('/'));
}

}  // namespace

// Keeps a pointer to the dataset, not a copy, so the dataset must outlive this object. The hidden
// names are kept as given and added to, so a name the dataset does not have still counts.
Withholding::Withholding(store::Dataset const& dataset, std::vector<std::string> hidden_fields)
    : dataset_(&dataset), hidden_(std::move(hidden_fields)) {
  if (hidden_.empty()) return;
  // The dataset's own spelling of each field a hidden name meets (another
  // normal form, another case, a stray space), so that texts naming it are
  // found too.
  std::vector<std::string> fields;
  for (auto const* schema : {&dataset.manifest().nodes, &dataset.manifest().edges})
    for (auto const& f : schema->fields) fields.push_back(f.name);
  // The names to add are worked out before the loop starts appending to hidden_. One that is
  // already there is skipped, so the list gains no duplicates.
  for (auto& name : ca::withheld_fields(hidden_, fields))
    if (std::ranges::find(hidden_, name) == hidden_.end()) hidden_.push_back(std::move(name));
  auto const& sem = dataset.manifest().edge_semantics;
  // A role is withheld when the field behind it is. This runs after hidden_ is complete because
  // field() reads it. Time has two possible fields, and a hidden start or a hidden end is enough
  // to withhold the whole role.
  weight_ = sem.weight && field(sem.weight->field);
  types_ = sem.type && field(sem.type->field);
  time_ = sem.time && (field(sem.time->start) || (sem.time->end && field(*sem.time->end)));
}

// Tries the exact spelling first and then hidden_name_match, so a name that differs from the
// hidden one in a way that function accepts is withheld too.
bool Withholding::field(std::string_view name) const {
  if (std::ranges::find(hidden_, name) != hidden_.end()) return true;
  return std::ranges::any_of(hidden_, [&](std::string const& h) {
    return ca::hidden_name_match(h, name) != ca::HiddenNameMatch::None;
  });
}

// Goes over the schemas rather than hidden_, so the result holds the dataset's spellings and
// leaves out hidden names the dataset lacks. A field name found on both nodes and edges is listed
// once.
std::vector<std::string> Withholding::dataset_fields() const {
  std::vector<std::string> out;
  if (hidden_.empty() || !dataset_) return out;
  for (auto const* schema : {&dataset_->manifest().nodes, &dataset_->manifest().edges})
    for (auto const& f : schema->fields)
      if (field(f.name) && std::ranges::find(out, f.name) == out.end()) out.push_back(f.name);
  return out;
}

// Compares text literally, without the tolerant matching of field(). It relies on the constructor
// having added the dataset's spellings to hidden_.
bool Withholding::names_field(std::string_view text) const {
  return std::ranges::any_of(hidden_, [&](std::string const& f) { return text_names(text, f); });
}

// A role counts when it is withheld and the selector uses it: with hidden times, a selector that
// gives only a minimum weight passes.
bool Withholding::selector(analysis::EdgeSelector const& s) const {
  return (types_ && s.types) || (time_ && s.window) || (weight_ && s.min_weight);
}

bool Withholding::stored_result_hidden(std::string_view name) const {
  if (!dataset_) return false;
  // The first answer for a name is kept in results_, whichever way it went, so asking about the
  // same result for many columns or tokens reads its record once. A name that was not stored when
  // first asked about is remembered as not withheld.
  if (auto it = results_.find(name); it != results_.end()) return it->second;
  // A name that is not stored is not withheld: nothing answers from it.
  auto meta = analysis::load_result_meta(*dataset_, name);
  const bool out = meta && result(*meta);
  results_.emplace(std::string(name), out);
  return out;
}

// An absent record and an empty one differ: nullopt means unknown and is withheld, while an empty
// list says the thing was made from no field or role and is not.
bool Withholding::lineage(std::optional<std::vector<std::string>> const& recorded) const {
  if (hidden_.empty() || !dataset_) return false;
  // Stored before things recorded what they were made from: not known.
  if (!recorded) return true;
  // The record holds fields and roles only; a result named in one (a hand
  // edit) is not followed, so that no read walks from result to result.
  return std::ranges::any_of(*recorded, [&](std::string const& token) {
    // Each token is wrapped in a set of one so that roles, unknown input and field names go
    // through the same rules as made_from. The prefix test comes first and settles a result token
    // at once, before made_from could look that result up.
    return std::string_view(token).starts_with(kAnalysisPrefix) || made_from(Origins{token});
  });
}

bool Withholding::result_named(std::string_view name) const {
  if (hidden_.empty() || !dataset_) return false;
  return stored_result_hidden(name);
}

// The slot name is checked before it is used to read the layout's record. A malformed name, or a
// slot with no record, is not withheld.
bool Withholding::layout_named(std::string_view slot) const {
  if (hidden_.empty() || !dataset_ || !store::is_valid_slot_name(slot)) return false;
  auto meta = store::read_layout_meta(*dataset_, slot);
  return meta && layout(meta->lineage);
}

// A property is judged by its name, a result column by the result it belongs to, whichever of its
// columns is meant. A result id that yields no name, and other kinds of column, are not withheld.
bool Withholding::column(ca::ColumnRef const& ref) const {
  if (hidden_.empty()) return false;
  if (auto const* p = std::get_if<ca::column_ref::Property>(&ref)) return field(p->name);
  if (auto const* r = std::get_if<ca::column_ref::Result>(&ref)) {
    if (!dataset_) return false;
    auto name = parse_result_id(*dataset_, r->result_id, "", *this);
    return name && result_named(*name);
  }
  return false;
}

bool Withholding::source(std::string_view text) const {
  if (hidden_.empty()) return false;
  return made_from(source_origins(text));
}

// One matching origin is enough. The fixed role words and the unknown marker are tested before the
// field fallback, which would take them for field names. For example, {"role:time", "city"} is
// withheld when the time role is, even if "city" is visible.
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

// Works from the raw hidden names, for callers without a Withholding. The field names of both
// schemas go along so that the name can be compared with what the dataset has; nothing hidden
// means no refusal.
std::optional<ca::ControlError> field_refusal(store::Dataset const& dataset, std::span<const std::string> hidden,
                                              std::string_view name, std::string_view field_path) {
  if (hidden.empty()) return std::nullopt;
  std::vector<std::string> fields;
  for (auto const* schema : {&dataset.manifest().nodes, &dataset.manifest().edges})
    for (auto const& f : schema->fields) fields.push_back(f.name);
  return ca::withheld_field_refusal(hidden, fields, name, std::string(field_path));
}

// The word must be a plural to fit the sentence: "types" gives "the edge types are withheld by
// this profile".
ca::ControlError role_withheld_error(std::string_view what, std::string field_path) {
  return ca::make_control_error(ca::ErrorCode::AccessDenied, fmt::format("the edge {} are withheld by this profile", what),
                                false, std::move(field_path));
}

// Reports the first withheld role in the order types, times, weights, even if the selector uses
// several. With from_display the error path is the whole "edges" argument; otherwise it is the
// member at fault, such as "edges.window_from" for times.
std::optional<ca::ControlError> selector_withheld_error(Withholding const& w, analysis::EdgeSelector const& s,
                                                       bool from_display) {
  if (w.types() && s.types) return role_withheld_error("types", from_display ? "edges" : "edges.types");
  if (w.time() && s.window) return role_withheld_error("times", from_display ? "edges" : "edges.window_from");
  if (w.weight() && s.min_weight) return role_withheld_error("weights", from_display ? "edges" : "edges.min_weight");
  return std::nullopt;
}

// ---- commands -----------------------------------------------------------------------

CommandMask::CommandMask(Withholding const& withholding) : w_(withholding) {
  // Searches are judged here as comparing every field search_origins lists, with none skipped. The
  // lookup is left out when nothing is hidden, as withheld() then returns before using it.
  if (!w_.empty() && w_.dataset()) searched_ = search_origins(*w_.dataset());
}

// Used for lines that describe the present view: with now_ set, withheld() also counts what
// describes() says a line gives away.
CommandMask::CommandMask(Withholding const& withholding, ViewOrigins now) : CommandMask(withholding) {
  // The search such lines give is the view's own: it compared what the view
  // records (an agent's search leaves out what its profile withholds).
  if (!w_.empty()) searched_ = now.search;
  // Comes last because the line above still reads now.search, which the move would empty.
  now_ = std::move(now);
}

// Depends on the order of calls: walk_ carries over from line to line, so lines must be given in
// script order and one object serves one script. A line that names no hidden field can still be
// withheld for what an earlier line set up.
bool CommandMask::withheld(std::string_view line) {
  if (w_.empty()) return false;
  // A match here does not return early: the commands must still be folded into walk_, or later
  // lines would be judged against an outdated view. A line that does not parse has only this text
  // test and leaves walk_ as it was.
  bool out = w_.names_field(line);
  auto commands = script::parse_script(line);
  if (!commands) return out;
  for (auto const& c : *commands) {
    // A layout shown is what it was made from; what is placed in it (the
    // camera, a lasso) follows from it.
    if (auto const* layout = std::get_if<script::LayoutCommand>(&c); layout && w_.dataset()) {
      // The positions are set before the reads are worked out, so this command and those after it
      // see the new layout. A slot that cannot be resolved clears them, so the previous layout's
      // origins do not linger.
      auto const slot = store::resolve_slot_name(*w_.dataset(), layout->text);
      walk_.positions = slot ? shown_layout_origins(*w_.dataset(), *slot) : Origins{};
      out = out || w_.made_from(walk_.positions);
    }
    // Reads are taken from walk_ before note_command changes it: a command is judged by the view
    // it found, not by the one it leaves.
    Origins reads = command_reads(walk_, c, searched_);
    if (now_) {
      auto const more = describes(*now_, c);
      reads.insert(more.begin(), more.end());
    }
    out = out || w_.made_from(reads);
    // Runs even when the line is already known to be withheld, since later commands may build on
    // what this one made.
    note_command(walk_, c, searched_);
  }
  return out;
}

// ---- the view state -----------------------------------------------------------------

namespace {

// A typed column, where there is one, decides alone; the source text is consulted only for a
// mapping without it.
bool mapping_hidden(ca::MappingState const& mapping, Withholding const& w) {
  if (mapping.column) return w.column(*mapping.column);
  return w.source(mapping.source);
}

// The source text and the typed column both carry the name, so both are overwritten. The column
// keeps its kind, so a reader still sees that a property or a result is mapped but not which.
void mask_mapping(ca::MappingState& mapping) {
  mapping.source = std::string(kWithheld);
  if (!mapping.column) return;
  if (auto* property = std::get_if<ca::column_ref::Property>(&*mapping.column)) property->name = std::string(kWithheld);
  else if (auto* result = std::get_if<ca::column_ref::Result>(&*mapping.column)) {
    // The column within the result goes as well, since its name could tell what the result is
    // about.
    result->result_id = std::string(kWithheld);
    result->column.reset();
  }
}

}  // namespace

namespace {

// One part of the view: the state as inspect gives it, and (where it is
// drawn) an image of the view.
struct PartContext {
  // The members are references, so a context must not outlive the call that builds it, and its
  // arguments must be named objects.
  Withholding const& w;
  ViewOrigins const& origins;
  std::optional<std::string> const& label_field;
  // Worked out by the caller, since neither the state nor the origins here tell how the shown
  // layout is judged. Both the layout and the camera rows read it.
  bool layout_hidden;
};

// A mapping is judged by the source it names now (a result stored again
// since is drawn as it is now) and by what the view recorded it was made
// from when it was set (view_origins.hpp), whose values it may still show.
bool colour_hidden(ca::ViewState const& s, PartContext const& c) {
  return mapping_hidden(s.style.color, c.w) || c.w.made_from(c.origins.colour);
}
bool size_hidden(ca::ViewState const& s, PartContext const& c) {
  return mapping_hidden(s.style.size, c.w) || c.w.made_from(c.origins.size);
}
// The label field can come from three places: the state, the caller's own label_field (empty where
// labels do not matter) and the recorded origins. One withheld source is enough.
bool labels_hidden(ca::ViewState const& s, PartContext const& c) {
  return (s.style.label_field && c.w.source(*s.style.label_field)) || (c.label_field && c.w.source(*c.label_field)) ||
         c.w.made_from(c.origins.labels);
}

// Legend lines are told apart by their leading word, spelled "colour" although the command word is
// "color". A matching line is replaced, not erased, so the legend keeps its length. The domain
// goes too, as it gives the range of the values.
void mask_colour_legend(ca::ViewState& s) {
  s.style.color_domain.reset();
  for (auto& line : s.style.legend)
    if (line.starts_with("colour")) line = std::string(kWithheld);
}

// Every part of the view the profile may withhold, once: mask_view_state
// hides each withheld part, withheld_view_parts names each withheld part an
// image draws (`drawn`; node labels are not drawn in previews), view_diff
// names each part an edit changed. A new part is one row.
struct ViewPart {
  std::string_view name;
  std::string_view drawn;  // the refusal's words; empty: not in an image
  // The words of the commands that set it (a command's text starts with one).
  std::array<std::string_view, 8> words;
  bool (*hidden)(ca::ViewState const&, PartContext const&);
  // Null where the state holds nothing of the part to hide; callers test for it.
  void (*mask)(ca::ViewState&, PartContext const&);
  // Whether two states differ in this part; null: the state does not show it.
  bool (*differs)(ca::ViewState const&, ca::ViewState const&);
  // The part as `after` has it, in script form where the state has one.
  void (*lines)(ca::ViewState const& before, ca::ViewState const& after, std::vector<std::string>& out);
};

// Goes through the script formatter, so a described change reads like the command that would set
// it.
std::string command_text(script::ScriptCommand const& command) { return script::format_script_command(command); }

void mapping_line(std::string_view word, ca::MappingState const& m, std::vector<std::string>& out) {
  out.push_back(fmt::format("{} {}", word, m.source));
}

// The order of rows shows in the results: parts are listed in refusals, masked and appended to
// diffs in this order. One word may stand in several rows: "clear all" belongs to the filters, the
// search and the focus.
constexpr ViewPart kViewParts[] = {
    // A hidden mapping's legend line names its source and its domain.
    {"colour mapping", "colour mapping", {"color"}, colour_hidden,
     [](ca::ViewState& s, PartContext const&) {
       mask_mapping(s.style.color);
       mask_colour_legend(s);
     },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.style.color != b.style.color; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       mapping_line("color", s.style.color, out);
     }},
    // A domain or class breaks set while colour showed a withheld field stay
    // that field's range when colour shows another.
    {"colour domain", "colour domain", {"domain", "classes"},
     [](ca::ViewState const& s, PartContext const& c) {
       // Left to the colour row while the mapping itself is withheld, as that row already masks
       // the domain and the legend; a refusal then names the mapping and not the domain as well.
       // If colour moved from a hidden "income" to a visible "degree" but kept income's range,
       // this row applies and the mapping stays readable.
       return !colour_hidden(s, c) && c.w.made_from(c.origins.colour_domain);
     },
     [](ca::ViewState& s, PartContext const&) { mask_colour_legend(s); },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.style.color_domain != b.style.color_domain; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       std::optional<std::pair<double, double>> range;
       if (s.style.color_domain) range = std::pair{(*s.style.color_domain)[0], (*s.style.color_domain)[1]};
       out.push_back(command_text(script::DomainCommand{range}));
     }},
    // The state does not list category colours; an image draws them.
    {"category colours", "category colours", {"category-color", "class-color"},
     [](ca::ViewState const&, PartContext const& c) { return c.w.made_from(c.origins.categories); }, nullptr, nullptr,
     nullptr},
    {"size mapping", "size mapping", {"size"}, size_hidden,
     [](ca::ViewState& s, PartContext const&) {
       mask_mapping(s.style.size);
       for (auto& line : s.style.legend)
         if (line.starts_with("size")) line = std::string(kWithheld);
     },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.style.size != b.style.size; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       mapping_line("size", s.style.size, out);
     }},
    // Which nodes pass, and so the count of them, is read from the values.
    {"display filters", "display filters", {"filter", "clear filters", "clear all"},
     [](ca::ViewState const& s, PartContext const& c) {
       // Both the record and the filters as they now stand are checked, so a filter on a withheld
       // field is caught even if nothing was recorded for it.
       return c.w.made_from(c.origins.filters) ||
              std::ranges::any_of(s.display.filters, [&](ca::FilterPredicate const& f) { return c.w.source(f.field); });
     },
     [](ca::ViewState& s, PartContext const& c) {
       // Filters on visible fields stay readable. The value is masked with the field, since a
       // threshold tells something about the field's values.
       for (auto& filter : s.display.filters)
         if (c.w.source(filter.field)) {
           filter.field = std::string(kWithheld);
           filter.value = std::string(kWithheld);
         }
       // The count of shown nodes results from the filters together, so it goes even when just one
       // of them is withheld.
       s.display.shown_nodes.reset();
     },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.display.filters != b.display.filters; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       // An emptied list is described as the clear command; otherwise there is one line per
       // filter, the unchanged ones included.
       if (s.display.filters.empty()) out.push_back(command_text(script::ClearCommand{script::ClearTarget::Filters}));
       for (auto const& f : s.display.filters) out.push_back(command_text(script::FilterCommand{f.field, f.op, f.value}));
     }},
    {"node set", "node set", {"set"},
     [](ca::ViewState const& s, PartContext const& c) {
       // A cleared set has nothing to hide, so origins left in the record do not count once the
       // state shows no set.
       return s.display.node_set && c.w.made_from(c.origins.node_set);
     },
     [](ca::ViewState& s, PartContext const&) { s.display.node_set.reset(); },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.display.node_set != b.display.node_set; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       // The state holds the set's size and not its members, so a set in force is described by its
       // count rather than by a command.
       out.push_back(s.display.node_set ? fmt::format("node set: {} nodes", *s.display.node_set) : "set clear");
     }},
    {"search", "search", {"search", "clear search", "clear all"},
     [](ca::ViewState const& s, PartContext const& c) { return s.display.search && c.w.made_from(c.origins.search); },
     [](ca::ViewState& s, PartContext const&) { s.display.search = std::string(kWithheld); },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.display.search != b.display.search; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       out.push_back(s.display.search ? command_text(script::SearchCommand{*s.display.search})
                                      : command_text(script::ClearCommand{script::ClearTarget::Search}));
     }},
    // Its title and counts are what it found.
    {"focus", "focus", {"focus", "path", "doi", "reach", "expand", "clear focus", "clear path", "clear all"},
     [](ca::ViewState const& s, PartContext const& c) { return s.focus && c.w.made_from(c.origins.focus); },
     [](ca::ViewState& s, PartContext const&) { s.focus.reset(); },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.focus != b.focus; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       out.push_back(s.focus ? fmt::format("focus: {}", s.focus->title)
                             : command_text(script::ClearCommand{script::ClearTarget::Focus}));
     }},
    {"marks", "marks", {"mark", "mark-nodes", "mark-remove", "mark-rename", "mark-order"},
     [](ca::ViewState const& s, PartContext const& c) {
       // Marks are looked up by name; one without recorded origins is not withheld. One withheld
       // mark makes the part withheld, while the mask replaces the names of the withheld marks and
       // leaves the others.
       return std::ranges::any_of(s.style.marks, [&](std::string const& mark) {
         auto it = c.origins.marks.find(mark);
         return it != c.origins.marks.end() && c.w.made_from(it->second);
       });
     },
     [](ca::ViewState& s, PartContext const& c) {
       for (auto& mark : s.style.marks)
         if (auto it = c.origins.marks.find(mark); it != c.origins.marks.end() && c.w.made_from(it->second))
           mark = std::string(kWithheld);
     },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.style.marks != b.style.marks; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       std::string names;
       for (auto const& mark : s.style.marks) names += (names.empty() ? "" : ", ") + mark;
       out.push_back(fmt::format("marks: {}", names.empty() ? "none" : names));
     }},
    // Which edges are drawn, and the count of them.
    {"edge selection", "edge selection", {"edge-types", "window"},
     [](ca::ViewState const& s, PartContext const& c) {
       // A time window or edge types shown now count through their roles. The recorded origins
       // cover what the selection was otherwise noted to read.
       return (c.w.time() && s.display.time_window) || (c.w.types() && s.display.edge_types) ||
              c.w.made_from(c.origins.edges);
     },
     [](ca::ViewState& s, PartContext const& c) {
       // The window and the types are masked separately, so withheld times leave visible edge
       // types readable. The edge count depends on both and is dropped either way.
       if (c.w.time() && s.display.time_window)
         s.display.time_window = std::array{std::string(kWithheld), std::string(kWithheld)};
       if (c.w.types() && s.display.edge_types) s.display.edge_types = std::vector{std::string(kWithheld)};
       s.display.shown_edges.reset();
     },
     [](ca::ViewState const& a, ca::ViewState const& b) {
       return a.display.time_window != b.display.time_window || a.display.edge_types != b.display.edge_types;
     },
     [](ca::ViewState const& before, ca::ViewState const& s, std::vector<std::string>& out) {
       // Two settings share this row, so each is compared with `before` and only the changed one
       // is described. The labels row does the same.
       if (before.display.edge_types != s.display.edge_types)
         out.push_back(command_text(script::EdgeTypesCommand{s.display.edge_types}));
       if (before.display.time_window != s.display.time_window)
         out.push_back(s.display.time_window
                           ? fmt::format("window {} {}", (*s.display.time_window)[0], (*s.display.time_window)[1])
                           : command_text(script::WindowCommand{}));
     }},
    // Where each node is drawn is what the layout computed from the field.
    {"layout", "layout", {"layout"}, [](ca::ViewState const&, PartContext const& c) { return c.layout_hidden; },
     [](ca::ViewState& s, PartContext const&) {
       // All three texts of the reference are replaced, but the layout stays present: a reader can
       // tell that one is shown, not which.
       if (s.layout) s.layout = ca::LayoutRef{std::string(kWithheld), std::string(kWithheld), std::string(kWithheld)};
     },
     [](ca::ViewState const& a, ca::ViewState const& b) { return a.layout != b.layout; },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       out.push_back(s.layout ? command_text(script::LayoutCommand{s.layout->slot}) : "layout: none");
     }},
    // The camera is a place in the shown layout (the node the user centres
    // on is there); a refusal names the layout.
    {"camera", "", {"look", "zoom", "center", "fit"},
     [](ca::ViewState const&, PartContext const& c) { return c.layout_hidden || c.w.made_from(c.origins.camera); },
     [](ca::ViewState& s, PartContext const&) { s.camera.reset(); },
     // By where it looks: its other figures follow from the layout shown.
     [](ca::ViewState const& a, ca::ViewState const& b) {
       // Two absent cameras compare equal, and an absent one differs from a present one, so
       // setting or losing the camera counts as a change.
       auto look = [](ca::ViewState const& s) {
         return s.camera ? std::optional(std::pair{s.camera->center, s.camera->zoom}) : std::nullopt;
       };
       return look(a) != look(b);
     },
     [](ca::ViewState const&, ca::ViewState const& s, std::vector<std::string>& out) {
       out.push_back(s.camera ? command_text(script::LookCommand{s.camera->center[0], s.camera->center[1],
                                                                 s.camera->zoom})
                              : "look: none");
     }},
    // The field named as labels, and the selected node's label read from it.
    {"labels", "", {"label-field", "show labels", "hide labels"}, labels_hidden,
     [](ca::ViewState& s, PartContext const&) {
       // The two are masked independently: when the hidden field comes from the caller's
       // label_field and the state names none, the selected node's label is still removed.
       if (s.style.label_field) s.style.label_field = std::string(kWithheld);
       if (s.selection)
         if (auto* node = std::get_if<ca::selection_state::Node>(&*s.selection)) node->label.reset();
     },
     [](ca::ViewState const& a, ca::ViewState const& b) {
       return a.style.label_field != b.style.label_field || a.style.labels != b.style.labels;
     },
     [](ca::ViewState const& before, ca::ViewState const& s, std::vector<std::string>& out) {
       if (before.style.labels != s.style.labels)
         out.push_back(command_text(script::ShowCommand{s.style.labels, script::ShowTarget::Labels}));
       if (before.style.label_field != s.style.label_field)
         out.push_back(command_text(script::LabelFieldCommand{s.style.label_field}));
     }},
};

// The word must be followed by the end of the text or a space, so "mark-nodes 1 2" does not match
// "mark". Empty places in the table are skipped, since they would match an empty text.
bool sets_part(ViewPart const& part, std::string_view text) {
  return std::ranges::any_of(part.words, [&](std::string_view word) {
    return !word.empty() && text.starts_with(word) && (text.size() == word.size() || text[word.size()] == ' ');
  });
}

}  // namespace

// Takes the state by value and returns the masked copy, so the caller's own state keeps its
// values.
ca::ViewState mask_view_state(ca::ViewState state, Withholding const& w, std::optional<std::string> const& label_field,
                             ViewOrigins const& origins, bool layout_hidden) {
  if (w.empty()) return state;
  const PartContext context{w, origins, label_field, layout_hidden};
  // Each part is judged on the state as it came, before any is masked.
  std::vector<ViewPart const*> withheld;
  // Judging and masking are separate passes because masks overwrite what other rows test: the
  // domain row asks whether the colour mapping is hidden, and the colour row's mask replaces that
  // mapping's source.
  for (auto const& part : kViewParts)
    if (part.hidden(state, context)) withheld.push_back(&part);
  for (auto const* part : withheld)
    if (part->mask) part->mask(state, context);
  // A last sweep for legend lines that name a hidden field but belong to no masked part.
  for (auto& line : state.style.legend)
    if (w.names_field(line)) line = std::string(kWithheld);
  return state;
}

// The names point into the constant table, so they stay valid after the call. Rows without image
// words, the camera and the labels, are left out.
std::vector<std::string_view> withheld_view_parts(ca::ViewState const& state, Withholding const& w,
                                                  ViewOrigins const& origins, bool layout_hidden) {
  std::vector<std::string_view> parts;
  if (w.empty()) return parts;
  // A named variable, since the context keeps a reference to it. It can be empty because the
  // labels row, its only reader, is not drawn.
  const std::optional<std::string> no_label;
  const PartContext context{w, origins, no_label, layout_hidden};
  for (auto const& part : kViewParts)
    if (!part.drawn.empty() && part.hidden(state, context)) parts.push_back(part.drawn);
  return parts;
}

// Judges a line by its opening words and by whether the part they set is withheld in the view now.
// What the line itself names is not looked at here; that is CommandMask's task.
bool describes_withheld_part(std::string_view line, ca::ViewState const& state, Withholding const& w,
                             std::optional<std::string> const& label_field, ViewOrigins const& origins,
                             bool layout_hidden) {
  if (w.empty()) return false;
  const PartContext context{w, origins, label_field, layout_hidden};
  return std::ranges::any_of(kViewParts, [&](ViewPart const& part) {
    return sets_part(part, line) && part.hidden(state, context);
  });
}

// Lists what an edit changed in two passes: first the commands in their order, then the parts that
// differ without a command having named them. If "size degree" is visible, a withheld command set
// the colour and the filters changed by themselves, the result is "size degree", then "color" with
// the withheld word, then the filter lines.
std::vector<std::string> view_diff(ca::ViewState const& before, ca::ViewState const& after,
                                   std::span<ChangedCommand const> commands, Withholding const& w,
                                   std::optional<std::string> const& label_field, ViewOrigins const& origins,
                                   bool layout_hidden) {
  const PartContext context{w, origins, label_field, layout_hidden};
  std::vector<std::string> out;
  std::vector<bool> named(std::size(kViewParts), false);
  // A withheld part is named, its value is not.
  auto name_part = [&](std::size_t i, bool withheld) {
    // A part is reported once, however many commands set it and whether or not it also differs.
    if (named[i]) return;
    named[i] = true;
    auto const& part = kViewParts[i];
    // A part can be withheld without a withheld command, when its state in `after` is. A part with
    // no lines function adds nothing when it is visible.
    if (withheld || (!w.empty() && part.hidden(after, context))) out.push_back(fmt::format("{} {}", part.words[0], kWithheld));
    else if (part.lines) part.lines(before, after, out);
  };
  // A visible command marks its parts as named, so the second pass does not repeat them. A
  // withheld one goes through name_part for each part it sets: a withheld "clear all" can give a
  // line each for filters, search and focus.
  for (auto const& command : commands) {
    bool belongs = false;
    for (std::size_t i = 0; i < std::size(kViewParts); ++i) {
      if (!sets_part(kViewParts[i], command.text)) continue;
      belongs = true;
      // A withheld command is replaced by the part it set, without its value.
      if (command.withheld) name_part(i, true);
      else named[i] = true;
    }
    // A withheld command that sets no part in the table still leaves a bare withheld word, so the
    // reader knows something was carried out.
    if (!command.withheld) out.push_back(command.text);
    else if (!belongs) out.emplace_back(kWithheld);
  }
  // Catches side effects, such as a part that changed because of a command for another one. Rows
  // without a differs function are passed over.
  for (std::size_t i = 0; i < std::size(kViewParts); ++i)
    if (kViewParts[i].differs && kViewParts[i].differs(before, after)) name_part(i, false);
  return out;
}

// In table order; the views refer to constant data and stay valid.
std::vector<std::string_view> view_part_names() {
  std::vector<std::string_view> out;
  for (auto const& part : kViewParts) out.push_back(part.name);
  return out;
}

// Collects the tokens behind what an image of the view shows, from the recorded origins and from
// the sources the state names now, as the two can differ. Duplicates are left in the list given to
// closed_reads.
std::vector<std::string> view_made_from(store::Dataset const& dataset, ca::ViewState const& state,
                                        ViewOrigins const& origins,
                                        std::optional<std::vector<std::string>> const* layout_lineage) {
  std::vector<std::string> tokens;
  auto add = [&](auto const& more) { tokens.insert(tokens.end(), more.begin(), more.end()); };
  // Node labels are not drawn in an image.
  for (auto const* part : {&origins.colour, &origins.size, &origins.filters, &origins.search, &origins.node_set,
                           &origins.colour_domain, &origins.categories, &origins.positions, &origins.focus})
    add(*part);
  for (auto const& [name, made_from] : origins.marks) add(made_from);
  add(source_origins(state.style.color.source));
  add(source_origins(state.style.size.source));
  for (auto const& filter : state.display.filters) add(source_origins(filter.field));
  // An edge restriction depends on its role just by being set, so its presence adds the role
  // whatever its values are.
  if (state.display.time_window) tokens.emplace_back(kTimeRole);
  if (state.display.edge_types) tokens.emplace_back(kTypeRole);
  // Three cases: a null pointer adds nothing for the layout, a pointer to an empty optional means
  // its record is missing and adds unknown input, and a recorded lineage adds its tokens.
  if (layout_lineage) {
    if (*layout_lineage) add(**layout_lineage);
    else tokens.emplace_back(kUnknownInput);
  }
  return analysis::closed_reads(dataset, tokens);
}

std::optional<ca::ControlError> view_withheld_error(std::vector<std::string_view> const& parts,
                                                    std::string_view answer) {
  if (parts.empty()) return std::nullopt;
  std::string what;
  // Joins the names as prose: one stands alone, two become "a and b", three become "a, b and c".
  for (std::size_t i = 0; i < parts.size(); ++i)
    what += std::string(i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + std::string(parts[i]);
  // Chooses the verb form: a single "colour mapping" uses a field, while a single "display
  // filters", ending in s, or several parts use one.
  const bool one = parts.size() == 1 && !parts[0].ends_with('s');
  return ca::make_control_error(
      ca::ErrorCode::AccessDenied,
      fmt::format("the view's {} use{} a field this profile withholds; {} would show it", what, one ? "s" : "", answer),
      false, std::nullopt,
      "Describe the view from orbel_inspect instead, or ask the user to colour, size and filter the view by "
      "fields this profile may see, then ask again at the new revision.");
}

// Gives no error when the withheld parts are only ones a preview does not draw, such as the
// labels.
std::optional<ca::ControlError> preview_withheld_error(ca::ViewState const& state, Withholding const& w,
                                                       ViewOrigins const& origins, bool layout_hidden) {
  return view_withheld_error(withheld_view_parts(state, w, origins, layout_hidden), "a preview");
}

}  // namespace orbel::control
