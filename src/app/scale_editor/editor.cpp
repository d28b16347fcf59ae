/*
 * Draws the colour scale button and the popup beneath it, where the user picks a classing method
 * and edits breaks over a histogram. colour_scale_button keeps the open flag in the ui memory and
 * calls colour_scale_editor, which shows the method list and, once statistics exist, editor_body.
 * Edits go straight into the ColorMap, while the drawing reads the StyleMapping passed in, so a
 * frame that changes the map still shows the old classes. The returned bool tells the caller that
 * the map changed. Within a frame the method list comes first, then the handles, the class rows
 * and the footer.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/scale_editor/editor.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/scale_editor/scale_format.hpp"
#include "app/kit/list_rows.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_ids.hpp"
#include "render/classify.hpp"
#include "render/palette.hpp"

namespace orbel::app::scale_editor {

namespace {

// Alpha is forced to 1 so that a translucent class or palette colour still shows fully in the
// histogram and the band.
ImU32 opaque(render::Rgba c) {
  c[3] = 1.0f;
  return render::pack_color_rgba8(c);  // red in the low byte, as ImU32
}

}  // namespace

// With classes, the colour is that of the class holding the value; otherwise the value goes
// through the legend's scale to a palette entry. `breaks` must be sorted, as it is searched by
// halving.
ImU32 scale_colour_of_value(bool class_mode, std::span<double const> breaks, render::StyleMapping const& resolution,
                            ScaleSummary const& summary, double value) {
  auto const& classes = resolution.legend.classes;
  if (class_mode && !classes.empty()) {
    // Counts the breaks at or below the value, so a value equal to a break belongs to the class
    // above it: with {10, 20}, 5 gives class 0, 10 gives 1 and 25 gives 2. The cap guards against
    // more breaks than classes.
    auto const above = std::upper_bound(breaks.begin(), breaks.end(), value) - breaks.begin();
    auto const index = std::min<std::size_t>(static_cast<std::size_t>(above), classes.size() - 1);
    return opaque(classes[index].color);
  }
  std::string const& name = resolution.legend.scale;
  render::ScaleKind kind = name == "Log" ? render::ScaleKind::Log
                           : name == "Sqrt" ? render::ScaleKind::Sqrt
                                            : render::ScaleKind::Linear;
  std::span<double const> points;
  // Quantile points take precedence over the scale's name, and a name that is neither Log nor Sqrt
  // reads as linear.
  if (resolution.legend.quantiles) {
    kind = render::ScaleKind::Quantile;
    points = *resolution.legend.quantiles;
  }
  // The shared position puts values <= 0 at the bottom of a log scale; here
  // they have no position.
  if (kind == render::ScaleKind::Log && !(value > 0)) return kNoPositionColour;
  // A legend without a domain of its own uses the data's range.
  auto const domain = resolution.legend.domain.value_or(std::pair{summary.min, summary.max});
  auto const t = render::scale_position(kind, domain, points, value);
  if (!t || resolution.palette.empty()) return kNoPositionColour;
  double const last = static_cast<double>(resolution.palette.size() - 1);
  // The position is spread over 256 steps, so 0.5 gives 127.5 and rounds to entry 128. A shorter
  // palette is capped at its last entry and not stretched.
  double const index = std::clamp(std::round(static_cast<double>(*t) * 255.0), 0.0, std::min(255.0, last));
  return opaque(resolution.palette[static_cast<std::size_t>(index)]);
}

// Picks log for data spread over more than a factor of 100, or with a mean in the lowest 15% of
// the range. For 0 to 100 with a smallest positive value of 2 the ratio is 50, but a mean of 10 is
// below 15, so it is still log.
bool default_log_axis(ScaleSummary const& s) {
  if (!std::isfinite(s.min_positive)) return false;
  return s.max / s.min_positive > 100.0 || (s.max - s.min) * 0.15 > s.mean - s.min;
}

namespace {

// A frame with inner margins: the content starts `left` and `top` in and
// ends `right` short of the available width; `bottom` is added below it.
class Margins {
 public:
  // Both rects are narrowed because ImGui takes available widths from one or the other depending
  // on the context. `left` must not be 0, since Indent reads 0 as its default spacing.
  Margins(float left, float right, float top, float bottom) : left_(left), right_(right), bottom_(bottom) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    saved_max_ = w->ContentRegionRect.Max.x;
    w->ContentRegionRect.Max.x -= right_;
    w->WorkRect.Max.x -= right_;
    ImGui::Indent(left_);
    if (top > 0) ImGui::Dummy(ImVec2(0, top));
  }
  // Undoes the constructor, so it must run with the same window current, and nested margins must
  // end in reverse order; scoped locals give both.
  ~Margins() {
    if (bottom_ > 0) ImGui::Dummy(ImVec2(0, bottom_));
    ImGui::Unindent(left_);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->ContentRegionRect.Max.x = saved_max_;
    w->WorkRect.Max.x += right_;
  }
  // A copy would unindent and widen the window a second time.
  Margins(Margins const&) = delete;
  Margins& operator=(Margins const&) = delete;

 private:
  float left_, right_, bottom_;
  float saved_max_ = 0;
};

// The extensions let the line run past the surrounding margins; the body passes 14 on both sides
// to cancel its own. The half point centres the 1 point line on a pixel row.
void separator_line(float extend_left, float extend_right) {
  ImVec2 const at = ImGui::GetCursorScreenPos();
  float const width = ImGui::GetContentRegionAvail().x;
  Painter::current().line(ImVec2(at.x - extend_left, at.y + 0.5f), ImVec2(at.x + width + extend_right, at.y + 0.5f),
                          1.0f, kit_rgba(255, 255, 255, 15));
  ImGui::Dummy(ImVec2(width, 1.0f));
}

struct MethodChoice {
  std::string_view title;
  std::string_view hint;
  // Empty for the continuous ramp, which is stored as a map without classes.
  std::optional<render::ClassMethod> method;
};
constexpr MethodChoice kMethods[] = {
    {"Continuous", "Smooth ramp", std::nullopt},
    {"Quantize", "Equal interval", render::ClassMethod::EqualInterval},
    {"Quantile", "Equal count", render::ClassMethod::Quantile},
    {"Jenks natural breaks", "", render::ClassMethod::Jenks},
    {"Custom breaks", "", render::ClassMethod::Custom},
};

bool method_list(render::ColorMap& map, render::StyleMapping const* resolution) {
  // -1 for the continuous ramp.
  int const current = map.classes ? static_cast<int>(map.classes->method) : -1;
  // The class count carries over from one method to the next; coming from the continuous ramp it
  // starts at 6.
  std::uint32_t const count = map.classes ? map.classes->count : 6;
  bool changed = false;
  Margins const frame(4, 4, 4, 4);
  for (auto const& choice : kMethods) {
    bool const active = (choice.method ? static_cast<int>(*choice.method) : -1) == current;
    Response const r = ui::scale_method_row(active, choice.title, active, [&](ui::RightToLeft& rtl) {
      Painter const painter = Painter::current();
      if (active) {
        paint_icon(painter, rtl.place(12, 12), IconKind::Check, kit_hex(0xededed));
      } else if (!choice.hint.empty()) {
        ImVec2 const size = measure_text(choice.hint, 11.0f);
        painter.text(rtl.place(size.x, size.y).Min, choice.hint, 11.0f, theme::kHint);
      }
    });
    // A click on the current method is ignored, so custom breaks are not rebuilt by picking
    // "Custom breaks" again. After the first change the loop goes on just to draw the remaining
    // rows.
    if (!r.clicked || active || changed) continue;
    changed = true;
    if (!choice.method) {
      map.classes.reset();
      continue;
    }
    render::Classes next{*choice.method, count, {}};
    // Custom starts from the breaks on screen, so switching to it keeps the present classes as the
    // starting point.
    if (*choice.method == render::ClassMethod::Custom && resolution != nullptr) {
      next.breaks = inner_breaks(resolution->legend.classes);
      auto const& stats = resolution->legend.stats;
      // Coming from the continuous ramp there are no breaks to take over, so the range is cut
      // evenly: 0 to 60 with 6 classes gives 10, 20, 30, 40 and 50.
      if (next.breaks.empty() && stats && count >= 2)
        for (std::uint32_t j = 1; j < count; ++j) next.breaks.push_back(stats->min + j * (stats->max - stats->min) / count);
    }
    map.classes = std::move(next);
  }
  return changed;
}

// A label word and its value, as one measured pair.
struct StatText {
  std::string word, value;
  // The 5 points are the gap statistics_row leaves between word and value; the two must agree or
  // Mean and Max end up misplaced.
  float width() const { return measure_text(word, 11.0f).x + 5.0f + measure_text(value, 11.0f).x; }
};

void statistics_row(ScaleSummary const& s) {
  Response const row = allocate(ImVec2(ImGui::GetContentRegionAvail().x, 16.0f), Sense::Hover, "##scale-stats");
  Painter const painter = Painter::current();
  StatText const texts[3] = {{"Min", format_scale_value(s.min)},
                             {"Mean", format_scale_value(s.mean)},
                             {"Max", format_scale_value(s.max)}};
  // Min starts at the left edge, Mean is centred and Max ends at the right edge, which is why the
  // widths are measured first.
  float const lefts[3] = {row.rect.Min.x, row.rect.GetCenter().x - texts[1].width() / 2,
                          row.rect.Max.x - texts[2].width()};
  for (int i = 0; i < 3; ++i) {
    ImVec2 const w = measure_text(texts[i].word, 11.0f);
    float const y = row.rect.GetCenter().y - w.y / 2;
    painter.text(ImVec2(lefts[i], y), texts[i].word, 11.0f, kit_hex(0x7f7f7f));
    painter.text(ImVec2(lefts[i] + w.x + 5.0f, y), texts[i].value, 11.0f, kit_hex(0xededed));
  }
}

// Draws the body from top to bottom and applies the edits as they occur. `classes` comes from the
// resolution and stays the same through the frame even after the map has been changed.
bool editor_body(render::ColorMap& map, render::StyleMapping const& resolution, ScaleSummary const& summary) {
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 10.0f));
  statistics_row(summary);

  ImGuiStorage& memory = kit_memory();
  ImGuiID const log_key = ui::global_id({"scale-editor-log"});
  // Without a stored choice the default is worked out again in each frame, so it follows the data.
  bool log = memory.GetInt(log_key, default_log_axis(summary) ? 1 : 0) != 0;

  {  // histogram header
    ImVec2 const top = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + (24 - measure_text("H", 11.0f).y) / 2));
    ui::small_grey_label("Histogram");
    ImGui::SetCursorScreenPos(ImVec2(top.x + width - 104.0f, top.y));
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    float const saved = w->ContentRegionRect.Max.x;
    w->ContentRegionRect.Max.x = top.x + width;
    bool const before = log;
    ui::segmented_control(log, {ui::SegmentOption<bool>{"Linear", false, {}}, ui::SegmentOption<bool>{"Log", true, {}}});
    w->ContentRegionRect.Max.x = saved;
    // Stored just on a switch; storing the default as well would freeze it for data that arrives
    // later.
    if (log != before) memory.SetInt(log_key, log ? 1 : 0);
    ImGui::SetCursorScreenPos(top);
    ImGui::ItemSize(ImVec2(width, 24.0f));
  }

  // From here on axis.log decides and not `log`, because scale_axis falls back to linear when no
  // value is above 0.
  ScaleAxis const axis = scale_axis(summary, log);
  if (axis.log && summary.non_positive > 0)
    ui::small_grey_label(fmt::format("{} values \u2264 0 sit at the left edge", format_grouped_u64(summary.non_positive)));

  auto const& classes = resolution.legend.classes;
  // Both are needed: a method picked just now may have no resolved classes yet, and a legend may
  // still hold classes the map has dropped. In either case the continuous ramp is drawn.
  bool const class_mode = map.classes.has_value() && !classes.empty();
  std::vector<double> const inner = class_mode ? inner_breaks(classes) : std::vector<double>{};

  float const width = ImGui::GetContentRegionAvail().x;
  // Hover without claiming it, so the break handles over the area can.
  Response const area = allocate(ImVec2(width, 112.0f), Sense::None, "##scale-histogram");
  float const x0 = area.rect.Min.x, y0 = area.rect.Min.y;
  Painter const painter = Painter::current();
  // The bins must match the axis, since the log bins are evenly spaced in logarithms and the
  // linear ones in values.
  auto const& bins = axis.log ? summary.log_bins : summary.lin_bins;
  // Starts at 1 so that an empty histogram does not divide by zero.
  std::uint64_t top_count = 1;
  for (auto c : bins) top_count = std::max(top_count, c);
  float const bin_w = width / static_cast<float>(bins.size());
  for (std::size_t i = 0; i < bins.size(); ++i) {
    if (bins[i] == 0) continue;
    // The square root lifts small bins: a bin with 1% of the top count is 5.8 points high and not
    // 0.58. At least 1.5 points keeps a filled bin visible, and empty bins are skipped above.
    float const h = std::max(std::sqrt(static_cast<float>(bins[i]) / static_cast<float>(top_count)) * 58.0f, 1.5f);
    // The colour is taken at the middle of the bin, turned back from axis position to value, so a
    // bar cut by a break takes the colour of the class at its centre.
    double const centre = axis.value_at((static_cast<double>(i) + 0.5) / static_cast<double>(bins.size()));
    painter.rect_filled(ImRect(x0 + i * bin_w + 0.5f, y0 + 60 - h, x0 + (i + 1) * bin_w - 0.5f, y0 + 60), 0.0f,
                        scale_colour_of_value(class_mode, inner, resolution, summary, centre));
  }
  painter.line(ImVec2(x0, y0 + 60), ImVec2(x0 + width, y0 + 60), 1.0f, kit_rgba(255, 255, 255, 31));
  if (class_mode) {
    for (auto const& c : classes) {
      float const a = static_cast<float>(axis.position(c.lo)), b = static_cast<float>(axis.position(c.hi));
      render::Rgba colour = c.color;
      colour[3] = 1.0f;
      // The larger of a and b keeps the rectangle from turning inside out if a class has its
      // bounds reversed.
      painter.rect_filled(ImRect(x0 + a * width, y0 + 64, x0 + std::max(a, b) * width, y0 + 72), 0.0f,
                          render::pack_color_rgba8(colour));
    }
  } else {
    // The ramp is approximated by 64 strips coloured at their middles; the extra half point covers
    // the seam between neighbours.
    for (int j = 0; j < 64; ++j)
      painter.rect_filled(ImRect(x0 + j / 64.0f * width, y0 + 64, x0 + (j + 1) / 64.0f * width + 0.5f, y0 + 72), 0.0f,
                          scale_colour_of_value(false, {}, resolution, summary, axis.value_at((j + 0.5) / 64.0)));
  }
  {  // axis labels; break labels only where they overlap nothing drawn
    // Horizontal extents of the labels drawn so far. The two end labels go in first and so win
    // over the breaks, and an earlier break wins over a later one.
    std::vector<std::pair<float, float>> spans;
    auto draw_label = [&](std::string const& text, float left) {
      painter.text(ImVec2(left, y0 + 91), text, 9.5f, kit_hex(0x7f7f7f));
      spans.emplace_back(left, left + measure_text(text, 9.5f).x);
    };
    std::string const lo = format_scale_value(summary.min), hi = format_scale_value(summary.max);
    draw_label(lo, x0);
    draw_label(hi, x0 + width - measure_text(hi, 9.5f).x);
    for (double b : inner) {
      std::string const text = format_scale_value(b);
      float const w = measure_text(text, 9.5f).x;
      float const left = x0 + static_cast<float>(axis.position(b)) * width - w / 2;
      bool clear = true;
      // Clear means at least 6 points away from each drawn label, on one side or the other.
      for (auto [a, z] : spans) clear = clear && (left + w + 6 <= a || left - 6 >= z);
      if (clear) draw_label(text, left);
    }
  }
  if (class_mode) {
    // Runs after the bars and the band so the handles are painted on top of them.
    if (auto pending = break_handles(ImVec2(x0, y0), width, axis, inner, summary)) {
      store_custom_breaks(map, std::move(*pending));
      changed = true;
    }
  }
  if (map.classes && !classes.empty()) {
    ClassRows rows = class_rows(map, classes, summary);
    // The rows are drawn regardless, but after a handle release their result is dropped: it was
    // built from the old breaks and would overwrite the new ones.
    if (!changed) changed = apply_class_rows(map, std::move(rows));
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 3.0f));  // the separator sits 4 points above the footer
  separator_line(14, 14);
  ImGui::Dummy(ImVec2(0, 3.0f));
  // Called inside the condition and not after an `||`, which would skip drawing the footer once
  // `changed` is true.
  if (class_footer(map, classes, &summary)) changed = true;
  return changed;
}

ImU32 white(int alpha) { return kit_rgba(255, 255, 255, static_cast<std::uint8_t>(alpha)); }

std::string_view method_title(render::ClassMethod m) {
  switch (m) {
    case render::ClassMethod::EqualInterval: return "Equal interval";
    case render::ClassMethod::Quantile: return "Quantile";
    case render::ClassMethod::Jenks: return "Jenks natural breaks";
    case render::ClassMethod::Custom: return "Custom breaks";
  }
  // Reached for an enum value outside the four cases; the switch has no default, so compilers can
  // warn when a method is added.
  return "Custom breaks";
}

}  // namespace

bool colour_scale_editor(render::ColorMap& map, render::StyleMapping const* resolution) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  bool changed = method_list(map, resolution);
  separator_line(0, 0);
  // The conditional makes a temporary optional, empty without a resolution, and the const
  // reference keeps it alive to the end of the function.
  auto const& stats = resolution != nullptr ? resolution->legend.stats : std::nullopt;
  if (stats) {
    Margins const frame(14, 14, 12, 14);
    if (editor_body(map, *resolution, summary_of(*stats))) changed = true;
  } else {
    Margins const frame(14, 14, 12, 12);
    ui::small_grey_label_wrapped("The values appear once the colour is applied.");
  }
  ImGui::PopStyleVar();
  return changed;
}

// Returns true just when the open popup changed the map; opening or closing it does not count as a
// change.
bool colour_scale_button(render::ColorMap& map, render::StyleMapping const* resolution) {
  ImGuiStorage& memory = kit_memory();
  ImGuiID const open_key = ui::global_id({"color-scale-editor"});
  bool open = false;
  // Below 0 means the flag has not been stored yet. The environment can then open the popup at
  // start; the flag is written at the end of this call, so later frames use the stored value.
  if (memory.GetInt(open_key, -1) < 0) {
    char const* env = std::getenv("ORBEL_OPEN");
    open = env != nullptr && std::string_view(env) == "color-scale";
  } else {
    open = memory.GetInt(open_key) != 0;
  }
  Response const r = allocate(ImVec2(ImGui::GetContentRegionAvail().x, 26.0f), Sense::Click, "##color-scale");
  if (r.clicked) open = !open;

  Painter const painter = Painter::current();
  ImU32 const fill = r.hovered || open ? white(17) : white(11);
  if (open) {
    ImRect ring = r.rect;
    ring.Expand(2.0f);
    painter.rect_filled(ring, 5.0f, fill);
    painter.rect_stroke(ring, 5.0f, 3.0f, white(13), StrokeSide::Outside);
  }
  painter.rect_filled(r.rect, 3.0f, fill);
  painter.rect_stroke(r.rect, 3.0f, 1.0f, open ? white(77) : white(13), StrokeSide::Centre);
  std::string const title = map.classes ? std::string(method_title(map.classes->method)) : "Continuous";
  std::string detail = "smooth ramp";
  if (map.classes) {
    // The number of classes in the legend is preferred, since it is what is drawn and may differ
    // from the count asked for; without resolved classes the requested count is shown.
    std::size_t n = resolution != nullptr ? resolution->legend.classes.size() : 0;
    if (n == 0) n = map.classes->count;
    detail = fmt::format("{} classes", n);
  }
  ImVec2 const ts = measure_text(title, 12.0f);
  float const cy = r.rect.GetCenter().y;
  painter.text(ImVec2(r.rect.Min.x + 8.0f, cy - ts.y / 2), title, 12.0f, kit_hex(0xededed));
  ImVec2 const ds = measure_text(detail, 11.0f);
  painter.text(ImVec2(r.rect.Min.x + 8.0f + ts.x + 8.0f, cy - ds.y / 2), detail, 11.0f, kit_hex(0x7f7f7f));
  ImVec2 const ic(r.rect.Max.x - 12.0f, cy);
  paint_icon(painter, ImRect(ic.x - 5, ic.y - 5, ic.x + 5, ic.y + 5), open ? IconKind::ChevronUp : IconKind::ChevronDown,
             kit_hex(0x7f7f7f));

  bool changed = false;
  if (open) {
    // A window placed by hand under the button, so the open flag stays the
    // kit's: a click outside it and outside the button closes it.
    ImGui::SetNextWindowPos(ImVec2(r.rect.Min.x, r.rect.Max.y + 4.0f));
    // The width is fixed and a height of 0 lets the window fit its content.
    ImGui::SetNextWindowSize(ImVec2(kPopupWidth, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse;
    ImGui::SetNextWindowSizeConstraints(ImVec2(kPopupWidth, 0), ImVec2(kPopupWidth, 1e6f));
    if (ImGui::Begin("##color-scale-popup", nullptr, flags)) {
      // The zero padding is meant for this window alone, so it is popped straight after Begin, in
      // both branches, before the content can open windows that would inherit it.
      ImGui::PopStyleVar();
      changed = colour_scale_editor(map, resolution);
      // A press on an item inside the popup must not count as outside, hence the flag for active
      // items. A press on the button is left to the toggle above; otherwise both could act on one
      // click.
      bool const outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                           !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                                   ImGuiHoveredFlags_ChildWindows) &&
                           !r.rect.Contains(ImGui::GetIO().MousePos);
      if (outside) open = false;
    } else {
      ImGui::PopStyleVar();
    }
    // ImGui wants End after Begin even when Begin returned false.
    ImGui::End();
  }
  // Written after the popup has run, so a click outside closes it from the next frame on.
  memory.SetInt(open_key, open ? 1 : 0);
  return changed;
}

}  // namespace orbel::app::scale_editor
