/*
 * Draws the Marks section of the side panel, the marks of an inspected node and the marks part of
 * the legend, and turns edits into script commands. marks_section gathers names, target and legend
 * summaries, and hands each mark to mark_row, which draws a header and, when open, the editor.
 * Commands are collected while drawing and run only after the last use of the workspace
 * references. What must last between frames, such as open rows, typed names and size drags, lives
 * in UI memory under keys made from the mark's name. The define has to come before the includes,
 * because the layout code adds ImVec2 values.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/marks/marks_panel.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/marks/mark_commands.hpp"
#include "app/marks/mark_members.hpp"
#include "app/state/app_state.hpp"
#include "app/state/command_line.hpp"
#include "app/ui/side_tabs/mark_priority_buttons.hpp"
#include "app/ui/side_tabs/marks_section_body.hpp"
#include "app/kit/section.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_ids.hpp"
#include "core/unicode_space.hpp"
#include "render/source.hpp"
#include "render/style_edit.hpp"
#include "store/dataset.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::marks {
namespace {

constexpr std::string_view kKeepMapped = "Keep the mapped colour";
constexpr ImU32 kGrey = kit_hex(0x7f7f7f);
constexpr float kRowHeight = 24.0f;
constexpr float kLegendRowHeight = 22.0f;
constexpr float kEditorInset = 6.0f;

// No colour stays no colour, so the swatch can show that the mark keeps the mapped one.
SwatchColour swatch_colour(std::optional<render::Rgb> const& c) {
  if (!c) return std::nullopt;
  return Rgb{(*c)[0], (*c)[1], (*c)[2]};
}

// The same for a colour with alpha; the alpha is dropped.
SwatchColour swatch_colour(std::optional<render::Rgba> const& c) {
  if (!c) return std::nullopt;
  return Rgb{(*c)[0], (*c)[1], (*c)[2]};
}

ImU32 dot_colour(SwatchColour const& c) {
  if (!c) return kGrey;
  return IM_COL32(channel_byte(c->r), channel_byte(c->g), channel_byte(c->b), 255);
}

// The legend summary counts members present in the dataset. Without a summary the raw list length
// stands in, which can include IDs the dataset lacks.
std::uint64_t member_count(render::Mark const& mark, render::LegendMark const* summary) {
  if (summary) return summary->present;
  return mark.nodes ? mark.nodes->size() : 0;
}

std::span<std::string const> member_ids(render::Mark const& mark) {
  if (!mark.nodes) return {};
  return *mark.nodes;
}

// A line of text at `size` points is `size` high.
float text_top(float centre_y, float size) { return centre_y - size * 0.5f; }

// The swatch of a mark (row header or legend) and the command its popup gives.
void mark_swatch(std::string_view salt, std::string_view name, SwatchColour colour, float side, ImVec2 at,
                 std::vector<script::ScriptCommand>& commands) {
  // The salt separates the header's swatch from the legend's swatch of the same mark, so each has
  // its own identity and popup.
  ImGuiID const id = ui::global_id({salt, name});
  ImGui::SetCursorScreenPos(at);
  Response const swatch = allocate(ImVec2(side, side), Sense::Click, id);
  SwatchPick const pick = swatch_picker(swatch, id, colour, kKeepMapped);
  // A frame without a pick gives no command.
  if (auto command = mark_colour_command(name, pick)) commands.push_back(std::move(*command));
}

// Rename: the field edits a copy kept from its first change; when it loses
// focus the trimmed text renames the mark if it is new, and the copy goes.
void name_field(render::Mark const& mark, std::span<std::string const> names, float width,
                std::vector<script::ScriptCommand>& commands) {
  // Empty means no edit is under way, and the field then follows the mark's current name.
  auto& typed = kit_record<std::optional<std::string>>(ui::global_id({"mark-name", mark.name}));
  std::string text = typed.value_or(mark.name);
  ImGui::SetNextItemWidth(width);
  if (string_input("##mark-name", "name", text)) typed = text;
  // This asks about the last item, so it must stay directly after the input. Until the field loses
  // focus, typing only updates the kept copy.
  if (!ImGui::IsItemDeactivated()) return;
  if (typed) {
    std::string const wanted(core::trim_unicode_white_space(*typed));
    // Names identify marks in commands and in UI memory, so a name already in use is refused
    // without a command; so is one that is empty after trimming.
    bool const taken = std::find(names.begin(), names.end(), wanted) != names.end();
    if (!wanted.empty() && wanted != mark.name && !taken)
      commands.emplace_back(script::MarkRenameCommand{.old_name = mark.name, .new_name = wanted});
  }
  // Dropped even when the rename was refused, so the field returns to the mark's real name.
  typed.reset();
}

// Size: a drag is held in UI memory and gives one command when it ends.
void size_row(render::Mark const& mark, std::vector<script::ScriptCommand>& commands) {
  // Holds a value only during a drag. Dragging from 1.0 through 1.5 to 2.0 leaves the mark alone
  // until release and then gives one command with 2.0.
  auto& dragging = kit_record<std::optional<float>>(ui::global_id({"mark-size", mark.name}));
  // The slider takes its identity from this value's lasting address.
  float& shown = kit_record<float>(ui::global_id({"mark-size-shown", mark.name}));
  // Refilled each frame, so a size changed elsewhere shows up as soon as no drag is running.
  shown = dragging.value_or(mark.size);
  Response const r = ui::slider_row("Size", shown, 0.5f, 4.0f, ui::kRowScale);
  on_hover_text(r, "multiplier on the members' drawn size");
  if (r.held) {
    // Pressing without moving starts no drag; once one has started, every held frame stores the
    // value, even if it did not change.
    if (r.changed || dragging) dragging = shown;
    return;
  }
  // A change that arrives without the slider being held, and so without a drag, is taken at once.
  std::optional<float> const done = dragging ? dragging : (r.changed ? std::optional(shown) : std::nullopt);
  dragging.reset();
  // Dragging back to the starting size gives no command.
  if (done && *done != mark.size) commands.emplace_back(script::MarkCommand{.name = mark.name, .size = *done});
}

void always_label_row(render::Style const& view, render::Mark const& mark, float width,
                      std::vector<script::ScriptCommand>& commands) {
  // The whole row is one click target; the box, tick and text are only painted on top of it.
  Response const r = allocate(ImVec2(width, 20.0f), Sense::Click, ui::global_id({"mark-labels", mark.name}));
  Painter const painter = Painter::current();
  float const cy = r.rect.GetCenter().y;
  ImRect const box(r.rect.Min.x + 1.0f, cy - 7.0f, r.rect.Min.x + 15.0f, cy + 7.0f);
  painter.rect_stroke(box, 3.0f, 1.0f, r.hovered ? theme::kText : kGrey, StrokeSide::Inside);
  if (mark.labels) paint_icon(painter, box, IconKind::Check, theme::kText);
  painter.text(ImVec2(box.Max.x + 6.0f, text_top(cy, 12.0f)), "Always label", 12.0f, theme::kText);
  on_hover_text(r, view.label_field ? "label the members in view first, as space allows"
                                    : "labels need a label field (Labels section)");
  // The command carries the opposite of the current state, and the tick changes once the command
  // has been applied.
  if (r.clicked) commands.emplace_back(script::MarkCommand{.name = mark.name, .labels = !mark.labels});
}

}  // namespace

std::string marks_summary(std::size_t count) {
  if (count == 0) return "none";
  if (count == 1) return "1 mark";
  return fmt::format("{} marks", count);
}

// Names what "selection" commands will act on, or nothing when there is no target. A node set that
// is not empty wins over a selected node; an empty one is passed over.
std::optional<std::string> mark_target_text(Workspace const& ws) {
  if (ws.node_set && ws.node_set_count > 0)
    return fmt::format("the node set ({})", format_grouped_u64(ws.node_set_count));
  if (ws.selection && ws.selection->kind == Selection::Kind::Node) return std::string("the selected node");
  return std::nullopt;
}

// Takes the lowest free number: with "Mark 1" and "Mark 3" present it returns "Mark 2". The loop
// ends because n marks can block at most n numbers.
std::string next_mark_name(std::span<render::Mark const> marks) {
  for (std::size_t n = 1;; ++n) {
    std::string name = fmt::format("Mark {}", n);
    if (std::none_of(marks.begin(), marks.end(), [&](render::Mark const& m) { return m.name == name; })) return name;
  }
}

// A picked colour travels as hex text, while a reset sends an explicitly empty colour so that the
// mark goes back to the mapped one.
std::optional<script::ScriptCommand> mark_colour_command(std::string_view name, SwatchPick const& pick) {
  switch (pick.kind) {
    case SwatchPick::Kind::Picked: {
      std::string const text = render::hex_color_text(render::Rgb{pick.colour.r, pick.colour.g, pick.colour.b});
      return script::MarkCommand{.name = std::string(name), .color = std::optional<std::string>(text)};
    }
    case SwatchPick::Kind::Reset:
      return script::MarkCommand{.name = std::string(name), .color = std::optional<std::string>()};
    case SwatchPick::Kind::None: break;
  }
  return std::nullopt;
}

std::string mark_row_hover_text(render::Mark const& mark, render::LegendMark const* summary) {
  std::uint64_t const members = member_count(mark, summary);
  std::string text = fmt::format("{}: {}", mark.name, format_count(members, "node", "nodes"));
  // The comparison also guards the unsigned subtraction. With 10 present and 7 drawn, the text
  // adds "3 drawn as a mark above it"; a hidden mark gets no such note.
  if (summary && mark.visible && summary->present > summary->drawn)
    text += fmt::format("; {} drawn as a mark above it", format_grouped_u64(summary->present - summary->drawn));
  if (summary && summary->missing > 0)
    text += fmt::format("; {} IDs not in this dataset", format_grouped_u64(summary->missing));
  return text;
}

// Draws the section from the current workspace and then applies what was clicked. Without an open
// dataset nothing is drawn.
void marks_section(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  std::vector<script::ScriptCommand> commands;
  {
    Workspace const& ws = *state.workspace;
    render::Style const& view = ws.style;
    std::optional<std::string> const target = mark_target_text(ws);
    std::span<render::LegendMark const> summaries;
    // Summaries stay empty until there are both a scene and style columns; rows then fall back to
    // the marks' own lists.
    if (ws.scene && ws.style_columns) summaries = ws.style_columns->legend.marks;
    // The names in list order serve both the rename check and the reordering buttons, so their
    // indices must match those of the marks.
    std::vector<std::string> names;
    names.reserve(view.marks.size());
    for (auto const& m : view.marks) names.push_back(m.name);
    std::string const new_name = next_mark_name(view.marks);
    ui::show_section(ui::new_section("Marks").with_summary(marks_summary(view.marks.size())), [&](bool) {
      ui::MarksBodyInputs const in{
          view.marks, view.dim_unmarked, target, summaries, new_name,
          [&](std::size_t i, render::Mark const& m, render::LegendMark const* s, bool has_target) {
            mark_row(view, i, m, s, names, has_target, commands);
          }};
      ui::marks_section_body(in, commands);
    });
  }
  // Runs after the block because commands can change the state that ws, view and the summaries
  // refer to.
  run_command_line(state, commands);
}

void mark_row(render::Style const& view, std::size_t index, render::Mark const& mark,
              render::LegendMark const* summary, std::span<std::string const> names, bool has_target,
              std::vector<script::ScriptCommand>& commands) {
  ImGui::PushID(mark.name.data(), mark.name.data() + mark.name.size());
  // The open flag is stored under the name, not the index, so reordering the marks keeps the right
  // editor open.
  ImGuiID const open_key = ui::global_id({"mark-open", mark.name});
  // Read before the header is drawn; a click there writes the flag, and the editor follows in the
  // next frame.
  bool const open = kit_memory().GetBool(open_key, false);
  mark_row_header(mark, summary, open, open_key, commands);
  if (open) {
    // The top is remembered here because the outline can be drawn only after the editor, when its
    // height is known.
    ImVec2 const top = ImGui::GetCursorScreenPos();
    float const width = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
    // The inset less the spacing the layout adds after every item.
    float const pad = std::max(kEditorInset - ImGui::GetStyle().ItemSpacing.y, 0.0f);
    ImGui::Dummy(ImVec2(0.0f, pad));
    ImGui::Indent(kEditorInset);
    mark_editor(view, mark, summary, names, index, has_target, commands);
    ImGui::Unindent(kEditorInset);
    float const bottom = ImGui::GetCursorScreenPos().y + pad;
    ImGui::Dummy(ImVec2(0.0f, pad));
    Painter::current().rect_stroke(ImRect(top, ImVec2(top.x + width, bottom)), 3.0f, 1.0f,
                                   straight_from_premultiplied(13, 13, 13, 13), StrokeSide::Inside);
  }
  ImGui::PopID();
}

// Lays out one row by hand: the eye at the left, the swatch from 26 to 40, and from 46 on an area
// that opens or closes the editor. The area begins after the swatch, so clicks on the eye or
// swatch do not toggle the row.
void mark_row_header(render::Mark const& mark, render::LegendMark const* summary, bool open, ImGuiID open_key,
                     std::vector<script::ScriptCommand>& commands) {
  ImVec2 const start = ImGui::GetCursorScreenPos();
  float const width = std::max(ImGui::GetContentRegionAvail().x, 90.0f);
  ImRect const row(start, start + ImVec2(width, kRowHeight));
  float const cy = row.GetCenter().y;

  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 1.0f));
  Response const eye = icon_button(mark.visible ? IconKind::Eye : IconKind::EyeOff, false,
                                   mark.visible ? "Hide this mark" : "Show this mark");
  if (eye.clicked) commands.emplace_back(script::MarkCommand{.name = mark.name, .visible = !mark.visible});
  mark_swatch("mark", mark.name, swatch_colour(mark.color), 14.0f, ImVec2(start.x + 26.0f, cy - 7.0f), commands);

  ImRect const rest(start.x + 46.0f, row.Min.y, row.Max.x, row.Max.y);
  Response const area = interact(rest, Sense::Click, ui::global_id({"mark-row", mark.name}));
  if (area.clicked) kit_memory().SetBool(open_key, !open);
  Painter const painter = Painter::current();
  if (area.hovered) painter.rect_filled(rest, 3.0f, kit_hex(0xffffff0d, true));
  paint_icon(painter, ImRect(rest.Min.x, cy - 6.0f, rest.Min.x + 12.0f, cy + 6.0f),
             open ? IconKind::ChevronUp : IconKind::ChevronDown, kGrey);
  std::string const count = format_grouped_u64(member_count(mark, summary));
  // The count is set against the right edge and the name is cut 8 before it. In a row 200 wide
  // with a count 20 wide, the count starts at 176 and the name runs from 64 to 168.
  float const count_x = row.Max.x - 4.0f - measure_text(count, 11.0f).x;
  float const name_x = rest.Min.x + 18.0f;
  painter.text_ellipsis(ImVec2(name_x, text_top(cy, 12.0f)), std::max(count_x - 8.0f, name_x + 20.0f), mark.name,
                        12.0f, mark.visible ? theme::kText : kGrey);
  painter.text(ImVec2(count_x, text_top(cy, 11.0f)), count, 11.0f, kGrey);
  if (area.hovered) swatch_hover_text(area, mark_row_hover_text(mark, summary));

  // The pieces above moved the cursor freely, so it goes back to the start and one item of the
  // full row size is claimed; the next row then begins in the right place.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, kRowHeight));
}

void mark_editor(render::Style const& view, render::Mark const& mark, render::LegendMark const* summary,
                 std::span<std::string const> names, std::size_t index, bool has_target,
                 std::vector<script::ScriptCommand>& commands) {
  // Leaves the same inset on the right as the indent gives on the left, with a floor for very
  // narrow panels.
  float const width = std::max(ImGui::GetContentRegionAvail().x - kEditorInset, 40.0f);
  name_field(mark, names, width, commands);
  if (!mark.color) ui::small_grey_label("Keeps the mapped colour (pick one with the swatch).");
  size_row(mark, commands);
  always_label_row(view, mark, width, commands);
  if (summary && summary->missing > 0) {
    ui::styled_label(fmt::format("{} member IDs are not in this dataset.", format_grouped_u64(summary->missing)),
                     11.0f, theme::kWarning, FontFamily::Proportional, 0.0f);
  }
  mark_members_row(has_target, mark.name, member_ids(mark), commands);
  mark_order_row(names, index, mark.name, commands);
}

// Draws the raise, lower and delete buttons and returns their responses. The index is the mark's
// place in names; of three marks, the first can only be lowered, the last only raised and the
// middle one moved both ways.
MarkOrderResponses mark_order_row(std::span<std::string const> names, std::size_t index, std::string_view name,
                                  std::vector<script::ScriptCommand>& commands) {
  MarkOrderResponses out;
  // The right edge is measured before any button moves the cursor.
  float const right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - kEditorInset;
  out.raise = ui::mark_raise_button(index > 0 && index < names.size());
  ImGui::SameLine(0.0f, 2.0f);
  out.lower = ui::mark_lower_button(index + 1 < names.size());
  // Stays empty without a click, and then no order command is added.
  std::optional<script::MarkOrderCommand> moved;
  if (out.raise.clicked) moved = ui::moved_mark_order(names, index, ui::MarkMove::Up);
  if (out.lower.clicked) moved = ui::moved_mark_order(names, index, ui::MarkMove::Down);
  if (moved) commands.emplace_back(std::move(*moved));
  ImGui::SameLine();
  float const button = kit_button_width(KitButton{.text = "Delete", .compact = true, .style = ButtonStyle::Quiet});
  // Pushes the button to the right edge; the maximum keeps it from sliding back over the arrow
  // buttons when space is short.
  ImGui::SetCursorScreenPos(
      ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - button), ImGui::GetCursorScreenPos().y + 1.0f));
  out.remove = ui::mark_delete_button(name, commands);
  return out;
}

// Lists the marks that hold the inspected node, in list order, and draws nothing when there are
// none or the node index is out of range.
void node_marks_section(AppState const& state, std::uint32_t node) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace const& ws = *state.workspace;
  if (ws.style.marks.empty() || node >= ws.dataset->node_count()) return;
  std::vector<std::size_t> const holding = marks_holding(ws.style.marks, store::node_id_text(*ws.dataset, node));
  if (holding.empty()) return;
  // The name of the mark that decides the node's look, when the style columns give one; without it
  // no row claims to decide.
  std::optional<std::string_view> deciding;
  if (ws.style_columns)
    if (render::MarkSlot const* slot = render::mark_slot_of(*ws.style_columns, node)) deciding = slot->name;
  for (std::size_t const i : holding) node_mark_row(ws.style.marks[i], deciding, ws.style);
}

void node_mark_row(render::Mark const& mark, std::optional<std::string_view> deciding, render::Style const& style) {
  ImVec2 const start = ImGui::GetCursorScreenPos();
  Painter::current().circle_filled(ImVec2(start.x + 6.0f, start.y + 6.0f), 6.0f,
                                   dot_colour(swatch_colour(mark.color)));
  // The cursor is moved before the group begins, so both text lines start at the same place beside
  // the dot.
  ImGui::SetCursorScreenPos(ImVec2(start.x + 18.0f, start.y));
  ImGui::BeginGroup();
  ui::label(ui::StyledText{fmt::format("Mark \u201c{}\u201d{}", mark.name, mark.visible ? "" : " (hidden)")});
  if (deciding && *deciding == mark.name) {
    std::string what;
    // A mark without a colour leaves the mapped one in place, so only size and labels are credited
    // to it. A coloured mark names the field it overrides, if the view colours by one.
    if (!mark.color) {
      what = "size and labels";
    } else if (style.color.source.kind != render::MappingSource::Kind::None) {
      what = fmt::format("colour over {}", viewmodel::field_label(viewmodel::field_key(style.color.source)));
    } else {
      what = "colour";
    }
    // A visible mark that is not the deciding one gets the other note, and a hidden one gets
    // neither.
    ui::small_grey_label("decides its " + what);
  } else if (mark.visible) {
    ui::small_grey_label("under a higher mark");
  }
  ImGui::EndGroup();
}

void legend_marks(std::span<render::LegendMark const> summaries, std::vector<script::ScriptCommand>& commands) {
  // Leaves before the heading when no mark is visible, which also covers an empty list.
  if (std::none_of(summaries.begin(), summaries.end(), [](render::LegendMark const& s) { return s.visible; })) return;
  ui::small_grey_label("Marks");
  float const width = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  for (render::LegendMark const& s : summaries) {
    if (!s.visible) continue;
    ImVec2 const start = ImGui::GetCursorScreenPos();
    ImRect const row(start, start + ImVec2(width, kLegendRowHeight));
    float const cy = row.GetCenter().y;
    mark_swatch("legend-mark-pick", s.name, swatch_colour(s.color), 12.0f, ImVec2(start.x, cy - 6.0f), commands);
    // Senses hover only, so the row's tooltip area does not take clicks from the swatch inside it.
    Response const r = interact(row, Sense::None, ui::global_id({"legend-mark", s.name}));
    Painter const painter = Painter::current();
    // The legend counts the nodes drawn as this mark, whereas the panel's rows count the members
    // present.
    std::string const count = format_grouped_u64(s.drawn);
    float const count_x = row.Max.x - 4.0f - measure_text(count, 11.0f).x;
    float const name_x = start.x + 20.0f;
    painter.text_ellipsis(ImVec2(name_x, text_top(cy, 12.0f)), std::max(count_x - 8.0f, name_x + 20.0f), s.name,
                          12.0f, theme::kText);
    painter.text(ImVec2(count_x, text_top(cy, 11.0f)), count, 11.0f, kGrey);
    if (r.hovered) swatch_hover_text(r, fmt::format("{}: {}", s.name, format_count(s.drawn, "node", "nodes")));
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, kLegendRowHeight));
  }
}

}  // namespace orbel::app::marks
