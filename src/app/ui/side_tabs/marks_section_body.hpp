#pragma once
// The body of the Style tab's "Marks" section: a hint while there are no
// marks, "New mark", one row per mark, "Dim everything else" with its
// strength and "Save as analysis column". It changes nothing itself: each
// change is a view command appended to the section's list, which its caller
// applies after drawing so that it is undoable and recorded. UI thread only.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/columns.hpp"
#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app::ui {

// Draws one mark's row: its index, the mark, the scene's summary of the mark
// (null when the scene has none) and whether a scope exists.
using MarkRowDrawer =
    std::function<void(std::size_t index, render::Mark const& mark, render::LegendMark const* summary, bool has_scope)>;

struct MarksBodyInputs {
  std::span<render::Mark const> marks;
  float dim_unmarked = 0.0f;  // 0: off
  // What "New mark" takes its nodes from ("the node set (12 345)", "the
  // selected node"); none without a node set or a selected node.
  std::optional<std::string> scope;
  std::span<render::LegendMark const> summaries;  // the scene's, found by name
  std::string_view new_mark_name;                 // the name "New mark" gives
  MarkRowDrawer draw_row;
};

void marks_section_body(MarksBodyInputs const& in, std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app::ui
