/*
 * Turns value statistics into an axis, and drags, typed numbers and clicks into new class breaks
 * for a colour map. The widgets read the classes on screen and work on a copy of their inner
 * breaks. break_handles returns new breaks after a release, class_rows returns a ClassRows that
 * apply_class_rows then writes to the map, and class_footer writes to the map itself. Edited
 * breaks end in store_custom_breaks, which replaces the whole class setting. A handle drag lives
 * in the ui memory between frames, so the map keeps its old breaks until the button is released.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/scale_editor/breaks.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <string>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/lists/view_orders.hpp"
#include "app/scale_editor/bound_cell.hpp"
#include "app/scale_editor/scale_format.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_ids.hpp"
#include "render/palette.hpp"

namespace orbel::app::scale_editor {

ScaleSummary summary_of(render::ValueStats const& stats) {
  ScaleSummary s;
  s.lin_bins = stats.hist;
  s.log_bins = stats.hist_log;
  s.min = stats.min;
  s.max = stats.max;
  s.mean = stats.mean;
  s.min_positive = stats.pos_min;
  s.non_positive = stats.non_positive;
  return s;
}

// Works in the axis' own units, so on a log axis lo and hi are logarithms: from ln 1 to ln 100,
// the value 10 sits at 0.5. A NaN quotient, from a NaN value or from 0 / 0 on an axis without
// width, becomes 0 here because clamp would let it through.
double ScaleAxis::position(double value) const {
  double v = value;
  if (log) v = value > 0 ? std::log(value) : lo;
  double const t = (v - lo) / (hi - lo);
  if (std::isnan(t)) return 0.0;
  return std::clamp(t, 0.0, 1.0);
}

// Inverse of position, but without its clamp: p outside 0..1 gives a value beyond the ends. On the
// axis from ln 1 to ln 100, p = 0.5 gives 10 again.
double ScaleAxis::value_at(double p) const {
  double const v = lo + p * (hi - lo);
  return log ? std::exp(v) : v;
}

// When log is asked for but min_positive is unusable the result is linear, so callers must read
// the returned `log` and not the flag they passed. The small additions to hi keep the division in
// position from meeting a zero width when the data holds a single value near 0.
ScaleAxis scale_axis(ScaleSummary const& summary, bool log) {
  if (log && std::isfinite(summary.min_positive) && summary.min_positive > 0) {
    double const lo = std::log(summary.min_positive);
    return {lo, std::max(std::log(summary.max), lo + 1e-9), true};
  }
  return {summary.min, std::max(summary.max, summary.min + 1e-12), false};
}

// A span of 37.5 has floor(log10) = 1, so the step is 0.1 and 12.3456 becomes 12.3. The floor of
// 1e-12 on the span keeps log10 away from 0.
double round_break(double value, ScaleSummary const& summary) {
  double const span = std::max(std::fabs(summary.max - summary.min), 1e-12);
  double const step = std::pow(10.0, std::floor(std::log10(span)) - 2.0);
  double const r = std::round(value / step) * step;
  // Data from 0 to 50 is whole, so 12.34 first snaps to 12.3 and then to 12. Below a spread of 10,
  // whole numbers would leave too few places for a break, so the fraction stays.
  bool const whole = summary.min == std::trunc(summary.min) && summary.max == std::trunc(summary.max) &&
                     summary.max - summary.min >= 10.0;
  return whole ? std::round(r) : r;
}

// Takes the breaks in the order given, so a caller that may have disturbed the order sorts first.
// The count is read before the move empties the vector.
void store_custom_breaks(render::ColorMap& map, std::vector<double> breaks) {
  render::Classes c;
  c.method = render::ClassMethod::Custom;
  c.count = static_cast<std::uint32_t>(breaks.size() + 1);
  c.breaks = std::move(breaks);
  map.classes = std::move(c);
}

std::vector<double> inner_breaks(std::span<render::ClassEntry const> classes) {
  std::vector<double> out;
  // Comparing i + 1 avoids size() - 1, which would wrap on an empty span. Classes ending at 10, 20
  // and 30 give {10, 20}.
  for (std::size_t i = 0; i + 1 < classes.size(); ++i) out.push_back(classes[i].hi);
  return out;
}

// ---- the widgets ----------------------------------------------------------


namespace {

// Distance kept between neighbouring handles, as a share of the ramp's width.
constexpr float kHandleGap = 0.004f;
// Upper limit for both the class-count stepper and "Add break".
constexpr std::size_t kMaxClasses = 12;

ImU32 class_colour(render::Rgba c) {
  c[3] = 1.0f;
  return render::pack_color_rgba8(c);
}

}  // namespace

ImGuiID break_drag_key() { return ui::global_id({"break-drag"}); }

std::optional<std::vector<double>> break_handles(ImVec2 origin, float width, ScaleAxis const& axis,
                                                 std::span<double const> inner, ScaleSummary const& summary) {
  auto& drag = kit_record<std::optional<BreakDrag>>(break_drag_key());
  // A copy from before the loop, since a handle may write or reset `drag` on its turn and the
  // handles after it must still see the state the frame began with.
  std::optional<BreakDrag> const stored = drag;
  std::optional<std::vector<double>> pending;
  Painter const painter = Painter::current();
  float const x0 = origin.x, y0 = origin.y;
  for (std::size_t k = 0; k < inner.size(); ++k) {
    // The dragged handle follows its stored position, because its break in `inner` does not change
    // until the release.
    float position = stored && stored->index == k ? stored->position : static_cast<float>(axis.position(inner[k]));
    float x = x0 + position * width;
    ImVec2 const line[2] = {ImVec2(x, y0), ImVec2(x, y0 + 60.0f)};
    painter.dashed_polyline(line, 2.0f, 3.0f, 1.0f, kit_rgba(255, 255, 255, 77));

    // The hit area is 15 x 17 points, larger than the 7 x 11 handle drawn below, so that it is
    // easier to grab.
    Response const r =
        interact(ImRect(x - 7.5f, y0 + 72.0f, x + 7.5f, y0 + 89.0f), Sense::Drag, ui::item_id("break", std::to_string(k)));
    if (r.hovered || r.held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The drag lasts while the button stays down after a press on the
    // handle, even when the toolkit lets the handle's active id go.
    bool const mine = stored && stored->index == k;
    bool const down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    bool const dragging = r.dragged || (mine && down);
    // A stored drag with the button up counts as ended too, so the release still commits if the
    // toolkit reported no stop for this handle.
    bool const ended = r.drag_stopped || (mine && !down);
    if (dragging && ImGui::IsMousePosValid() && width > 0) {
      // The limits come from the neighbours' current breaks, or the axis ends for the outermost
      // handles. Neighbours at 0.2 and 0.5 leave the range 0.204 to 0.496.
      float const lower = k > 0 ? static_cast<float>(axis.position(inner[k - 1])) + kHandleGap : 0.0f;
      float const upper = k + 1 < inner.size() ? static_cast<float>(axis.position(inner[k + 1])) - kHandleGap : 1.0f;
      // When the neighbours are closer than two gaps, upper falls below lower; clamp requires
      // ordered limits, so the handle is then pinned at lower.
      position = std::clamp((ImGui::GetIO().MousePos.x - x0) / width, lower, std::max(lower, upper));
      drag = BreakDrag{k, position};
      x = x0 + position * width;
      // Rounded the same way as on release, so the tooltip shows the number that would be stored.
      ImGui::SetTooltip("%s", format_scale_value(round_break(axis.value_at(position), summary)).c_str());
    }
    if (ended) {
      // A stop without a stored drag for this handle, such as a press that never moved it, changes
      // no break. The value comes from the position stored in an earlier frame.
      if (mine) {
        std::vector<double> out(inner.begin(), inner.end());
        out[k] = round_break(axis.value_at(stored->position), summary);
        pending = std::move(out);
      }
      drag.reset();
    }
    ImRect const handle(x - 3.5f, y0 + 75.0f, x + 3.5f, y0 + 86.0f);
    painter.rect_filled(handle, 2.0f, r.hovered || dragging ? kit_hex(0xffffff) : kit_hex(0xededed));
    painter.rect_stroke(handle, 2.0f, 1.0f, kit_hex(0x000000), StrokeSide::Centre);
  }
  return pending;
}

ClassRows class_rows(render::ColorMap const& map, std::span<render::ClassEntry const> classes,
                     ScaleSummary const& summary) {
  ClassRows out;
  out.working = inner_breaks(classes);
  std::size_t const n = classes.size();
  std::uint64_t total = 0;
  for (auto const& c : classes) total += c.count;
  // At least 1, so the percentage below does not divide by zero when the classes hold no nodes.
  total = std::max<std::uint64_t>(total, 1);
  // `edit` refers into `out`, so bounds committed by the cells land in the result directly.
  // Dragging 400 points covers the whole span: a span of 200 moves 0.5 per point. The minimum
  // keeps the speed above 0, which would select the toolkit's default.
  BoundEdit edit{out.working, std::max(std::fabs(summary.max - summary.min) / 400.0, 1e-9), out.edited};
  bool const custom = map.classes && map.classes->method == render::ClassMethod::Custom;

  constexpr float kGap = 6.0f;
  float const height = std::max(22.0f, ImGui::GetFrameHeight());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, 2.0f));
  for (std::size_t i = 0; i < n; ++i) {
    ImGui::PushID(static_cast<int>(i));
    ImVec2 const top = ImGui::GetCursorScreenPos();
    float const right = top.x + ImGui::GetContentRegionAvail().x;
    float x = top.x;
    Painter::current().rect_filled(ImRect(x, top.y + (height - 14) / 2, x + 14, top.y + (height + 14) / 2), 2.0f,
                                   class_colour(classes[i].color));
    x += 14 + kGap;
    ImGui::SetCursorScreenPos(ImVec2(x, top.y + (height - 22) / 2));
    // The lower bound of class i is break i - 1. The first class has no such break, so its cell is
    // read-only and the index 0 is just a filler.
    class_bound_cell(edit, i > 0, i > 0 ? i - 1 : 0, classes[i].lo, "lower");
    x += 66 + kGap;
    float const text_y = top.y + (height - measure_text("–", 11.0f).y) / 2;
    ImGui::SetCursorScreenPos(ImVec2(x, text_y));
    ui::small_grey_label("–");
    x += measure_text("–", 11.0f).x + kGap;
    ImGui::SetCursorScreenPos(ImVec2(x, top.y + (height - 22) / 2));
    // The upper bound of class i is break i, the same break the next row shows as its lower bound.
    // For the last row i lies past the breaks, which is why the cell must be read-only.
    class_bound_cell(edit, i + 1 < n, i, classes[i].hi, "upper");

    float rx = right;
    // With two classes a merge would leave one class and no break, so the button needs at least
    // three.
    if (custom && n > 2) {
      rx -= 22;
      ImGui::SetCursorScreenPos(ImVec2(rx, top.y + (height - 22) / 2));
      // Row i removes its upper break. The last row has none and takes the one beneath it: with 4
      // classes the rows remove breaks 0, 1, 2 and 2.
      if (icon_button(IconKind::Close, false, "Merge into the class above").clicked) out.merge = std::min(i, n - 2);
      rx -= kGap;
    }
    std::string const count = format_grouped_u64(classes[i].count);
    rx -= measure_text(count, 11.0f).x;
    ImGui::SetCursorScreenPos(ImVec2(rx, text_y));
    Response const label = ui::small_grey_label(count);
    on_hover_text(label, fmt::format("{:.1f}% of the nodes with a value",
                                     static_cast<double>(classes[i].count) * 100.0 / static_cast<double>(total)));
    // The parts were placed by hand, so the cursor goes back and the row is reported as one item;
    // this makes the layout advance by exactly one row height.
    ImGui::SetCursorScreenPos(top);
    ImGui::ItemSize(ImVec2(right - top.x, height));
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  return out;
}

// A merge works on the same vector as the committed bounds, so an edit from the same frame is kept
// with it. Merging break 1 of {10, 20, 30} stores {10, 30}, which is three classes.
bool apply_class_rows(render::ColorMap& map, ClassRows rows) {
  if (rows.merge && *rows.merge < rows.working.size()) {
    rows.working.erase(rows.working.begin() + static_cast<std::ptrdiff_t>(*rows.merge));
  } else if (!rows.edited) {
    return false;
  }
  // A typed bound may pass or equal its neighbour, so order is restored before storing; {10, 20,
  // 20} becomes {10, 20} and one class fewer.
  lists::sort_and_merge_class_breaks(rows.working);
  store_custom_breaks(map, std::move(rows.working));
  return true;
}

bool class_footer(render::ColorMap& map, std::span<render::ClassEntry const> classes,
                  ScaleSummary const* summary) {
  bool changed = false;
  float const height = 24.0f;
  ImVec2 const top = ImGui::GetCursorScreenPos();
  float const right = top.x + ImGui::GetContentRegionAvail().x;
  auto centred = [&](float h) { return top.y + (height - h) / 2; };
  if (!map.classes) {
    ImGui::SetCursorScreenPos(ImVec2(top.x, centred(measure_text("P", 11.0f).y)));
    ui::small_grey_label("Pick a method above to cut the ramp into classes.");
  } else if (map.classes->method == render::ClassMethod::Custom) {
    KitButton const button{.text = "Add break", .compact = true, .style = ButtonStyle::Quiet, .icon = IconKind::Plus};
    ImGui::SetCursorScreenPos(top);
    ImGui::BeginDisabled(classes.size() >= kMaxClasses);
    Response const r = kit_button(button);
    ImGui::EndDisabled();
    on_hover_text(r, "split the widest class in two");
    if (r.clicked && !classes.empty() && classes.size() < kMaxClasses) {
      std::size_t widest = 0;
      double best = classes[0].hi - classes[0].lo;
      for (std::size_t i = 1; i < classes.size(); ++i) {
        double const w = classes[i].hi - classes[i].lo;
        // Ties go to the later class: widths 10, 20 and 20 pick index 2. The total order also
        // ranks NaN widths, which a plain comparison would not.
        if (std::strong_order(w, best) >= 0) widest = i, best = w;
      }
      double split = (classes[widest].lo + classes[widest].hi) / 2;
      if (summary) split = round_break(split, *summary);
      std::vector<double> breaks = inner_breaks(classes);
      breaks.push_back(split);
      // The split was appended at the end and must move into place. If rounding put it on an
      // existing break, the two become one.
      lists::sort_and_merge_class_breaks(breaks);
      store_custom_breaks(map, std::move(breaks));
      changed = true;
    }
  } else {
    float x = top.x;
    ImGui::SetCursorScreenPos(ImVec2(x, centred(measure_text("C", 11.0f).y)));
    ui::small_grey_label("Classes");
    x += measure_text("Classes", 11.0f).x + 6.0f;
    ImRect const box(x, centred(22), x + 66, centred(22) + 22);
    Painter const painter = Painter::current();
    painter.rect_filled(box, 3.0f, kit_rgba(255, 255, 255, 11));
    painter.rect_stroke(box, 3.0f, 1.0f, kit_rgba(255, 255, 255, 13), StrokeSide::Inside);
    // A reference into the map, so the buttons change the count in place and leave the method as
    // it is.
    std::uint32_t& count = map.classes->count;
    ImGui::SetCursorScreenPos(box.Min);
    ImGui::BeginDisabled(count <= 2);
    bool const fewer = icon_button(IconKind::Minus, false, "Fewer classes").clicked;
    ImGui::EndDisabled();
    std::string const text = std::to_string(count);
    ImVec2 const size = measure_text(text, 11.0f);
    painter.text(ImVec2(box.Min.x + 22 + (22 - size.x) / 2, box.Min.y + (22 - size.y) / 2), text, 11.0f,
                 kit_hex(0xededed));
    ImGui::SetCursorScreenPos(ImVec2(box.Min.x + 44, box.Min.y));
    ImGui::BeginDisabled(count >= kMaxClasses);
    bool const more = icon_button(IconKind::Plus, false, "More classes").clicked;
    ImGui::EndDisabled();
    if (fewer && count > 2) --count, changed = true;
    else if (more && count < kMaxClasses) ++count, changed = true;
  }
  if (map.classes) {
    float const w = measure_text("Counts per class", 11.0f).x;
    ImGui::SetCursorScreenPos(ImVec2(right - w, centred(measure_text("C", 11.0f).y)));
    ui::small_grey_label("Counts per class");
  }
  ImGui::SetCursorScreenPos(top);
  ImGui::ItemSize(ImVec2(right - top.x, height));
  return changed;
}

}  // namespace orbel::app::scale_editor
