#pragma once
// The start sheet shown on the canvas while no dataset is open: its
// placement, the sample table and the cards' measures, the recent bundles it
// lists, and what a click on a sample does. UI thread only.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/facade.hpp"

namespace orbel::app {

class AppState;

struct SampleInfo {
  std::string_view file;
  std::string_view title;
  std::string_view description;
  bool render_mode = false;  // opens in render mode once ready
};

// The samples, in the order the sheet shows them.
std::span<SampleInfo const> sample_table();
// The samples this installation carries, in table order.
std::vector<SampleInfo> offered_samples(AppState const& state);

inline constexpr float kWelcomeMinWidth = 320.0f;
inline constexpr float kWelcomeMaxWidth = 664.0f;
inline constexpr std::size_t kWelcomeRecentLimit = 5;

// clamp(canvas width - 48, 320, 664).
float welcome_sheet_width(float canvas_width);
// The sheet's top: max(top + 24, centre - h / 2) with the height measured in
// the previous frame, else max(top + 24, centre - 300).
float welcome_sheet_top(float canvas_top, float canvas_centre_y, std::optional<float> remembered_height);
// max(n, 3): one or two samples still take a third of the row each.
std::size_t sample_columns(std::size_t samples);
float sample_card_width(float available, std::size_t columns);
// The still's height round(w · 9 / 16), the title, the tallest wrapped
// description `description_height` and the counts, with their spacing.
float sample_card_height(float card_width, float description_height);

struct RecentEntry {
  std::filesystem::path path;
  std::string name;    // the file name
  std::string folder;  // "~/…" inside the home folder, else in full
  bool missing = false;  // no bundle at the path any more
};
// The first five of `recent` whose parent folder is not the configuration
// folder (installed samples live there).
std::vector<RecentEntry> welcome_recent_entries(std::span<std::filesystem::path const> recent,
                                                std::optional<std::filesystem::path> const& config_dir,
                                                std::optional<std::filesystem::path> const& home);

// The sub-line of a Recent entry: its folder, or for a missing bundle where
// it was and what a click does.
std::string recent_entry_subline(RecentEntry const& entry);
// A click on a Recent entry (the welcome list or the File menu): opens the
// bundle, or, for one that is missing, takes it out of Recent and says so.
void choose_recent_entry(AppState& state, std::filesystem::path const& path);

// Installs the sample into the configuration folder and starts opening it;
// an installation error becomes an error notice. Resources are looked for
// beside `program` (the running one when none).
void open_sample(AppState& state, SampleInfo const& sample,
                 std::optional<std::filesystem::path> program = std::nullopt);

// The tour card's title and button for whether the tour was done once.
std::string_view tour_card_title(bool tour_done);
std::string_view tour_card_button(bool tour_done);

// Places the sheet on the canvas rectangle in its own layer "welcome" and
// remembers its height for the next frame's centring. True when the product
// tour was asked for.
bool show_welcome(AppState& state, ImRect canvas, std::optional<std::filesystem::path> const& program = std::nullopt);
// The sheet's content at the layout cursor; true when the tour was asked for.
bool welcome_sheet(AppState& state, std::optional<std::filesystem::path> const& program = std::nullopt);
// One card of `size` at the layout cursor: still, title, description, the
// counts when the sample's manifest reads, and the tooltip.
Response sample_card(AppState& state, SampleInfo const& sample, ImVec2 size,
                     std::optional<std::filesystem::path> const& program = std::nullopt);
// The texture of the sample's compiled-in still, made on first use and kept
// in the state; none when the build carries no picture for it, it does not
// decode or no texture can be made (the card then draws without it).
std::optional<ImTextureID> sample_still(AppState& state, SampleInfo const& sample);

}  // namespace orbel::app
