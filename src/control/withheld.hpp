#pragma once
// What a profile withholds from agents on one dataset, and how answers are
// masked with it. A hidden field is withheld through everything built from
// it: the edge role it carries (weights, types, times), the stored results
// computed from it, and the view settings, history lines and drawn sets the
// user made with it. Masked names and values read "(withheld)".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/edge_selector.hpp"
#include "analysis/result.hpp"
#include "control_api/error.hpp"
#include "control_api/profile.hpp"
#include "control_api/session_answers.hpp"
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
  // Whether `text` names a hidden field as a whole word (not inside a longer name).
  bool names_field(std::string_view text) const;
  // The edge roles whose fields are hidden.
  bool weight() const { return weight_; }
  bool types() const { return types_; }
  bool time() const { return time_; }
  // Whether a stored result was made from a hidden field, at any depth: a
  // parameter or its scope names one, its edge selection reads a hidden role,
  // it read a hidden role of its own accord (weights of a weighted run or of
  // the degree analysis, times of `temporal`), or it was made from a result
  // that is withheld (named by a parameter, plain or as "analysis:<result>",
  // by its scope, or read by the analysis itself).
  bool result(analysis::Meta const& meta) const;
  // Whether a stored layout was computed from a hidden field: by the same
  // rule as a result's parameters (a weight field, a result it grouped by).
  bool layout(json::Value const& params) const;
  // By stored name; a name that is not stored is not withheld.
  bool result_named(std::string_view name) const;
  // A column, a view mapping source in script form ("secret", "prop:secret",
  // "analysis:<result>/<column>") or a filter field.
  bool column(control_api::ColumnRef const& ref) const;
  bool source(std::string_view text) const;
  // Whether an edge selection reads a hidden role.
  bool selector(analysis::EdgeSelector const& selection) const;

 private:
  // The one rule for stored results, `depth` results away from the one asked about.
  bool made_from_hidden(analysis::Meta const& meta, int depth) const;
  bool stored_result_hidden(std::string_view name, int depth) const;
  bool value_names_hidden(json::Value const& value, int depth) const;

  store::Dataset const* dataset_;
  std::vector<std::string> hidden_;
  bool weight_ = false;
  bool types_ = false;
  bool time_ = false;
  mutable std::map<std::string, bool, std::less<>> results_;
};

// ACCESS_DENIED "the edge {what} are withheld by this profile" on `field_path`,
// naming the role and never its field.
control_api::ControlError role_withheld_error(std::string_view what, std::string field_path);

// The refusal of an edge selection that reads a hidden role: a scope's
// selector, or (`from_display`) the live view's edge selection.
std::optional<control_api::ControlError> selector_withheld_error(Withholding const& withholding,
                                                                analysis::EdgeSelector const& selection,
                                                                bool from_display);

// Walks view commands in their order (a session's history, a saved view's
// replay) and tells which would give a withheld field away: those naming it,
// those mapping a withheld result, and those whose values come from it (a
// colour domain, category colours or class breaks while colour shows a hidden
// field; node sets selected by it; edge types or windows of a hidden role).
class CommandMask {
 public:
  explicit CommandMask(Withholding const& withholding) : w_(withholding) {}
  // Starts from a view whose colour mapping already shows a hidden field.
  void assume_colour_hidden() { colour_hidden_ = true; }
  bool withheld(std::string_view line);
  // Whether the node set, as the lines seen so far left it, was selected by a hidden field.
  bool node_set_hidden() const { return node_set_hidden_; }

 private:
  Withholding const& w_;
  bool colour_hidden_ = false;
  bool filters_hidden_ = false;
  bool node_set_hidden_ = false;
};

// The view state as the profile may see it.
control_api::ViewState mask_view_state(control_api::ViewState state, Withholding const& withholding,
                                       std::optional<std::string> const& label_field);
// ACCESS_DENIED while the image would show a withheld field's values: the
// view colours or sizes by it (or by a result computed from it), filters on
// it, shows a node set selected by it, shows edges chosen by a hidden type
// or time role, or draws a layout computed from it. None when a preview may
// be drawn.
std::optional<control_api::ControlError> preview_withheld_error(control_api::ViewState const& state,
                                                                Withholding const& withholding,
                                                                bool node_set_hidden, bool layout_hidden = false);
// Whether a display scope's description (the filter conditions) would name a
// hidden field, so that it must be described without them.
bool display_scope_names_hidden(control_api::ViewState const& state, std::string_view label,
                                Withholding const& withholding, bool node_set_hidden);

}  // namespace orbel::control
