/*
 * Offers the product tour on a first run and acts on the answer. Each frame draw_welcome_sheet
 * checks through sheet_may_show whether the offer still stands, waits out the delay and a held
 * pointer, then puts a dark backdrop window over the display and the sheet window over that.
 * draw_welcome_hero paints the content and reports clicks through two flags, which are handled
 * once both windows are closed. Taking the tour goes to open_social_sample_for_tour; another
 * answer is recorded in the tour state and the preferences.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/tour/welcome_sheet.hpp"

#include <imgui_internal.h>

#include <array>
#include <utility>

#include "app/brand/brand.hpp"
#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "app/tour/hero_image.hpp"
#include "app/tour/tour.hpp"
#include "app/kit/text_looks.hpp"

namespace orbel::app::tour {

namespace {

constexpr ImU32 kSheetFill = kit_hex(0x0f0e0e);
// Alpha 150 of 255 darkens what lies beneath by about 59 %.
constexpr ImU32 kBackdrop = IM_COL32(0, 0, 0, 150);
constexpr ImU32 kOutline = IM_COL32(255, 255, 255, 23);  // about 9 %
constexpr float kMargin = 28.0f;

void space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// The picture as a GUI texture, made once; none without a texture maker or
// when the picture does not decode.
ImTextureID hero_texture(AppState& state) {
  if (state.hero_texture) return reinterpret_cast<ImTextureID>(state.hero_texture->id);
  bool& tried = kit_record<bool>(kit_id("hero-tried"));
  if (tried || !state.make_gui_texture) return nullptr;
  // Set before decoding, so a picture that fails is not decoded again on every frame. Without a
  // texture maker the function returns earlier and leaves this unset, so a maker supplied later
  // still gets its chance.
  tried = true;
  auto image = decode_png_rgba(welcome_hero_png());
  if (!image) return nullptr;
  state.hero_texture = state.make_gui_texture(image->rgba, image->width, image->height, "hero");
  return state.hero_texture ? reinterpret_cast<ImTextureID>(state.hero_texture->id) : nullptr;
}

// The lower half of the picture fading into the sheet.
void paint_fade(Painter const& painter, ImRect picture, ImU32 background) {
  float const mid = (picture.Min.y + picture.Max.y) * 0.5f;
  // The same colour with zero alpha, not transparent black: between the two ends just the opacity
  // changes, so the fade has no dark band.
  ImU32 const clear = background & ~IM_COL32_A_MASK;
  std::array<ImVec2, 4> const at{ImVec2(picture.Min.x, mid), ImVec2(picture.Max.x, mid), picture.Max,
                                 ImVec2(picture.Min.x, picture.Max.y)};
  // Matches the corner order above, clockwise from the upper left: the two at mid-height are
  // clear, the two at the bottom have the full background colour.
  std::array<ImU32, 4> const colours{clear, clear, background, background};
  std::array<std::uint32_t, 6> const indices{0, 1, 2, 0, 2, 3};
  painter.mesh(at, colours, indices);
}

}  // namespace

namespace {

// `tour_offered` carries the answer over from earlier runs, `sheet_dismissed` covers this one. A
// running job merely postpones the sheet, which may still appear when the jobs are over.
bool sheet_may_show(AppState const& state) {
  bool const open = state.workspace && state.workspace->dataset;
  return !state.prefs.tour_offered && !state.tour.sheet_dismissed && state.prefs.recent.empty() &&
         state.sample_social_media && !open && !any_job_running(state.job_list) && !state.tour.active;
}

}  // namespace

bool welcome_sheet_due(AppState const& state, double gui_time) {
  return sheet_may_show(state) && gui_time > kWelcomeSheetDelay;
}

void draw_welcome_hero(float width, ImU32 background, bool& take_tour, bool& own_way, ImTextureID picture) {
  // With no spacing between items, heights are exactly those given below, and the cursor ends at
  // the content's lower edge, from which both the outline and draw_welcome_sheet take the sheet's
  // height.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  ImVec2 const origin = ImGui::GetCursorScreenPos();
  Painter const painter = Painter::current();
  ImRect const image(origin, origin + ImVec2(width, width * 9.0f / 16.0f));
  if (picture) painter.list()->AddImage(picture, image.Min, image.Max);
  paint_fade(painter, image, background);
  // Reserves 34 points less than the picture's height, so the text starts over its faded lower
  // edge: at a width of 460 the picture is 258.75 high and the logo row begins 224.75 below the
  // top.
  ImGui::Dummy(ImVec2(width, image.GetHeight() - 34.0f));

  float const text_width = width - 2.0f * kMargin;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + kMargin, ImGui::GetCursorScreenPos().y));
  ImGui::BeginGroup();
  // An item without height that gives the group its full text width, whatever the widths of the
  // items after it.
  ImGui::Dummy(ImVec2(text_width, 0.0f));
  {
    constexpr float kLogo = 30.0f;
    ImVec2 const row = ImGui::GetCursorScreenPos();
    paint_brand_logo(painter, ImRect(row, row + ImVec2(kLogo, kLogo)), theme::kText, ImGui::GetTime());
    std::string_view const heading = "Welcome to Orbel";
    ImVec2 const size = measure_text(heading, 26.0f, FontFamily::Light);
    painter.text(ImVec2(row.x + kLogo + 12.0f, row.y + (kLogo - size.y) * 0.5f), heading, 26.0f, theme::kText,
                 FontFamily::Light);
    // The logo and the heading are painted directly and take no layout space, so this empty item
    // reserves their row.
    ImGui::Dummy(ImVec2(text_width, std::max(kLogo, size.y)));
  }
  space(14.0f);
  ui::styled_label("Orbel turns large directed graphs into maps you can explore, question and render, from a few "
                   "hundred nodes to tens of millions.",
                   13.0f, theme::kText, FontFamily::Proportional, text_width);
  space(10.0f);
  ui::styled_label("Take a five-minute tour on a sample: six months of social media in a fictional country. You'll "
                   "learn the window and its essential controls, then follow a rumour and find a network of "
                   "coordinated accounts.",
                   13.0f, theme::kDim, FontFamily::Proportional, text_width);
  space(22.0f);
  // The two flags are set and never cleared here, so the caller must pass them in as false.
  if (kit_button({.text = "Take the tour", .style = ButtonStyle::Primary, .icon = IconKind::Play}).clicked)
    take_tour = true;
  ImGui::SameLine(0.0f, 8.0f);
  if (kit_button({.text = "Explore on my own", .style = ButtonStyle::Quiet}).clicked) own_way = true;
  space(14.0f);
  ui::small_grey_label("The tour stays on the welcome screen and in Help \u25b8 Product tour.");
  ImGui::EndGroup();
  space(24.0f);
  ImVec2 const end = ImGui::GetCursorScreenPos();
  ImRect const whole(origin, ImVec2(origin.x + width, end.y));
  // Drawn last so that the outline lies over the picture and the fade.
  painter.rect_stroke(whole, 6.0f, 1.0f, kOutline, StrokeSide::Inside);
  ImGui::PopStyleVar();
}

void draw_welcome_sheet(AppState& state) {
  double const now = ImGui::GetTime();
  // Meets the test in welcome_sheet_due without a gap: at exactly 0.8 seconds this branch still
  // waits. At 0.5 it asks for a frame 0.31 seconds later, the extra 0.01 making sure that frame
  // falls past the limit.
  if (sheet_may_show(state) && now <= kWelcomeSheetDelay) {
    // Nothing else may wake the loop before then: no input is needed.
    request_repaint_after(kWelcomeSheetDelay - now + 0.01);
    return;
  }
  if (!welcome_sheet_due(state, now)) return;
  // A click begun before the sheet showed belongs to what was under the
  // pointer then: the sheet waits until the buttons are up and no control
  // holds the pointer.
  bool& shown = kit_record<bool>(kit_id("welcome-sheet-shown"));
  ImGuiContext const& g = *GImGui;
  bool const pointer_held = ImGui::IsAnyMouseDown() || (g.ActiveId != 0 && g.ActiveIdSource == ImGuiInputSource_Mouse);
  // Holds back the first appearance only; once `shown` is set, pressing a button on the sheet does
  // not make it vanish.
  if (!shown && pointer_held) {
    request_repaint();
    return;
  }
  bool const appearing = !std::exchange(shown, true);
  ImGuiIO const& io = ImGui::GetIO();
  ImRect const screen(ImVec2(0.0f, 0.0f), io.DisplaySize);
  constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoNav;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);

  // The backdrop takes every click outside the sheet.
  ImGui::SetNextWindowPos(screen.Min);
  ImGui::SetNextWindowSize(screen.GetSize());
  ImGui::Begin("##welcome-backdrop", nullptr, kLayer);
  // Raised before the sheet's window is, so the sheet ends up above the backdrop and receives its
  // own clicks.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* backdrop_list = ImGui::GetWindowDrawList();
  backdrop_list->PushClipRect(screen.Min, screen.Max, false);
  Painter(backdrop_list, screen).rect_filled(screen, 0.0f, kBackdrop);
  backdrop_list->PopClipRect();
  bool const backdrop_clicked = interact(screen, Sense::Click, kit_id("welcome-backdrop")).clicked;
  end_window();

  bool take_tour = false, own_way = false;
  ImGui::SetNextWindowPos(screen.GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Its buttons take the keyboard focus (Tab) and Space or Return.
  // A window that sizes itself is hidden in its first frame; the next one
  // shows it, whether or not anything else happens.
  if (appearing) request_repaint();
  // Takes NoNav back out of the shared flags, which the backdrop keeps, so that Tab can reach the
  // sheet's buttons.
  ImGui::Begin("welcome-sheet", nullptr, (kLayer & ~ImGuiWindowFlags_NoNav) | ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The fill under the content: the window's size is known only afterwards.
  ImDrawListSplitter splitter;
  // Content is recorded in channel 1 first and the fill in channel 0 afterwards; merging puts
  // channel 0 underneath, although it was drawn later.
  splitter.Split(window->DrawList, 2);
  splitter.SetCurrentChannel(window->DrawList, 1);
  ImVec2 const origin = ImGui::GetCursorScreenPos();
  draw_welcome_hero(kWelcomeSheetWidth, kSheetFill, take_tour, own_way, hero_texture(state));
  ImRect const sheet(origin, ImVec2(origin.x + kWelcomeSheetWidth, ImGui::GetCursorScreenPos().y));
  splitter.SetCurrentChannel(window->DrawList, 0);
  window->DrawList->AddRectFilled(sheet.Min, sheet.Max, kSheetFill, 6.0f);
  splitter.Merge(window->DrawList);
  end_window();
  ImGui::PopStyleVar(2);

  bool const escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  // The tour's start sets `sheet_dismissed` and `tour_offered` itself. If the sample cannot be
  // installed it sets neither, so the sheet stays up beside the error notice.
  if (take_tour) {
    open_social_sample_for_tour(state);
  } else if (own_way || backdrop_clicked || escape) {
    state.tour.sheet_dismissed = true;
    state.prefs.tour_offered = true;
    save_prefs(state.prefs);
  }
}

}  // namespace orbel::app::tour
