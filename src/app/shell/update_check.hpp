#pragma once
// The opt-in daily check for a newer version: the decision at start-up, the
// check job's start and its outcome, and the two windows and Help entries.
// UI thread only, except the job body (fetch_release).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "viewmodel/saved_view.hpp"

namespace orbel::app {

class AppState;

// The release feed of the Linux x86-64 build.
inline constexpr std::string_view kUpdateFeedUrl = "https://updates.orbel.app/linux-x86_64/latest.json";
// A day, less one second: a check is due once more than this has passed.
inline constexpr std::int64_t kUpdateCheckInterval = 86'399;

// Where checks go and the wall clock they read, in whole seconds since 1970
// UTC (negative before); tests replace both. UI thread only.
struct UpdateCheckHooks {
  std::string feed_url{kUpdateFeedUrl};
  std::function<std::int64_t()> wall_seconds;  // the system clock when empty
};
UpdateCheckHooks& update_check_hooks();

struct ParsedVersion {
  std::array<std::uint64_t, 3> numbers{};
  bool release = true;  // false for a pre-release ("1.5.0-beta.2")
  bool operator==(ParsedVersion const&) const = default;
};

// Trims white space, drops every leading "v", cuts at the first "-" (a
// pre-release) and reads three "."-separated numbers; a missing or
// unreadable piece is 0 and pieces after the third are ignored.
ParsedVersion parse_version(std::string_view text);
// True when `candidate` is a newer version than `running`.
bool is_newer_version(ParsedVersion const& candidate, ParsedVersion const& running);
// The host name of an address ("updates.orbel.app" for the feed).
std::string url_host(std::string_view url);

// Once per start, after the state exists: counts the launch, asks for the
// opt-in from the second start on, and starts the daily check when due.
void update_on_launch(AppState& state);
// Starts a check unless one runs; an announced one reports every outcome.
void start_update_check(AppState& state, bool announce);
// The check job's outcome: a newer release is kept for its window.
void handle_update_result(AppState& state, std::variant<viewmodel::Release, std::string> outcome);
// The opt-in answer: stores it and starts a check when allowed.
void answer_update_prompt(AppState& state, bool check);

// Draws the opt-in window and the new-version window, every frame.
void show_update_windows(AppState& state);
// The two Help-menu entries; call inside an open menu.
void update_menu_items(AppState& state);

}  // namespace orbel::app
