/*
 * Decides when the daily update check runs, takes in its outcome and draws the two windows and the
 * menu entries that go with it. A check is tracked by shared state: update_check_running holds off
 * a second one, update_check_announce remembers whether its outcome is to be told, and
 * available_update keeps a newer release until its window is dismissed. start_update_check raises
 * the running flag and spawns the job; handle_update_result clears it, so it has to run for failed
 * checks too, or no later one could start. The stored preference has three values: unset means not
 * answered yet, otherwise the answer.
 */
#include "app/shell/update_check.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cfloat>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/jobs/auxiliary.hpp"
#include "app/lists/panel_lists.hpp"
#include "app/shell/version.hpp"
#include "app/state/app_state.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/dialogs/update_prompt_controls.hpp"
#include "core/unicode_space.hpp"

namespace orbel::app {

namespace {

constexpr float kPromptWidth = 380.0f;
constexpr float kAnnounceWidth = 360.0f;
// The two margins run from the viewport's right and bottom edges to the announcement's lower right
// corner.
constexpr float kAnnounceRight = 16.0f;
constexpr float kAnnounceBottom = 40.0f;
constexpr float kButtonGap = 8.0f;
constexpr float kHintGap = 4.0f;

std::int64_t wall_seconds() {
  auto const& hooks = update_check_hooks();
  if (hooks.wall_seconds) return hooks.wall_seconds();
  return static_cast<std::int64_t>(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count());
}

// A clock before 1970 is stored as 0. The cast alone would turn -1 into 18446744073709551615, and
// update_on_launch would then find every later time to lie before the last check.
std::uint64_t clamped_now() {
  std::int64_t const now = wall_seconds();
  return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

}  // namespace

UpdateCheckHooks& update_check_hooks() {
  static UpdateCheckHooks hooks;
  return hooks;
}

// For "v1.5.0-beta.2" the steps leave "1.5.0-beta.2", then "1.5.0" with release false, then the
// numbers 1, 5 and 0.
ParsedVersion parse_version(std::string_view text) {
  text = core::trim_unicode_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  ParsedVersion parsed;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    text = text.substr(0, dash);
    parsed.release = false;
  }
  auto const numbers = lists::version_numbers(text);
  // Numbers that the text lacks keep the 0 they were initialised with, so "1.5" compares equal to
  // "1.5.0".
  for (std::size_t i = 0; i < parsed.numbers.size() && i < numbers.size(); ++i) parsed.numbers[i] = numbers[i];
  return parsed;
}

bool is_newer_version(ParsedVersion const& candidate, ParsedVersion const& running) {
  // Arrays compare element by element from the left, and as numbers: 1.10.0 is newer than 1.9.3
  // because 10 > 9.
  if (candidate.numbers != running.numbers) return candidate.numbers > running.numbers;
  // With equal numbers only a release over a pre-release counts as newer; 1.5.0-beta.3 is not
  // offered to someone running 1.5.0-beta.2.
  return candidate.release && !running.release;
}

std::string url_host(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // A bracketed IPv6 host keeps its brackets and is handled before the port cut, which would end
  // it at its first colon. Without a closing bracket npos + 1 wraps to 0 and the result is empty.
  if (!url.empty() && url.front() == '[') return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

void update_on_launch(AppState& state) {
  auto& prefs = state.prefs;
  std::uint32_t const previous = prefs.launches;
  // The count stops at its maximum, since wrapping to 0 would make the next start look like the
  // first one, which is not asked.
  if (prefs.launches < std::numeric_limits<std::uint32_t>::max()) ++prefs.launches;
  // Saved ahead of the early returns below, so the launch counts whatever the preference says.
  save_prefs(prefs);
  if (!prefs.update_checks) {
    if (previous != 0) state.update_prompt_pending = true;
    return;
  }
  if (!*prefs.update_checks) return;
  std::int64_t const now = wall_seconds();
  if (now < 0) return;
  auto const seconds = static_cast<std::uint64_t>(now);
  // A clock set back behind the last check gives 0 instead of a huge wrapped difference, so no
  // check is due until the clock has passed the stored time again by the interval.
  std::uint64_t const since = seconds > prefs.last_update_check ? seconds - prefs.last_update_check : 0;
  if (since > static_cast<std::uint64_t>(kUpdateCheckInterval)) start_update_check(state, false);
}

void start_update_check(AppState& state, bool announce) {
  if (state.update_check_running) return;
  state.update_check_running = true;
  state.update_check_announce = announce;
  // The time is stored at the start and not with the outcome, so a failed check also waits for the
  // interval before update_on_launch tries again.
  state.prefs.last_update_check = clamped_now();
  save_prefs(state.prefs);
  spawn_update_check_job(state.job_list, update_user_agent(), update_check_hooks().feed_url);
}

void handle_update_result(AppState& state, std::variant<viewmodel::Release, std::string> outcome) {
  // Read before the reset below, because both the success and the failure branch still need it.
  bool const announced = state.update_check_announce;
  state.update_check_announce = false;
  state.update_check_running = false;
  if (auto* release = std::get_if<viewmodel::Release>(&outcome)) {
    if (is_newer_version(parse_version(release->version), parse_version(kAppVersion))) {
      state.available_update = std::move(*release);
    } else if (announced) {
      // Only an announced check reports that nothing newer was found or that it failed; the daily
      // one stays silent in both cases.
      push_notice(state, fmt::format("Orbel {} is the newest version", kAppVersion), false);
    }
    return;
  }
  if (announced) push_notice(state, fmt::format("could not check for updates: {}", std::get<std::string>(outcome)), true);
}

void answer_update_prompt(AppState& state, bool check) {
  state.update_prompt_pending = false;
  // A "no" is stored as false, which is not the same as unset: later launches then neither ask nor
  // check.
  state.prefs.update_checks = check;
  save_prefs(state.prefs);
  if (check) start_update_check(state, false);
}

namespace {

// A question the person must answer is never drawn under the map's cards and
// controls (a small window puts them over the window's middle), where its
// buttons could not be pressed; an open menu or popup stays above it.
void keep_in_front() {
  // Works on the current window, so it has to be called between Begin and End.
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

}  // namespace

void show_update_windows(AppState& state) {
  ImGuiViewport const* viewport = ImGui::GetMainViewport();
  ImGuiWindowFlags const flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (state.update_prompt_pending) {
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal smallest and largest widths pin the width, while the automatic resize lets the height
    // follow the wrapped text.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kPromptWidth, 0.0f), ImVec2(kPromptWidth, FLT_MAX));
    std::uint8_t answer = ui::kUpdateAnswerNone;
    if (ImGui::Begin("Check for updates automatically?", nullptr, flags)) {
      keep_in_front();
      std::string const text = fmt::format(
          "Orbel can look for a new version once a day by downloading a small file from {}. The request "
          "reveals your IP address, the Orbel version and your system to Korvanth's web server; nothing else "
          "leaves your computer. You can change this in Help \u25b8 Check for updates.",
          url_host(update_check_hooks().feed_url));
      ImGui::TextWrapped("%s", text.c_str());
      ImGui::Dummy(ImVec2(0.0f, kButtonGap));
      ui::update_opt_in_buttons(answer);
    }
    ImGui::End();
    // The buttons only note the answer; it is acted on after End, which ImGui needs for every
    // Begin, even one that returned false.
    if (answer != ui::kUpdateAnswerNone) answer_update_prompt(state, answer == 1);
  }
  if (state.available_update) {
    auto const& release = *state.available_update;
    ImVec2 const corner(viewport->Pos.x + viewport->Size.x - kAnnounceRight,
                        viewport->Pos.y + viewport->Size.y - kAnnounceBottom);
    // The pivot (1, 1) puts the window's lower right corner on this point. In a 1280 x 800
    // viewport at the origin that is (1264, 760), and the left edge lies at 904.
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kAnnounceWidth, 0.0f), ImVec2(kAnnounceWidth, FLT_MAX));
    bool dismissed = false;
    if (ImGui::Begin("A new version of Orbel is available", nullptr, flags)) {
      keep_in_front();
      std::string const line = fmt::format("Orbel {} is available; you have {}.", release.version, kAppVersion);
      ImGui::TextWrapped("%s", line.c_str());
      ui::release_notes_text(release.notes);
      ImGui::Dummy(ImVec2(0.0f, kHintGap));
      // The AppImage runtime sets APPIMAGE for the program it starts, which tells the two kinds of
      // installation apart.
      ui::small_grey_label_wrapped(std::getenv("APPIMAGE") != nullptr
                                       ? "Replace the AppImage with the new one."
                                       : "Installed from the .deb: install the new package the same way.");
      std::optional<std::string> url;
      if (release.url.size() >= 8 && std::equal(release.url.begin(), release.url.begin() + 8, "https://",
                                                [](char a, char b) {
                                                  return std::tolower(static_cast<unsigned char>(a)) == b;
                                                }))
        url = "https://" + release.url.substr(8);
      ui::update_prompt_buttons(url, dismissed);
    }
    ImGui::End();
    // Has to stay after the last use of `release`, which refers into the value dropped here.
    if (dismissed) state.available_update.reset();
  }
}

void update_menu_items(AppState& state) {
  ImGui::BeginDisabled(state.update_check_running);
  bool const check_now = ImGui::MenuItem("Check for updates now");
  ImGui::EndDisabled();
  if (check_now) start_update_check(state, true);
  // An unanswered preference shows as unticked. Any click stores a definite value, so later
  // launches no longer ask; ticking the box starts no check by itself.
  bool automatic = state.prefs.update_checks.value_or(false);
  if (ImGui::Checkbox("Check automatically", &automatic)) {
    state.prefs.update_checks = automatic;
    save_prefs(state.prefs);
  }
}

}  // namespace orbel::app
