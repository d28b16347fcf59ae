#include "app/state/welcome.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <cfloat>
#include <cstdlib>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/panels.hpp"
#include "app/shell/settling_windows.hpp"
#include "app/state/sample_stills.hpp"
#include "app/tour/hero_image.hpp"
#include "app/tour/welcome_sheet.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/welcome_actions.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "store/manifest.hpp"
#include "app/state/app_state.hpp"
#include "app/state/open.hpp"

namespace orbel::app {

namespace {

constexpr std::array<SampleInfo, 3> kSamples{{
    {"SocialMedia.orbel", "Social Media",
     "Six months of a fictional country's social media: political camps, coordinated networks, a viral rumour "
     "and an election.",
     false},
    {"NightSky.orbel", "Night Sky",
     "A star chart whose constellations are the graph, with a 42-second film. Opens in Render.", true},
    {"ChannelNetwork.orbel", "Channel Network",
     "News channels, accounts and websites in Central Europe, and who reposts, cites and links to whom: small "
     "enough to read node by node.",
     false},
}};

constexpr float kSheetMargin = 48.0f;
constexpr float kSheetTopGap = 24.0f;
constexpr float kSheetDefaultHalf = 300.0f;
constexpr float kCardGap = 12.0f;

bool path_within(std::filesystem::path const& path, std::filesystem::path const& folder, std::filesystem::path& rest) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  rest.clear();
  for (; p != path.end(); ++p) rest /= *p;
  return true;
}

}  // namespace

std::span<SampleInfo const> sample_table() { return kSamples; }

std::vector<SampleInfo> offered_samples(AppState const& state) {
  bool const present[] = {state.sample_social_media, state.sample_night_sky, state.sample_channel_network};
  std::vector<SampleInfo> out;
  for (std::size_t i = 0; i < kSamples.size(); ++i)
    if (present[i]) out.push_back(kSamples[i]);
  return out;
}

float welcome_sheet_width(float canvas_width) {
  return std::clamp(canvas_width - kSheetMargin, kWelcomeMinWidth, kWelcomeMaxWidth);
}

float welcome_sheet_top(float canvas_top, float canvas_centre_y, std::optional<float> remembered_height) {
  float const half = remembered_height ? *remembered_height / 2.0f : kSheetDefaultHalf;
  return std::max(canvas_top + kSheetTopGap, canvas_centre_y - half);
}

std::size_t sample_columns(std::size_t samples) { return std::max<std::size_t>(samples, 3); }

float sample_card_width(float available, std::size_t columns) {
  float const c = static_cast<float>(std::max<std::size_t>(columns, 1));
  return (available - kCardGap * (c - 1.0f)) / c;
}

float sample_card_height(float card_width, float description_height) {
  float const picture = std::round(card_width * 9.0f / 16.0f);
  return picture + 12.0f + 22.0f + description_height + 10.0f + 14.0f + 12.0f;
}

std::vector<RecentEntry> welcome_recent_entries(std::span<std::filesystem::path const> recent,
                                                std::optional<std::filesystem::path> const& config_dir,
                                                std::optional<std::filesystem::path> const& home) {
  std::vector<RecentEntry> out;
  for (auto const& path : recent) {
    if (out.size() == kWelcomeRecentLimit) break;
    auto const parent = path.parent_path();
    if (config_dir && parent.lexically_normal() == config_dir->lexically_normal()) continue;
    RecentEntry entry{path, path.filename().string(), parent.string(), recent_bundle_missing(path)};
    std::filesystem::path rest;
    if (home && !home->empty() && path_within(parent, *home, rest)) entry.folder = "~/" + rest.string();
    out.push_back(std::move(entry));
  }
  return out;
}

std::string recent_entry_subline(RecentEntry const& entry) {
  if (!entry.missing) return entry.folder;
  return fmt::format("missing: no longer in {} \u00b7 click to remove it from Recent", entry.folder);
}

void choose_recent_entry(AppState& state, std::filesystem::path const& path) {
  if (!recent_bundle_missing(path)) {
    (void)request_open_dataset(state, path);
    return;
  }
  if (forget_recent(state.prefs, path))
    push_notice(state, fmt::format("{} was removed from Recent: it is no longer at {}", path.filename().string(),
                                   core::path_text(path.parent_path())),
                false);
}

void open_sample(AppState& state, SampleInfo const& sample, std::optional<std::filesystem::path> program) {
  auto installed = install_sample_bundle(sample.file, std::move(program));
  if (!installed) {
    push_notice(state, installed.error(), true);
    return;
  }
  state.render_mode_when_ready = sample.render_mode;
  request_open_dataset(state, *installed);
}


namespace {

std::optional<std::filesystem::path> home_folder() {
  char const* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}


constexpr ImU32 kBright = IM_COL32(0xed, 0xed, 0xed, 0xff);
constexpr ImU32 kGrey = IM_COL32(0x9e, 0x9e, 0x9e, 0xff);
constexpr ImU32 kCountGrey = IM_COL32(0x7f, 0x7f, 0x7f, 0xff);
constexpr char const kTourText[] =
    "The window and its essential controls, then a rumour and a bot network to find in a sample of social "
    "media. About five minutes.";

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

// A line of painter text taking its height in the layout, centred when asked.
void text_line(std::string_view text, float size, ImU32 colour, FontFamily family, bool centred) {
  ImVec2 const measured = measure_text(text, size, family);
  float const avail = ImGui::GetContentRegionAvail().x;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (centred) pos.x += std::max(0.0f, (avail - measured.x) / 2.0f);
  Painter::current().text(pos, text, size, colour, family);
  ImGui::Dummy(ImVec2(std::min(measured.x, avail), measured.y));
}

using Counts = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// "sample-counts": read once per sample and GUI context.
Counts sample_counts(SampleInfo const& sample, std::optional<std::filesystem::path> const& program) {
  static std::map<std::pair<ImGuiContext const*, std::string>, Counts> remembered;
  auto key = std::make_pair(static_cast<ImGuiContext const*>(ImGui::GetCurrentContext()),
                            std::string("sample-counts/") + std::string(sample.file));
  if (auto it = remembered.find(key); it != remembered.end()) return it->second;
  Counts counts;
  if (auto bundle = find_resource(sample.file, program)) {
    std::string text;
    if (core::read_file_text((*bundle / "manifest.json").c_str(), text)) {
      if (auto manifest = store::read_manifest_json(text))
        counts = std::make_pair(manifest->node_count, manifest->edge_count);
    }
  }
  remembered.emplace(std::move(key), counts);
  return counts;
}

}  // namespace

std::optional<ImTextureID> sample_still(AppState& state, SampleInfo const& sample) {
  auto it = state.sample_stills.find(sample.file);
  if (it == state.sample_stills.end()) {
    // Tried once per sample: a picture that does not decode stays absent.
    std::optional<GuiTexture> texture;
    if (state.make_gui_texture) {
      if (auto image = tour::decode_png_rgba(sample_still_png(sample.file)))
        texture = state.make_gui_texture(image->rgba, image->width, image->height,
                                         fmt::format("sample-{}", sample.file));
    }
    it = state.sample_stills.emplace(std::string(sample.file), std::move(texture)).first;
  }
  if (!it->second) return std::nullopt;
  return reinterpret_cast<ImTextureID>(it->second->id);
}

Response sample_card(AppState& state, SampleInfo const& sample, ImVec2 size,
                     std::optional<std::filesystem::path> const& program) {
  Response r = allocate(size, Sense::Click, sample.file);
  Painter const painter = Painter::current();
  ImRect const card = r.rect;
  painter.rect_filled(card, 4.0f, IM_COL32(255, 255, 255, r.hovered ? 40 : 22));
  float const picture = std::round(size.x * 9.0f / 16.0f);
  float y = card.Min.y;
  if (auto still = sample_still(state, sample)) {
    painter.list()->AddImage(*still, card.Min, ImVec2(card.Max.x, card.Min.y + picture), ImVec2(0, 0), ImVec2(1, 1),
                             r.hovered ? IM_COL32_WHITE : IM_COL32(0xd6, 0xd6, 0xd6, 0xff));
  }
  y += picture + 12.0f;
  painter.text(ImVec2(card.Min.x + 12.0f, y), sample.title, 13.0f, kBright, FontFamily::Medium);
  y += 22.0f;
  painter.text_wrapped(ImVec2(card.Min.x + 12.0f, y), size.x - 24.0f, sample.description, 11.0f, kGrey);
  if (auto counts = sample_counts(sample, program)) {
    std::string const line = fmt::format("{}  \u00b7  {}", format_count(counts->first, "node", "nodes"),
                                         format_count(counts->second, "edge", "edges"));
    float const h = measure_text(line, 11.0f).y;
    painter.text(ImVec2(card.Min.x + 12.0f, card.Max.y - 12.0f - h), line, 11.0f, kCountGrey);
  }
  if (r.hovered) {
    ImRect const icon(ImVec2(card.Max.x - 24.0f, card.Max.y - 24.0f), ImVec2(card.Max.x - 12.0f, card.Max.y - 12.0f));
    paint_icon(painter, icon, IconKind::ChevronRight, kGrey);
  }
  on_hover_text(r, fmt::format("Open the {} sample", sample.title));
  return r;
}

bool welcome_sheet(AppState& state, std::optional<std::filesystem::path> const& program) {
  bool tour = false;
  float const width = ImGui::GetContentRegionAvail().x;
  Painter const painter = Painter::current();
  // Header.
  {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImRect const logo(ImVec2(at.x + (width - 44.0f) / 2.0f, at.y), ImVec2(at.x + (width + 44.0f) / 2.0f, at.y + 44.0f));
    paint_brand_logo(painter, logo, kBright, ImGui::GetTime());
    ImGui::Dummy(ImVec2(width, 44.0f));
  }
  space(18.0f);
  text_line("Welcome to Orbel", 26.0f, kBright, FontFamily::Light, true);
  space(8.0f);
  text_line("Explore, question and render large directed graphs.", 13.0f, kGrey, FontFamily::Proportional, true);
  if (state.open_refusal) {
    space(14.0f);
    ui::styled_label(*state.open_refusal, 13.0f, theme::kError, FontFamily::Proportional, width);
  }
  space(22.0f);
  ui::welcome_actions(state);
  space(10.0f);
  // Centred under the centred buttons, as the header's lines are.
  text_line("or drop a bundle, a graph file or tables on the window", 11.0f, theme::kHint, FontFamily::Proportional,
            true);

  // Tour card.
  if (state.sample_social_media) {
    space(36.0f);
    bool const done = state.prefs.tour_done;
    Response const r = allocate(ImVec2(width, 76.0f), Sense::Click, "tour-card");
    ImRect const card = r.rect;
    painter.rect_filled(card, 4.0f, IM_COL32(255, 255, 255, r.hovered ? 40 : 22));
    painter.rect_stroke(card, 4.0f, 1.0f, IM_COL32(255, 255, 255, r.hovered ? 14 : 8), StrokeSide::Inside);
    ImVec2 const disc(card.Min.x + 36.0f, card.GetCenter().y);
    painter.circle_filled(disc, 20.0f, IM_COL32(255, 255, 255, 16));
    ImRect const mark(ImVec2(disc.x - 13.0f, disc.y - 13.0f), ImVec2(disc.x + 13.0f, disc.y + 13.0f));
    paint_brand_logo(painter, mark, kBright, r.hovered ? ImGui::GetTime() : 0.0);
    if (r.hovered) request_repaint();  // the mark moves while hovered
    std::string_view const button = tour_card_button(done);
    float const button_width = measure_text(button, 13.0f).x + 24.0f;
    painter.text(ImVec2(card.Min.x + 72.0f, card.Min.y + 20.0f), tour_card_title(done), 13.0f, kBright);
    painter.text_wrapped(ImVec2(card.Min.x + 72.0f, card.Min.y + 38.0f),
                         std::max(1.0f, card.GetWidth() - 72.0f - button_width - 28.0f), kTourText, 12.0f, kGrey);
    ImVec2 const after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(card.Max.x - 16.0f - button_width, card.GetCenter().y - 12.0f));
    bool const start = ImGui::Button(std::string(button).c_str(), ImVec2(button_width, 24.0f));
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    tour = start || r.clicked;
  }

  // Samples.
  auto const samples = offered_samples(state);
  if (!samples.empty()) {
    space(32.0f);
    text_line("Explore sample data", 15.0f, kBright, FontFamily::Medium, false);
    text_line("Ready to explore: analysed, laid out and styled", 11.0f, kGrey, FontFamily::Proportional, false);
    space(10.0f);
    std::size_t const columns = sample_columns(samples.size());
    float const card_width = sample_card_width(width, columns);
    float tallest = 0.0f;
    for (auto const& s : samples) {
      float const wrap = std::max(1.0f, card_width - 24.0f);
      tallest = std::max(tallest, family_font(FontFamily::Proportional)
                                      ->CalcTextSizeA(11.0f, FLT_MAX, wrap, s.description.data(),
                                                      s.description.data() + s.description.size())
                                      .y);
    }
    float const height = sample_card_height(card_width, tallest);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (i > 0) ImGui::SameLine(0.0f, 12.0f);
      if (sample_card(state, samples[i], ImVec2(card_width, height), program).clicked) open_sample(state, samples[i], program);
    }
  }

  // Recent.
  auto const recent = welcome_recent_entries(state.prefs.recent, core::config_dir(), home_folder());
  if (!recent.empty()) {
    space(32.0f);
    text_line("Recent", 15.0f, kBright, FontFamily::Medium, false);
    for (auto const& entry : recent) {
      ImGui::PushID(entry.path.c_str());
      float const line = measure_text("Ag", 13.0f).y;
      float const sub = measure_text("Ag", 11.0f).y;
      Response const r = allocate(ImVec2(width, line + sub + 6.0f), Sense::Click, "recent");
      if (r.hovered) painter.rect_filled(r.rect, 4.0f, IM_COL32(255, 255, 255, 14));
      painter.text_ellipsis(ImVec2(r.rect.Min.x + 4.0f, r.rect.Min.y + 2.0f), r.rect.Max.x - 4.0f, entry.name, 13.0f,
                            entry.missing ? kGrey : kBright);
      painter.text_ellipsis(ImVec2(r.rect.Min.x + 4.0f, r.rect.Min.y + 2.0f + line), r.rect.Max.x - 4.0f,
                            recent_entry_subline(entry), 11.0f, entry.missing ? theme::kWarning : kGrey);
      ImGui::PopID();
      if (r.clicked) choose_recent_entry(state, entry.path);
    }
  }
  space(24.0f);
  return tour;
}

namespace {

// Puts `window` right above `host` in the display order when it is below.
// The sheet is its own window drawn over the canvas panel; like every panel,
// the canvas sits at the back and never comes forward, and a window that
// never comes forward either starts out at the very back, under that panel,
// whose full-size button then takes every hover and click meant for the
// sheet. Kept just above its host, the sheet still stays under the floating
// windows and menus.
void keep_above(ImGuiWindow* window, ImGuiWindow* host) {
  if (!window || !host) return;
  window = window->RootWindow;
  host = host->RootWindow;
  if (window == host) return;
  ImVector<ImGuiWindow*>& order = GImGui->Windows;
  int const at = ImGui::FindWindowDisplayIndex(window);
  int const host_at = ImGui::FindWindowDisplayIndex(host);
  if (at < 0 || host_at < 0 || at > host_at) return;
  order.erase(order.Data + at);
  // The host moved down one place; its child windows follow it until the
  // frame's end sorts them behind their parent again.
  order.insert(order.Data + host_at, window);
}

// Gives the sheet the keyboard when nothing else holds it: when it appears,
// when the first-run offer over it has gone, when the focused window has
// gone, and when a click on the canvas around it took the focus to the
// canvas. A window the user works in (a floating window, the top bar's
// search, a menu) keeps it; so does a control that holds the input.
void take_keyboard(ImGuiWindow* sheet, ImGuiWindow* host, bool offer_up) {
  ImGuiContext const& g = *GImGui;
  bool& given = kit_record<bool>(kit_id("welcome-keyboard-given"));
  if (offer_up || sheet->Appearing) given = false;
  if (offer_up || g.ActiveId != 0 || g.OpenPopupStack.Size > 0) return;
  ImGuiWindow const* focused = g.NavWindow;
  bool const free = focused == nullptr || !focused->WasActive || (host && focused->RootWindow == host->RootWindow);
  if (given && !free) return;
  if (!focused || focused->RootWindow != sheet) ImGui::FocusWindow(sheet);
  given = true;
}

}  // namespace

bool show_welcome(AppState& state, ImRect canvas, std::optional<std::filesystem::path> const& program) {
  bool tour = false;
  ImGuiWindow* const host = ImGui::GetCurrentWindowRead();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID const key = ImHashStr("welcome-height");
  float const remembered = storage->GetFloat(key, -1.0f);
  float const width = welcome_sheet_width(canvas.GetWidth());
  float const top = welcome_sheet_top(canvas.Min.y, canvas.GetCenter().y,
                                      remembered >= 0.0f ? std::optional<float>(remembered) : std::nullopt);
  ImGui::SetNextWindowPos(ImVec2(canvas.GetCenter().x - width / 2.0f, top), ImGuiCond_Always);
  // The sheet ends above the status bar, as far from the canvas's bottom as
  // from its top, and scrolls what does not fit.
  float const room = std::max(canvas.Max.y - kSheetTopGap - top, 1.0f);
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, room));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  float height = 0.0f;
  // A scroll bar shows once the sheet holds more than its room (a long
  // refusal above the samples), so that nothing is cut at its edge unseen.
  if (ImGui::Begin("welcome", nullptr,
                   ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing)) {
    tour = welcome_sheet(state, program);
  }
  ImGuiWindow* const window = ImGui::GetCurrentWindow();
  keep_above(window, host);
  take_keyboard(window, host, tour::welcome_sheet_due(state, ImGui::GetTime()));
  // The content's height, not the window's: the sheet is placed from what it
  // holds, and a window cut to the room left under it would move it again.
  height = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
  // A window that sizes itself to its content is hidden in its first frame,
  // before it has measured anything: that height would put the sheet far
  // down in the next frame and make it jump back in the one after.
  bool const measured = window->HiddenFramesCannotSkipItems == 0;
  ImGui::End();
  ImGui::PopStyleVar(2);
  if (measured) storage->SetFloat(key, height);
  // Placed from a height not (yet) its own: the next frame moves it.
  if (!measured || height != remembered) mark_window_unsettled();
  return tour;
}

std::string_view tour_card_title(bool tour_done) {
  return tour_done ? "Take the product tour again" : "Take the product tour";
}
std::string_view tour_card_button(bool tour_done) { return tour_done ? "Start again" : "Start"; }

}  // namespace orbel::app
