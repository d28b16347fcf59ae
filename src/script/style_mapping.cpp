/*
 * Translates style commands between the script's command variant and the render module's, with one
 * visitor for each direction. Both visitors rebuild the target field by field, so a field added to
 * a command has to be carried in both or it is lost on the way there and back. ToStyle answers
 * nullopt for commands that are not style edits. ToScript has no such fallback, so a new
 * alternative in render::StyleCommand stops the build until it is handled here.
 */
#include "script/style_mapping.hpp"

namespace orbel::script {

namespace {

// SetOp and NodeSetOp list the same four operations in the same order.
render::NodeSetOp render_op(SetOp op) { return static_cast<render::NodeSetOp>(op); }
SetOp script_op(render::NodeSetOp op) { return static_cast<SetOp>(op); }
// Pins the number of Intersect on both sides. The casts carry bare numbers, so the other three
// operations rely on the two lists keeping the same order.
static_assert(static_cast<int>(render::NodeSetOp::Intersect) == static_cast<int>(SetOp::Intersect));

// An empty optional stays empty and convert runs only on a present value, so a mark without an
// operation keeps none. T is named by the caller because it cannot be deduced from the arguments.
template <class T>
std::optional<T> map_optional(auto const& from, auto convert) {
  if (!from) return std::nullopt;
  return convert(*from);
}

// Each overload returns the same optional type, since std::visit needs one result type for all
// alternatives.
struct ToStyle {
  std::optional<render::StyleCommand> operator()(NodeColorCommand const& c) const {
    return render::NodeColorCommand{c.color};
  }
  std::optional<render::StyleCommand> operator()(EdgeColorCommand const& c) const {
    return render::EdgeColorCommand{c.color};
  }
  std::optional<render::StyleCommand> operator()(CategoryColorCommand const& c) const {
    // The script side calls this field value and the render side calls it name; ToScript maps it
    // back.
    return render::CategoryColorCommand{c.value, c.color};
  }
  std::optional<render::StyleCommand> operator()(ClassColorCommand const& c) const {
    return render::ClassColorCommand{c.number, c.color};
  }
  std::optional<render::StyleCommand> operator()(MarkCommand const& c) const {
    // The fields are filled by position, so this list must follow the declaration order of
    // render::MarkCommand.
    return render::MarkCommand{c.name, map_optional<render::NodeSetOp>(c.op, render_op), c.color, c.size, c.labels,
                               c.visible};
  }
  std::optional<render::StyleCommand> operator()(MarkNodesCommand const& c) const {
    return render::MarkNodesCommand{c.name, c.nodes};
  }
  std::optional<render::StyleCommand> operator()(MarkRemoveCommand const& c) const {
    return render::MarkRemoveCommand{c.text};
  }
  std::optional<render::StyleCommand> operator()(MarkRenameCommand const& c) const {
    return render::MarkRenameCommand{c.old_name, c.new_name};
  }
  std::optional<render::StyleCommand> operator()(MarkOrderCommand const& c) const {
    return render::MarkOrderCommand{c.names};
  }
  std::optional<render::StyleCommand> operator()(DimUnmarkedCommand const& c) const {
    return render::DimUnmarkedCommand{c.factor};
  }
  // Being a template, this is picked only when no exact overload above fits. A new style command
  // without its own overload would still compile and end up here as nullopt.
  std::optional<render::StyleCommand> operator()(auto const&) const { return std::nullopt; }
};

struct ToScript {
  ScriptCommand operator()(render::NodeColorCommand const& c) const { return NodeColorCommand{c.color}; }
  ScriptCommand operator()(render::EdgeColorCommand const& c) const { return EdgeColorCommand{c.color}; }
  ScriptCommand operator()(render::CategoryColorCommand const& c) const {
    return CategoryColorCommand{c.name, c.color};
  }
  ScriptCommand operator()(render::ClassColorCommand const& c) const { return ClassColorCommand{c.number, c.color}; }
  ScriptCommand operator()(render::MarkCommand const& c) const {
    return MarkCommand{c.name, map_optional<SetOp>(c.op, script_op), c.color, c.size, c.labels, c.visible};
  }
  ScriptCommand operator()(render::MarkNodesCommand const& c) const { return MarkNodesCommand{c.name, c.nodes}; }
  ScriptCommand operator()(render::MarkRemoveCommand const& c) const { return MarkRemoveCommand{c.name}; }
  ScriptCommand operator()(render::MarkRenameCommand const& c) const {
    return MarkRenameCommand{c.old_name, c.new_name};
  }
  ScriptCommand operator()(render::MarkOrderCommand const& c) const { return MarkOrderCommand{c.names}; }
  ScriptCommand operator()(render::DimUnmarkedCommand const& c) const { return DimUnmarkedCommand{c.factor}; }
};

}  // namespace

std::optional<render::StyleCommand> style_command_of(ScriptCommand const& command) {
  return std::visit(ToStyle{}, command);
}

ScriptCommand script_command_of(render::StyleCommand const& command) { return std::visit(ToScript{}, command); }

}  // namespace orbel::script
