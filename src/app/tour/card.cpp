/*
 * Lays out the tour card from top to bottom in a fixed-width column and paints the spotlight and
 * ring around the highlighted hole. tour_card_body draws the header, title, paragraphs, optional
 * task row and footer for one step. Clicks are not acted on here: they are written into
 * TourCardRequests for the caller to carry out. Both the body and the footer override the window's
 * content region while they draw and must put it back before returning. The macro has to precede
 * the first ImGui header, since the check mark's rectangle uses ImVec2 arithmetic.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/tour/card.hpp"

#include <algorithm>
#include <string>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/tour/placement.hpp"
#include "app/kit/row_layout.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/kit/small_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/tour_pieces.hpp"

namespace orbel::app::tour {

namespace {

constexpr ImU32 kTaskFill = kit_hex(0xffffff0d, true);
constexpr float kCompactButtonHeight = 20.0f;

// The gap is exactly this height only while ItemSpacing is zero, as tour_card_body sets it;
// otherwise ImGui adds its own spacing.
void space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

}  // namespace

void tour_card_body(std::size_t step, bool done, TourSample const& sample, TourCardRequests& requests) {
  // The index is clamped, so a step past the end reads the last entry's texts.
  TourStep const& s = TOUR_STEPS[std::min(step, kTourLastStep)];
  // The content is exactly 308 wide whatever size the window had last frame.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  float const saved_right = window->ContentRegionRect.Max.x;
  window->ContentRegionRect.Max.x = ImGui::GetCursorScreenPos().x + kCardContentWidth;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The wrap position is window-local, hence GetCursorPosX here and the screen position for the
  // content region above.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kCardContentWidth);
  // A zero-height item of full width keeps the measured content width from shrinking when a step's
  // rows are narrower.
  ImGui::Dummy(ImVec2(kCardContentWidth, 0.0f));
  ui::tour_step_header(step, requests.end);
  space(10.0f);
  std::string const title = tour_text(s.title, sample);
  ui::styled_label(title, 13.0f, theme::kText, FontFamily::Medium, kCardContentWidth);
  for (std::string_view const paragraph : s.paragraphs) {
    if (paragraph.empty()) continue;
    space(7.0f);
    std::string const filled = tour_text(paragraph, sample);
    // Keep view() inside the call: the temporary it is taken from ends with this statement.
    ui::styled_label(ui::format_shortcut(filled).view(), 12.0f, theme::kDim, FontFamily::Proportional,
                     kCardContentWidth);
  }
  if (!s.task.empty()) {
    space(14.0f);
    tour_task_row(tour_text(s.task, sample), done, requests.show_me);
  }
  space(16.0f);
  tour_footer(step, requests);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleVar();
  window->ContentRegionRect.Max.x = saved_right;
}

void tour_task_row(std::string_view label, bool done, bool& show_me) {
  constexpr float kLabelLeft = 34.0f;
  float const width = kCardContentWidth;
  // The label gives up room on the right for "Done" or the wider button: at 308 points it wraps at
  // 226 when done and 194 otherwise, so its height can change with the state.
  float const wrap = width - kLabelLeft - (done ? 48.0f : 80.0f);
  float const label_height =
      family_font(FontFamily::Proportional)->CalcTextSizeA(12.0f, FLT_MAX, wrap, label.data(), label.data() + label.size()).y;
  // One 12-point line gives 30 and is raised to 36; two lines give 42.
  float const height = std::max(label_height + 18.0f, 36.0f);
  Response const row = allocate(ImVec2(width, height), Sense::None, "##tour-task");
  Painter const painter = Painter::current();
  ImRect const r = row.rect;
  float const cy = r.GetCenter().y;
  painter.rect_filled(r, 3.0f, kTaskFill);
  ImVec2 const mark(r.Min.x + 18.0f, cy);
  if (done) {
    painter.circle_filled(mark, 7.0f, theme::kText);
    paint_icon(painter, ImRect(mark - ImVec2(5.0f, 5.0f), mark + ImVec2(5.0f, 5.0f)), IconKind::Check,
               kit_rgba(0, 0, 0));
  } else {
    painter.circle_stroke(mark, 6.5f, 1.2f, theme::kHint);
  }
  painter.text_wrapped(ImVec2(r.Min.x + kLabelLeft, cy - label_height * 0.5f), wrap, label, 12.0f,
                       done ? theme::kDim : theme::kText);
  constexpr float kRightInset = 8.0f;
  if (done) {
    ImVec2 const size = measure_text("Done", 11.0f);
    painter.text(ImVec2(r.Max.x - kRightInset - size.x, cy - size.y * 0.5f), "Done", 11.0f, theme::kHint);
  } else {
    KitButton const button{.text = "Show me", .compact = true, .style = ButtonStyle::Secondary};
    float const w = kit_button_width(button);
    // Centring relies on kCompactButtonHeight matching the height a compact button really has.
    Response const b = ui::draw_at(ImVec2(r.Max.x - kRightInset - w, cy - kCompactButtonHeight * 0.5f),
                                   [&] { return kit_button(button); });
    on_hover_text(b, "Do it for me");
    // The flag is only ever set here, so the caller has to clear it.
    if (b.clicked) show_me = true;
  }
}

void tour_footer(std::size_t step, TourCardRequests& requests) {
  if (step == kTourLastStep) {
    ui::tour_welcome_actions(requests.open_bundle, requests.import_data);
    space(14.0f);
  }
  ImVec2 const start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  ui::tour_chapter_bar(step, requests.jump);
  ImGui::EndGroup();
  // EndGroup makes the whole bar the last item, so its size must be read before anything else is
  // drawn.
  float const bar_height = ImGui::GetItemRectSize().y;
  // The buttons share the bar's row, right-aligned in the content width.
  constexpr float kButtonHeight = 24.0f;
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  float const saved = w->ContentRegionRect.Max.x;
  w->ContentRegionRect.Max.x = start.x + kCardContentWidth;
  ui::draw_at(ImVec2(start.x + 128.0f, start.y + (bar_height - kButtonHeight) * 0.5f), [&] {
    ImGui::BeginGroup();
    ui::tour_card_buttons(step, step == kTourLastStep, requests.advance, requests.back);
    ImGui::EndGroup();
  });
  w->ContentRegionRect.Max.x = saved;
}

void paint_tour_spotlight(Painter const& painter, TourRect window, TourRect hole, float dim) {
  SpotlightMesh const mesh = spotlight_mesh(window, hole);
  std::vector<ImVec2> positions;
  positions.reserve(mesh.positions.size());
  for (auto const& p : mesh.positions) positions.emplace_back(p[0], p[1]);
  // The painter's vertices take straight alpha, so the premultiplied black is converted first.
  ImU32 const colour = straight_from_premultiplied(0, 0, 0, spotlight_alpha(dim));
  std::vector<ImU32> const colours(positions.size(), colour);
  painter.mesh(positions, colours, mesh.indices);
}

void paint_tour_ring(Painter const& painter, TourRect hole, float dim, float move) {
  ImRect const r(hole.x0, hole.y0, hole.x1, hole.y1);
  // The stroke is centred on the hole's edge, half a point falling on either side.
  painter.rect_stroke(r, hole_radius(hole), 1.0f, kit_rgba(0xed, 0xed, 0xed, ring_alpha(dim, move)),
                      StrokeSide::Centre);
}

}  // namespace orbel::app::tour
