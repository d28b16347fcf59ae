#pragma once
// What a profile withholds from agents on one dataset, and how answers are
// masked with it. A hidden field is withheld through everything built from
// it: the edge role it carries (weights, types, times), the stored results
// computed from it, and the view settings, history lines and drawn sets the
// user made with it. Masked names and values read "(withheld)".

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/edge_selector.hpp"
#include "analysis/result.hpp"
#include "control_api/error.hpp"
#include "control_api/profile.hpp"
#include "control_api/session_answers.hpp"
#include "control/view_origins.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

inline constexpr std::string_view kWithheld = "(withheld)";

class Withholding {
 public:
  Withholding(store::Dataset const& dataset, control_api::Profile const& profile)
      : Withholding(dataset, profile.hidden_fields) {}
  Withholding(store::Dataset const& dataset, std::vector<std::string> hidden_fields);

  bool empty() const { return hidden_.empty(); }
  bool field(std::string_view name) const;
  // The dataset's node and edge fields it withholds, each as the dataset
  // spells it (a hidden name in another case or normal form, or with a
  // stray space, gives the field it meets): what a host compares by exact name.
  std::vector<std::string> dataset_fields() const;
  // Whether `text` names a hidden field as a whole word (not inside a longer name).
  bool names_field(std::string_view text) const;
  // The edge roles whose fields are hidden.
  bool weight() const { return weight_; }
  bool types() const { return types_; }
  bool time() const { return time_; }
  // Whether a stored thing was made from a hidden field: what it recorded
  // when it was stored (its closed set of fields and roles, analysis/lineage.hpp)
  // meets the profile. One stored before that record (no lineage) is
  // withheld while the profile hides anything.
  bool lineage(std::optional<std::vector<std::string>> const& lineage) const;
  bool result(analysis::Meta const& meta) const { return lineage(meta.lineage); }
  bool layout(std::optional<std::vector<std::string>> const& recorded) const { return lineage(recorded); }
  // By stored name; a name that is not stored is not withheld.
  bool result_named(std::string_view name) const;
  bool layout_named(std::string_view slot) const;
  // A column, a view mapping source in script form ("secret", "prop:secret",
  // "analysis:<result>/<column>") or a filter field.
  bool column(control_api::ColumnRef const& ref) const;
  bool source(std::string_view text) const;
  // The one check of a derived thing: whether what it was made from (fields,
  // results, roles) meets what the profile withholds.
  bool made_from(Origins const& origins) const;
  store::Dataset const* dataset() const { return dataset_; }
  // Whether an edge selection reads a hidden role.
  bool selector(analysis::EdgeSelector const& selection) const;

 private:
  // A stored result by name, answered once per name.
  bool stored_result_hidden(std::string_view name) const;

  store::Dataset const* dataset_;
  std::vector<std::string> hidden_;
  bool weight_ = false;
  bool types_ = false;
  bool time_ = false;
  mutable std::map<std::string, bool, std::less<>> results_;
};

// The refusal of a field an agent names on any route (a query's column, a
// view patch's mapping, label or filter): control_api::withheld_field_refusal
// over the dataset's node and edge fields.
std::optional<control_api::ControlError> field_refusal(store::Dataset const& dataset,
                                                       std::span<const std::string> hidden, std::string_view name,
                                                       std::string_view field_path);

// ACCESS_DENIED "the edge {what} are withheld by this profile" on `field_path`,
// naming the role and never its field.
control_api::ControlError role_withheld_error(std::string_view what, std::string field_path);

// The refusal of an edge selection that reads a hidden role: a scope's
// selector, or (`from_display`) the live view's edge selection.
std::optional<control_api::ControlError> selector_withheld_error(Withholding const& withholding,
                                                                analysis::EdgeSelector const& selection,
                                                                bool from_display);

// Walks view commands in their order (a session's history, a saved view's
// replay, an edit's read-back) and tells which would give a withheld field
// away: those naming it, and those that read or make something made from it
// (a mapping of it or of a result made from it, a colour domain, category
// colours or class breaks while colour shows it, a node set selected by it,
// a mark filled from such a set, a search matching it, edge types or windows
// of a hidden role).
class CommandMask {
 public:
  // A history, walked from its start.
  explicit CommandMask(Withholding const& withholding);
  // Lines that describe the view as it is now: what they give of a thing the
  // view made (its domain, node set, marks, search) is what `now` records
  // that thing was made from; a search line compared what `now` records of
  // the search.
  CommandMask(Withholding const& withholding, ViewOrigins now);
  // Starts from a view whose colour mapping shows `source`.
  void assume_colour(std::string_view source) { walk_.colour = source_origins(source); }
  bool withheld(std::string_view line);
  // Whether the node set, as the lines seen so far left it, was made from a withheld field.
  bool node_set_hidden() const { return w_.made_from(walk_.node_set); }

 private:
  Withholding const& w_;
  Origins searched_;
  ViewOrigins walk_;
  std::optional<ViewOrigins> now_;
};

// The view state as the profile may see it: what the view's things were
// made from is `origins`; a shown layout computed from a withheld field
// (`layout_hidden`) is not named.
control_api::ViewState mask_view_state(control_api::ViewState state, Withholding const& withholding,
                                       std::optional<std::string> const& label_field, ViewOrigins const& origins,
                                       bool layout_hidden = false);
// The parts of the view that would show a withheld field's values in an
// image: colour or size by it (or by a result made from it), filters on it,
// a node set, search or mark made from it, a colour domain or category
// colours set while colour showed it, edges chosen by a hidden type or time
// role, a layout computed from it.
std::vector<std::string_view> withheld_view_parts(control_api::ViewState const& state, Withholding const& withholding,
                                                  ViewOrigins const& origins, bool layout_hidden = false);
// Whether a line describing the view as `state` has it (a line of its
// replay) sets a part of the view that mask_view_state withholds: the one
// table judges both, by what each part was recorded as made from.
bool describes_withheld_part(std::string_view line, control_api::ViewState const& state,
                             Withholding const& withholding, std::optional<std::string> const& label_field,
                             ViewOrigins const& origins, bool layout_hidden);
// One command an edit carried out, as the host reported it, and whether its
// text would give a withheld field away (CommandMask).
struct ChangedCommand {
  std::string text;
  bool withheld = false;
};
// What an edit changed, as view_apply answers it: the commands' texts, a
// withheld one replaced by the part it set named without its value ("color
// (withheld)"), then every part of the view whose state differs between
// `before` and `after` that no command set (the view's script never names
// the layout, for one), in script form where the state has one.
std::vector<std::string> view_diff(control_api::ViewState const& before, control_api::ViewState const& after,
                                   std::span<ChangedCommand const> commands, Withholding const& withholding,
                                   std::optional<std::string> const& label_field, ViewOrigins const& origins,
                                   bool layout_hidden);
// The names of the view's parts, in the table's order.
std::vector<std::string_view> view_part_names();
// What an image of the view is made from, closed over the stored results as
// they are now (analysis/lineage.hpp): every part's origins, the mappings'
// and filters' sources, the roles the edge selection reads, and what the
// shown layout recorded it was made from (`layout_lineage`, null with no
// layout shown; an absent record is unknown input).
std::vector<std::string> view_made_from(store::Dataset const& dataset, control_api::ViewState const& state,
                                        ViewOrigins const& origins,
                                        std::optional<std::vector<std::string>> const* layout_lineage);
// ACCESS_DENIED "the view's {parts} use(s) a field this profile withholds;
// {answer} would show it", or none without parts.
std::optional<control_api::ControlError> view_withheld_error(std::vector<std::string_view> const& parts,
                                                             std::string_view answer);
// The refusal of a preview while the image would show a withheld field.
std::optional<control_api::ControlError> preview_withheld_error(control_api::ViewState const& state,
                                                                Withholding const& withholding,
                                                                ViewOrigins const& origins, bool layout_hidden = false);

}  // namespace orbel::control
