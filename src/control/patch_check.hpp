#pragma once
// The check of an agent's view patch before the view is touched: every part
// is checked against the open dataset, the caller's profile and the current
// view, in a fixed order, and turned into view commands. The first refusal
// wins and nothing is changed; an accepted patch becomes a plan the view-edit
// tool applies as one step. Keeps no state.
//
// Nothing an agent names reaches the disk unchecked: result handles go
// through parse_result_id and layout handles name a slot only once the slot
// name is valid.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control_api/error.hpp"
#include "control_api/profile.hpp"
#include "control_api/query_args.hpp"
#include "control_api/view_args.hpp"
#include "script/command.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

class Withholding;

// What the patch check needs to know of the live view.
struct PatchContext {
  std::vector<std::string> layouts;        // slot names of the stored layouts the window lists
  std::optional<std::string> label_field;  // the label field in effect, if any
  bool display_filtered = false;           // the view shows only a subset of the nodes
};

struct PatchPlan {
  std::vector<script::ScriptCommand> commands;
  std::vector<std::string> warnings;
  std::vector<std::string> results;  // stored results mapped by colour or size, once per mapping
};

inline constexpr std::size_t kMaxPatchFilters = 32;
inline constexpr std::size_t kMaxFilterValueBytes = 1024;

using PatchError = control_api::ControlError;

std::expected<PatchPlan, PatchError> check_view_patch(store::Dataset const& dataset,
                                                      control_api::Profile const& profile,
                                                      control_api::ViewPatch const& patch,
                                                      PatchContext const& context, bool allow_context_result);

// The mapping text of a colour or size source ("in-degree", "prop:<name>",
// "analysis:<result>/<column>"); adds its warnings and result name to `plan`.
std::expected<std::string, PatchError> map_patch_source(store::Dataset const& dataset,
                                                        std::span<const std::string> hidden,
                                                        control_api::ColumnRef const& source,
                                                        std::string_view field_path, bool view_is_subset,
                                                        bool allow_context_result, PatchPlan& plan);

// A node property of the dataset that the profile does not withhold.
std::optional<PatchError> check_patch_property(store::Dataset const& dataset, std::span<const std::string> hidden,
                                               std::string_view name, std::string_view field_path);

// The ID as the agent wrote it, when it names a node of the dataset.
std::expected<std::string, PatchError> check_patch_node(store::Dataset const& dataset, std::string_view id,
                                                        std::string_view field_path);

// "lay_<16 hex digits>_<slot>" to the slot name, when that is the slot's
// current handle. A handle of a layout `withholding` holds back that is not
// its current one is refused as one of a layout that is not stored.
std::expected<std::string, PatchError> parse_layout_id(store::Dataset const& dataset, std::string_view handle,
                                                       std::string_view field_path, Withholding const& withholding);

}  // namespace orbel::control
