#pragma once
// The product tour's seventeen steps: their texts, what each does when it is
// entered, the small task some of them set with its done check and its
// "Show me", and the part of the window each talks about. The texts name
// things only the Social Media sample defines (its country, a lake, the
// rumour's author and two accounts); they are filled in from one record,
// `TourSample`, so that texts, IDs and scripts always change together.
//
// Templates use {country}, {lake}, {first} (the author's first name),
// {display} (her display name), {author} and {focus} (the two node IDs),
// and {followers}, {since}, {in_degree} (the author's figures).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/ui/tour_pieces.hpp"
#include "gen/tour_sample.hpp"

namespace orbel::app::tour {

// The parts of the window a step can point at; each is recorded by the panel
// that owns it, once per frame.
enum class TourAnchor : std::uint8_t {
  TopBar = 0,
  RenderButton = 1,
  Search = 2,
  Controls = 3,
  Inspector = 4,
  BottomPanel = 5,
  StatusBar = 6,
  Canvas = 7,
};

// What the sample bundle defines and the tour's texts and scripts name.
using gen::TourSample;
using gen::kTourSample;

// The panels a step shows when it is entered (or when "Show me" runs).
enum class TourPanels : std::uint8_t {
  None,
  Controls,   // the controls panel, on `controls_tab`
  Inspector,
  NodeTable,  // the bottom panel on its node table
  Timeline,   // the bottom panel on its timeline
};

// A step's done check, evaluated every frame while the step is shown.
enum class TourCheck : std::uint8_t {
  None,
  Zoomed,          // zoom at least 1.8 x the zoom at entry
  SearchedAuthor,  // a search with hits whose text holds her first name
  AuthorSelected,  // the selected node is the author
  Focused,         // a focus is active
  LeidenColour,    // node colour comes from the result "leiden"
  Filtered,        // the display filter holds a condition
  TimeWindow,      // an edge time window is set
  RenderShown,     // the Render workspace is shown
};

// What "Show me" does beyond showing `show_me_panels`.
enum class TourShowMe : std::uint8_t {
  None,
  Script,          // runs `show_me_script`
  FocusAuthor,     // selects the author unless she is selected, then "doi both 1 300"
  RenderWorkspace, // shows the Render workspace with a composition
};

struct TourStep {
  std::string_view title;
  std::array<std::string_view, 2> paragraphs;  // the second may be empty
  TourPanels entry_panels = TourPanels::None;
  std::uint8_t controls_tab = 0;  // 0 Layout, 1 Style, 2 Filter, 3 Statistics, 4 Data
  std::string_view entry_script;  // run after the panels; empty: none
  std::string_view task;          // empty: the step has no task
  TourCheck check = TourCheck::None;
  TourShowMe show_me = TourShowMe::None;
  TourPanels show_me_panels = TourPanels::None;
  std::string_view show_me_script;
  std::optional<TourAnchor> anchor;
};

inline constexpr std::size_t kTourLastStep = ui::kTourStepCount - 1;

// The steps in order, 0 to 16; their chapters are the chapter table's.
extern std::array<TourStep, ui::kTourStepCount> const TOUR_STEPS;

// The step's chapter in the chapter table.
std::size_t tour_step_chapter(std::size_t step);

// A text template with the sample's names and figures put in as they are.
std::string tour_text(std::string_view text, TourSample const& sample);
// A script template with the sample's names and IDs each written as one
// script argument (quoted when it holds a space, a quote, "#" or ";").
std::string tour_script(std::string_view script, TourSample const& sample);

// The script "Show me" runs on `step`; empty when it runs none.
// `author_selected`: a dataset is open and its selected node is the author.
std::string tour_show_me_script(std::size_t step, TourSample const& sample, bool author_selected);

}  // namespace orbel::app::tour
