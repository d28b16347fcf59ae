#pragma once
// The inspector, the right-hand panel: the cards of the working sets of the
// view, then what is selected (a node, an edge or an overview group) with its
// sections, or "Nothing selected". Drawing reads the state; every change is
// one deferred operation run after the content, or a view command run through
// the command line after it. UI thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/result_store.hpp"
#include "app/kit/facade.hpp"
#include "app/ui/deferred_op.hpp"
#include "app/ui/inspector/inspector_edge_group_sections.hpp"
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "script/command.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// The title bar's subtitle by selection kind ("nothing selected", "node",
// "edge", "overview group"); none while no dataset is open.
std::optional<std::string_view> inspector_subtitle(AppState const& state);

// "dataset {}" with the first 12 code points of the dataset ID: the line under
// a node's title, which names the node by its ID (its stored row follows the
// file's order and names nothing a person can look up).
std::string node_dataset_text(std::string_view dataset_id);

// The sorted members of the selected overview group, kept per (index, scene
// generation, group, degree column) so that a large group is sorted once,
// not every frame. `sorts` counts the sorts done.
struct GroupMembersMemo {
  std::weak_ptr<render::SpatialIndex const> index;
  std::uint64_t scene_generation = 0;
  std::uint32_t group = render::kNoCell;
  std::weak_ptr<std::vector<float> const> degrees;
  bool with_degrees = false;
  std::vector<std::uint32_t> members;
  std::uint64_t sorts = 0;
};
// The group's first 200,000 members, highest degree first (equal degrees in
// member order); empty when the scene has no such group.
std::span<std::uint32_t const> cached_group_members(GroupMembersMemo& memo, render::Scene const& scene,
                                                    std::uint32_t group,
                                                    std::shared_ptr<std::vector<float> const> const& degrees);

// The node columns of the stored results, read once per (workspace, result list).
struct ResultColumnsMemo {
  std::uint64_t epoch = 0;
  std::vector<std::string> names;
  bool filled = false;
  std::vector<analysis::LoadedColumns> columns;
};

// What the inspector keeps between frames, in the UI memory: nothing of it is
// state, only results worth not recomputing every frame.
struct InspectorMemo {
  NodePropertiesMemo properties;
  GroupEdgeMemo group_edges;
  GroupMembersMemo members;
  ResultColumnsMemo results;
};
InspectorMemo& inspector_memo();

// The request of the "Profile its group in {}" row: the colour source written
// back as text and the node whose group is profiled. Running it requests the
// community profile of the node's group.
struct ProfileGroupOp {
  std::string key;
  std::uint32_t node = 0;
  void operator()(AppState& state) const;
};
ProfileGroupOp profile_group_op(std::string key, std::uint32_t node);
// The row's operation for `node`: only while the computed style colours the
// nodes by categories.
std::optional<ProfileGroupOp> profile_group_request(AppState const& state, std::uint32_t node);

// The frame's deferred slot and view-command list; both start empty.
struct InspectorSlots {
  DeferredOp op;
  std::vector<script::ScriptCommand> commands;
};

// The body of the inspector's side panel (its shell is the main window's).
void inspector_panel(AppState& state, ImRect region);
// The title bar and the scroll area "insp".
void inspector_frame(AppState& state, ImRect region);
// The content, with this frame's slots.
void draw_inspector(AppState& state, ImRect region);
// The same with slots the caller gives (what they already hold runs as if
// stored earlier in the frame).
void draw_inspector(AppState& state, InspectorSlots& slots);

}  // namespace orbel::app::ui
