/*
 * Runs the product tour as a step machine that advances once per frame.
 * open_social_sample_for_tour resets state.tour and asks for the sample; draw_tour_card then waits
 * until that dataset, its layout and the queued commands are through, runs the step's entry action
 * once, places the card by the step's anchor and draws the dimming layer and the card. The card's
 * clicks and keys go to act, which ends the tour or moves it with go_to_tour_step. Panels must
 * mark their anchors earlier in the same frame, since a record from an older frame is ignored.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/tour/tour.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/render/compositions.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "app/state/open.hpp"
#include "app/shell/settling_windows.hpp"
#include "app/tour/card.hpp"
#include "app/tour/placement.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/kit/glass_card.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/ui_ids.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::tour {

namespace {

// Where an anchor was last drawn and in which frame. The default frame of -1 equals no real frame
// count, so an unset record cannot pass for a current one.
struct AnchorRecord {
  ImRect rect;
  TourAnchor anchor = TourAnchor::TopBar;
  int frame = -1;
};

std::vector<AnchorRecord>& anchor_records() {
  return kit_record<std::vector<AnchorRecord>>(kit_id("tour-anchors"));
}

// The manifest's "dataset_id" when it is a string; empty for anything else.
std::string read_dataset_id(std::filesystem::path const& manifest) {
  std::string text;
  if (!core::read_file_text(manifest.c_str(), text)) return {};
  auto const tree = json::parse(text);
  if (!tree) return {};
  json::Value const* id = tree->find("dataset_id");
  std::string const* s = id ? id->as_string() : nullptr;
  return s ? *s : std::string();
}

// Returns at once outside render mode, so callers need no check of their own.
void leave_render_workspace(AppState& state) {
  if (!state.render_mode) return;
  state.render_mode = false;
  // The qualifier matters: without it the call would come back to this function and return at
  // once, because the flag is already cleared.
  render::leave_render_workspace(state);
}

// Dereferences the workspace unchecked, so a caller must know that one exists. draw_tour_card
// calls it after tour_sample_on_screen has returned true, which proves that.
bool view_ready(AppState const& state) {
  Workspace const& ws = *state.workspace;
  return ws.scene != nullptr && ws.layout_slot.has_value();
}

// Opens panels and closes none, so whatever the user already had open stays. `controls_tab` has an
// effect for the Controls panel alone.
void show_panels(AppState& state, TourPanels panels, std::uint8_t controls_tab) {
  switch (panels) {
    case TourPanels::None: break;
    case TourPanels::Controls:
      ui::set_panel_flag("controls", true);
      kit_memory().SetInt(ui::controls_tab_id(), controls_tab);
      break;
    case TourPanels::Inspector: ui::set_panel_flag("inspector", true); break;
    case TourPanels::NodeTable:
    case TourPanels::Timeline:
      ui::set_panel_flag("table", true);
      // The node table and the timeline share the "table" panel: tab 1 is the timeline, tab 0 the
      // node table.
      state.bottom_tab = panels == TourPanels::Timeline ? 1 : 0;
      break;
  }
}

void enter_step(AppState& state, std::size_t step) {
  TourState& t = state.tour;
  // Step 14 may keep the Render workspace open; entering another step leaves it, whether the user
  // came by Next, Back or a jump.
  if (step != 14) leave_render_workspace(state);
  TourStep const& s = TOUR_STEPS[step];
  show_panels(state, s.entry_panels, s.controls_tab);
  if (!s.entry_script.empty()) queue_script(state, tour_script(s.entry_script, kTourSample));
  // The zoom that tour_task_done compares with: with 2.0 stored here, the zoom task is done from a
  // camera zoom of 3.6 (1.8 times as much).
  t.zoom_baseline = state.workspace ? state.workspace->camera.zoom : 1.0;
  t.entered = true;
}

bool author_selected(AppState const& state, TourSample const& sample) {
  if (!state.workspace || !state.workspace->dataset) return false;
  Workspace const& ws = *state.workspace;
  if (!ws.selection || ws.selection->kind != Selection::Kind::Node) return false;
  // Must stay ahead of node_id_text, which is given this index: a selection beyond the node count
  // counts as no match.
  if (ws.selection->index >= ws.dataset->node_count()) return false;
  return store::node_id_text(*ws.dataset, ws.selection->index) == sample.tour_author_id;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, and bytes above 127 are negative
  // where char is signed, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void show_me(AppState& state, std::size_t step) {
  TourStep const& s = TOUR_STEPS[step];
  show_panels(state, s.show_me_panels, s.controls_tab);
  if (s.show_me == TourShowMe::RenderWorkspace) {
    state.render_mode = true;
    // An existing composition is kept, so pressing the button again does not replace it.
    if (!state.render_tab.current) render::create_composition_from_view(state);
    return;
  }
  std::string const script = tour_show_me_script(step, kTourSample, author_selected(state, kTourSample));
  if (!script.empty()) queue_script(state, script);
}

// Completing the tour, as opposed to leaving it early: `tour_done` is saved here, while End and
// Escape in act just clear `active`.
void finish(AppState& state) {
  state.tour.active = false;
  state.prefs.tour_done = true;
  save_prefs(state.prefs);
}

// Acts on the card's requests in their order of precedence.
void act(AppState& state, TourCardRequests const& r, bool return_pressed, bool escape_pressed) {
  std::size_t const step = state.tour.step;
  // Does not return, so a move or an end requested in the same frame still takes effect below.
  // Steps without a task ignore the request.
  if (r.show_me && !TOUR_STEPS[step].task.empty()) show_me(state, step);
  // Comes before the moves, so when Escape and Return arrive in one frame the tour ends instead of
  // advancing.
  if (r.end || escape_pressed) {
    state.tour.active = false;
    push_notice(state, "Tour ended. Take it again from Help \u25b8 Product tour.", false);
    return;
  }
  if (step == kTourLastStep && (r.open_bundle || r.import_data)) {
    finish(state);
    if (r.open_bundle) ui::open_bundle_dialog(state);
    else state.show_import_dialog = true;
    return;
  }
  // Back is ignored on step 0; without that check step - 1 would wrap to the largest size_t, which
  // go_to_tour_step takes for a step past the last and finishes the tour. Advancing from the last
  // step uses that same path on purpose: step + 1 exceeds kTourLastStep and finish runs.
  if (r.jump) go_to_tour_step(state, *r.jump);
  else if (r.back && step > 0) go_to_tour_step(state, step - 1);
  else if (r.advance || return_pressed) go_to_tour_step(state, step + 1);
}

// A full-window layer without input right under the card: the dimming mesh
// and the ring. (The toolkit's foreground list would dim the card as well.)
void draw_spotlight_layer(TourRect window, TourRect hole, bool ring, TourEasing const& e) {
  ImGuiIO const& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##tour-spotlight", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Raised before the card's window is raised in the same frame, which leaves the card above the
  // dimming.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImRect const screen(ImVec2(0.0f, 0.0f), io.DisplaySize);
  // The last argument, false, replaces the window's clip rectangle instead of intersecting with
  // it, so the dimming reaches the display's edges.
  list->PushClipRect(screen.Min, screen.Max, false);
  Painter const painter(list, screen);
  paint_tour_spotlight(painter, window, hole, e.dim);
  if (ring) paint_tour_ring(painter, hole, e.dim, e.move);
  list->PopClipRect();
  end_window();
  ImGui::PopStyleVar(2);
}

// Gives the card the keyboard once per step, when nothing else holds it (a
// text field, a pressed control, an open menu), so that Tab reaches its
// buttons; a window the user then works in keeps it.
void give_card_the_keyboard(ImGuiWindow* card, bool& given) {
  ImGuiContext const& g = *GImGui;
  // `given` stays false when this returns because something else holds the keyboard, so the next
  // frame tries again.
  if (given || g.ActiveId != 0 || g.OpenPopupStack.Size > 0 || g.IO.WantTextInput) return;
  // Compares root windows, so focus that already sits in a child of the card is left where it is.
  if (!g.NavWindow || g.NavWindow->RootWindow != card) ImGui::FocusWindow(card);
  given = true;
}

}  // namespace

void open_social_sample_for_tour(AppState& state) {
  auto installed = install_sample_bundle(kSampleFile, state.resource_program);
  if (!installed) {
    push_notice(state, fmt::format("the tour needs the Social Media sample: {}", installed.error()), true);
    return;
  }
  std::string id = read_dataset_id(*installed / "manifest.json");
  // A failed install has returned above, so in that case `tour_offered` keeps its value and the
  // welcome sheet can still be offered.
  state.prefs.tour_offered = true;
  save_prefs(state.prefs);
  bool const open = state.workspace && state.workspace->dataset;
  // Needs `id` before it is moved into the tour state below. With another dataset open, or none,
  // the sample is requested and draw_tour_card waits for it; with the sample open, a script resets
  // the view.
  if (!open || state.workspace->dataset->manifest().dataset_id != id) request_open_dataset(state, *installed);
  // The fit first: the saved view's camera, when it has one, comes after it.
  else queue_script(state, "clear all; window off; fit; loadview default");
  leave_render_workspace(state);
  // A fresh state drops the step, the done bits, the card size and the eased hole of an earlier
  // run. The fields below must be set after it or they would be lost.
  state.tour = TourState{};
  state.tour.dataset_id = std::move(id);
  state.tour.active = true;
  state.tour.sheet_dismissed = true;
}

void mark_tour_anchor(TourAnchor anchor, ImRect rect) {
  auto& records = anchor_records();
  int const frame = ImGui::GetFrameCount();
  auto it = std::ranges::find(records, anchor, &AnchorRecord::anchor);
  if (it == records.end()) records.push_back({rect, anchor, frame});
  else *it = {rect, anchor, frame};
}

std::optional<ImRect> tour_anchor_rect(TourAnchor anchor) {
  auto const& records = anchor_records();
  auto it = std::ranges::find(records, anchor, &AnchorRecord::anchor);
  // A panel that was not drawn in this frame leaves its old record behind. The frame check treats
  // it as absent, so the card is placed without an anchor and not beside a panel that has gone.
  if (it == records.end() || it->frame != ImGui::GetFrameCount()) return std::nullopt;
  return it->rect;
}

// Compares dataset ids, not paths, so the same sample opened from another place also counts.
bool tour_sample_on_screen(AppState const& state) {
  return state.workspace && state.workspace->dataset &&
         state.workspace->dataset->manifest().dataset_id == state.tour.dataset_id;
}

// Looks at the state as it is now, so an answer can turn false again, for example when the user
// zooms back out. draw_tour_card keeps the first true answer in `done`.
bool tour_task_done(AppState const& state, std::size_t step, TourSample const& sample) {
  if (step >= TOUR_STEPS.size()) return false;
  if (!state.workspace || !state.workspace->dataset) return false;
  Workspace const& ws = *state.workspace;
  switch (TOUR_STEPS[step].check) {
    case TourCheck::None: return false;
    case TourCheck::Zoomed: return ws.camera.zoom >= 1.8 * state.tour.zoom_baseline;
    case TourCheck::SearchedAuthor:
      // Both halves are needed: the search must have found something, and its text must contain
      // the author's first name in upper or lower case.
      return !ws.search_hits.empty() && lower(ws.search_text).find(lower(sample.author_first_name)) != std::string::npos;
    case TourCheck::AuthorSelected: return author_selected(state, sample);
    case TourCheck::Focused: return ws.focus.has_value();
    case TourCheck::LeidenColour: return ws.style.color.source == ::orbel::render::MappingSource::analysis("leiden");
    case TourCheck::Filtered: return !ws.predicates.empty();
    case TourCheck::TimeWindow: return ws.edge_view.window.has_value();
    case TourCheck::RenderShown: return state.render_mode;
  }
  return false;
}

void go_to_tour_step(AppState& state, std::size_t step) {
  TourState& t = state.tour;
  if (step > kTourLastStep) {
    finish(state);
    return;
  }
  t.step = static_cast<std::uint32_t>(step);
  // Clearing this makes draw_tour_card run enter_step for the new step; nothing of the step's
  // action happens here.
  t.entered = false;
  t.keyboard_given = false;
  // The hole as last drawn, even halfway through a movement, becomes the start of the next one, so
  // the spotlight does not jump.
  t.previous_hole = t.current_hole;
  t.step_time = ImGui::GetTime();
}

void draw_tour_card(AppState& state, bool wants_keyboard) {
  TourState& t = state.tour;
  if (!t.active) return;
  if (!tour_sample_on_screen(state)) {
    // Another dataset (or none) after the card was shown: once its loading
    // has finished, the tour is over.
    if (t.shown && !any_job_running(state.job_list)) t.active = false;
    return;
  }
  if (!view_ready(state)) return;
  // Applies before entry only, so the zoom baseline is read after earlier commands have run. Once
  // the step is entered, commands queued by it or by its Show me button do not hide the card.
  if (!t.entered && (!state.script_queue.empty() || state.script_wait_frames > 0)) return;

  double const now = ImGui::GetTime();
  // The clocks start with the first frame that gets this far, not when the tour was requested, so
  // loading time does not use up the opening animation.
  if (!t.shown) {
    t.shown = true;
    t.shown_time = t.step_time = now;
  }
  std::size_t const step = std::min<std::size_t>(t.step, kTourLastStep);
  t.step = static_cast<std::uint32_t>(step);
  if (!t.entered) enter_step(state, step);
  TourStep const& s = TOUR_STEPS[step];
  // Bits are set and never cleared here, so a task stays ticked after the user undoes it: step 3
  // sets the value 8. The 64-bit mask has room for steps 0 to 63.
  if (!s.task.empty() && tour_task_done(state, step, kTourSample)) t.done |= std::uint64_t{1} << step;

  TourEasing const e = tour_easings(now, t.step_time, t.shown_time);
  if (e.repaint()) request_repaint();

  ImGuiIO const& io = ImGui::GetIO();
  TourRect const window{0.0f, 0.0f, io.DisplaySize.x, io.DisplaySize.y};
  std::optional<TourRect> anchor;
  if (s.anchor) {
    if (auto const r = tour_anchor_rect(*s.anchor)) anchor = TourRect{r->Min.x, r->Min.y, r->Max.x, r->Max.y};
  }
  std::array<float, 2> card = t.card_size;
  // No card has been measured in the first frame of a run, so a default size stands in for
  // placement.
  if (!(card[0] > 0.0f && card[1] > 0.0f)) card = kDefaultCardSize;
  TourPlacement const placed = place_tour_card(window, anchor, card, step);
  TourRect const hole = ease_hole(t.previous_hole, window, placed.hole, e.move);
  t.current_hole = hole;

  draw_spotlight_layer(window, hole, placed.ring, e);

  TourCardRequests requests;
  // The card rises into place as it fades in: with e.content at 0.5 it sits 3 points low, at 1
  // exactly where it was placed.
  ImGui::SetNextWindowPos(ImVec2(placed.card_x, placed.card_y + (1.0f - e.content) * 6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, e.content);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Its controls take the keyboard focus (Tab) and Space or Return.
  ImGui::Begin("tour-card", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoMove);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  give_card_the_keyboard(ImGui::GetCurrentWindow(), t.keyboard_given);
  bool const done = (t.done >> step) & 1u;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The body only records requests. They are acted on after the window is closed and the styles
  // are popped, so a step change cannot disturb a half-drawn card.
  Response const frame = ui::glass_card_frame([&] { tour_card_body(step, done, kTourSample, requests); },
                                              ui::CardMargins{kCardPadding, kCardPadding, kCardPadding, kCardPadding});
  ImGui::PopStyleVar();
  end_window();
  ImGui::PopStyleVar(3);
  std::array<float, 2> const measured{frame.rect.GetWidth(), frame.rect.GetHeight()};
  // The card was placed from the size it had in the frame before.
  if (measured != t.card_size) mark_window_unsettled();
  t.card_size = measured;

  // The false argument turns key repeat off, so holding Return advances one step, not a whole
  // series.
  bool const return_pressed = !wants_keyboard && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
  bool const escape_pressed = !wants_keyboard && !t.escape_taken_elsewhere &&
                              ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  act(state, requests, return_pressed, escape_pressed);
  Workspace const* ws = state.workspace ? &*state.workspace : nullptr;
  // Kept for the next frame: an Escape that clears the selection before this function runs would
  // find nothing selected here and end the tour with the same key press.
  t.escape_taken_elsewhere = (ws && (ws->selection || ws->focus)) || GImGui->OpenPopupStack.Size > 0;
}

}  // namespace orbel::app::tour
