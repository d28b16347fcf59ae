/*
 * Holds the tour's content as one ordered table and turns its templates into text for the screen
 * and scripts to run. Both uses share a single substitution routine, which takes its values from
 * the TourSample passed in and differs only in whether names and IDs are quoted. The \"Show me\"
 * lookup picks a step from the table by index, chooses a script by the step's kind, and passes
 * templates through the quoting variant. Nothing here runs a script or changes state: the
 * functions return strings, and an empty script means there is nothing to run.
 */
#include "app/tour/steps.hpp"

#include <fmt/format.h>

#include "script/literals.hpp"

namespace orbel::app::tour {

namespace {

using A = TourAnchor;
using P = TourPanels;
using C = TourCheck;
using S = TourShowMe;

// Replaces each {name} of the template; `quote` writes the names and IDs as
// single script arguments. Unknown names and lone braces stay as written.
std::string fill(std::string_view text, TourSample const& sample, bool quote) {
  // Looks up one placeholder by exact, case-sensitive name. An empty optional means the name is
  // unknown and the template's text stays; a known name with an empty value still replaces its
  // placeholder with nothing. A new placeholder needs a branch here, and one that can hold free
  // text has to go through `word`, or scripts would receive it unquoted.
  auto value = [&](std::string_view name) -> std::optional<std::string> {
    // Quoting happens per value, not over the finished script, so the semicolons and spaces of the
    // template keep separating commands and arguments, while a display name of two words stays one
    // argument of `search {display}`.
    auto word = [&](std::string_view v) { return quote ? script::quote_if_needed(v) : std::string(v); };
    if (name == "country") return word(sample.country);
    if (name == "lake") return word(sample.lake);
    if (name == "first") return word(sample.author_first_name);
    if (name == "display") return word(sample.author_display_name);
    if (name == "author") return word(sample.tour_author_id);
    if (name == "focus") return word(sample.coordination_focus_id);
    // The figures skip `word`, so they read the same in texts and scripts. The `{}` is fmt's own
    // placeholder, not one of the template's, and it adds no thousands separators.
    if (name == "followers") return fmt::format("{}", sample.author_followers);
    if (name == "since") return fmt::format("{}", sample.author_since);
    if (name == "in_degree") return fmt::format("{}", sample.author_in_degree);
    return std::nullopt;
  };
  std::string out;
  // Only a starting size: the string grows by itself when values are longer than their
  // placeholders.
  out.reserve(text.size());
  std::size_t i = 0;
  // Walks the template once from left to right. For \"Select {display}\" seven characters are
  // copied, the brace at 7 finds its partner at 15, the name between them is looked up, and i
  // moves to 16, the end.
  while (i < text.size()) {
    if (text[i] == '{') {
      std::size_t const close = text.find('}', i + 1);
      // A brace that is never closed gives npos and is copied like any other character.
      if (close != std::string_view::npos) {
        if (auto v = value(text.substr(i + 1, close - i - 1))) {
          // The value goes straight to the output and i jumps past the closing brace, so braces
          // inside a value are not expanded in turn.
          out += *v;
          i = close + 1;
          continue;
        }
      }
    }
    // Reached for ordinary characters and for a brace that led to no known name. Copying just that
    // one character, not the whole span, lets a real placeholder further on still be found: in
    // \"{x{lake}\" the first lookup is for \"x{lake\" and fails, then \"{x\" is copied and {lake}
    // is replaced.
    out += text[i++];
  }
  return out;
}

}  // namespace

// Order matters: a step is known by its index, which place_tour_card and the chapter table rely on
// too. Fields have to follow TourStep's declaration order, and those left out keep their defaults,
// such as no task or no anchor. A task, its check and its \"Show me\" belong together: `color
// analysis:leiden` brings about what LeidenColour tests. Entry scripts clear what earlier tasks
// left behind, such as the focus before colouring and the filter before the timeline. Figures and
// dates written out here, like the 216 channels or the July window, do not come from TourSample
// and need checking when the sample changes.
std::array<TourStep, ui::kTourStepCount> const TOUR_STEPS{{
    // The window.
    {.title = "Welcome to {country}",
     .paragraphs = {"This is six months of social media in {country}, a fictional country: about 9,000 channels on "
                    "eight platforms, joined by 229,000 shares, mentions and links. Colour shows the platform, and "
                    "size shows PageRank, a measure of influence.",
                    "In about five minutes you'll learn your way around the window, then use it to follow a rumour "
                    "and to find a network of coordinated accounts."}},
    {.title = "The canvas",
     .paragraphs = {"The graph fills the window, and the panels float over it. Drag to pan, scroll or pinch to zoom "
                    "at the pointer, and press F to fit the whole graph again. The buttons at the bottom right do "
                    "the same.",
                    "A drawing is a map, not evidence: nodes close together are not necessarily related. The "
                    "inspector and the analyses answer from the graph itself."},
     .task = "Zoom in on a cluster",
     .check = C::Zoomed,
     .show_me = S::Script,
     .show_me_script = "zoom 2.6",
     .anchor = A::Canvas},
    {.title = "The top bar",
     .paragraphs = {"The menus, the dataset's name and size, the Workbench and Render workspaces, search, and three "
                    "buttons that show or hide the controls, the bottom panel and the inspector.",
                    ""},
     .anchor = A::TopBar},
    {.title = "Controls",
     .paragraphs = {"Everything that changes the canvas is on the left, in five tabs.",
                    "Layout computes positions. Style maps colour, size, edges and labels. Filter hides what you "
                    "don't need. Statistics runs analyses and shows their results. Data describes the bundle and "
                    "lists its jobs."},
     .entry_panels = P::Controls,
     .controls_tab = 1,
     .anchor = A::Controls},
    {.title = "The inspector",
     .paragraphs = {"Everything about the current selection is on the right: a node's properties and analysis "
                    "values, its neighbours, and one-click questions about it, such as its neighbourhood, shortest "
                    "paths and similar nodes.",
                    "It stays empty until you select something."},
     .entry_panels = P::Inspector,
     .anchor = A::Inspector},
    {.title = "The bottom panel",
     .paragraphs = {"Nodes lists every node with its properties, or the hits of a search: click a row to go to it. "
                    "Timeline shows the edges over time, when they have times, as these do.",
                    "Drag the panel's top edge to resize it."},
     .entry_panels = P::NodeTable,
     .anchor = A::BottomPanel},
    {.title = "The status bar",
     .paragraphs = {"What is drawn: how many nodes and edges, whether dense areas are gathered into groups, what a "
                    "filter leaves, and how long each frame takes.",
                    "Read it whenever you are unsure what you are looking at."},
     .anchor = A::StatusBar},
    // Find and inspect.
    {.title = "Search",
     .paragraphs = {"On 14 July a chemical spill hit Lake {lake}. The next day a TikTok video claimed a cover-up, "
                    "and within three days it was linked from every platform.",
                    "Press / or \u2318F and type a name, an ID or any text. Hits are listed in the bottom panel and "
                    "labelled on the canvas."},
     .entry_panels = P::NodeTable,
     .task = "Search for {first}, the video's author",
     .check = C::SearchedAuthor,
     .show_me = S::Script,
     .show_me_panels = P::NodeTable,
     .show_me_script = "search {display}",
     .anchor = A::Search},
    {.title = "Select and inspect",
     .paragraphs = {"Click a row in the table, or a node on the canvas, to select it. The inspector shows the "
                    "account: {followers} followers, a profile from {since}, and an in-degree of {in_degree}. Her "
                    "video was shared or linked {in_degree} times.",
                    ""},
     .entry_panels = P::Inspector,
     .task = "Select {display}",
     .check = C::AuthorSelected,
     .show_me = S::Script,
     .show_me_script = "select {author}; fit; center {author}; zoom 2.4",
     .anchor = A::Inspector},
    {.title = "Her neighbourhood",
     .paragraphs = {"Press N to focus on the selected node: its 300 most interesting neighbours, with +k badges "
                    "where more are hidden. \u21e7N reaches two hops, and Esc clears the focus.",
                    "Her video travelled everywhere: conspiracy channels, nationalists, look-alike local news sites, "
                    "mainstream media, and the fact-checkers who debunked it."},
     .task = "Press N with {first} selected",
     .check = C::Focused,
     .show_me = S::FocusAuthor,
     .anchor = A::Canvas},
    // Ask questions.
    {.title = "Colour by community",
     .paragraphs = {"Style maps any property or analysis result to colour and size. Leiden, a community detection, "
                    "has already run on this graph: colour by it to see who talks to whom.",
                    "The legend at the bottom left explains the mapping; click a swatch to give a category a colour "
                    "of its own."},
     .entry_panels = P::Controls,
     .controls_tab = 1,
     .entry_script = "clear focus; clear selection; clear search; fit",
     .task = "Set Color based on to analysis: leiden",
     .check = C::LeidenColour,
     .show_me = S::Script,
     .show_me_script = "color analysis:leiden",
     .anchor = A::Controls},
    {.title = "Analyses",
     .paragraphs = {"Statistics holds the graph's overview and the analysis catalogue: degrees, components, cores, "
                    "centralities, communities, embeddings and more.",
                    "Every result becomes a column you can colour, size, filter and export by. The standard set ran "
                    "when this sample was built."},
     .entry_panels = P::Controls,
     .controls_tab = 3,
     .anchor = A::Controls},
    {.title = "Find coordination",
     .paragraphs = {"A filter hides the nodes that don't pass, without changing the graph or its analyses. Keep the "
                    "k-core of 40: the nodes with at least 40 neighbours inside it.",
                    "216 channels remain: two cells of young, hyperactive bot accounts on X, a network of Facebook "
                    "pages and look-alike news sites, and the few politicians and foreign state media they all "
                    "amplify."},
     .entry_panels = P::Controls,
     .controls_tab = 2,
     .task = "Add the condition analysis: cores \u2265 40 and Apply",
     .check = C::Filtered,
     .show_me = S::Script,
     .show_me_script = "filter analysis:cores >= 40; fit; center {focus}; zoom 12",
     .anchor = A::Controls},
    {.title = "Time",
     .paragraphs = {"Every edge here has a time, and the timeline counts them. Drag across it to keep only that "
                    "window; All times brings everything back.",
                    "The spike in mid-July is the rumour. Keep 14 to 19 July and select {first}: in five days her "
                    "video reached every platform."},
     .entry_panels = P::Timeline,
     .entry_script = "clear filters; clear selection; fit",
     .task = "Drag across mid-July on the timeline",
     .check = C::TimeWindow,
     .show_me = S::Script,
     .show_me_script = "window 2026-07-14 2026-07-19; select {author}",
     .anchor = A::BottomPanel},
    // Keep and share.
    {.title = "Render",
     .paragraphs = {"The Render workspace turns the graph into images and films: compositions with their own look, "
                    "light and camera moves, exported as stills or video.",
                    "This sample comes with one. Come back with Workbench."},
     .task = "Open the Render workspace",
     .check = C::RenderShown,
     .show_me = S::RenderWorkspace,
     .anchor = A::RenderButton},
    {.title = "Undo, history and views",
     .paragraphs = {"Every change to the view is recorded. \u2318Z undoes it and \u21e7\u2318Z redoes it; Edit "
                    "\u25b8 Session history lists the session as a script you can replay, save or share.",
                    "File \u25b8 Save view keeps a view in the bundle, and File \u25b8 Export writes the graph, an "
                    "image, the positions or an offline viewer."}},
    {.title = "You're ready",
     .paragraphs = {"Keep exploring {country}: who connects the camps, which accounts were suspended, what changed "
                    "after the election. Or bring your own data: open a bundle, or import nodes and edges from CSV "
                    "or JSONL tables.",
                    "Take the tour again any time from the welcome screen or Help \u25b8 Product tour."}},
}};

// Forwards to the chapter table so that the boundaries are kept in one place; the index is passed
// on without a range check.
std::size_t tour_step_chapter(std::size_t step) { return ui::tour_chapter_of(step); }

// For display only: with names unquoted, a value holding a space would split into several
// arguments if the result were run as a script.
std::string tour_text(std::string_view text, TourSample const& sample) { return fill(text, sample, false); }

// Templates keep their placeholders bare, as in `select {author}`; quotes written around one would
// add to those that the substitution puts in when the value needs them.
std::string tour_script(std::string_view script, TourSample const& sample) { return fill(script, sample, true); }

// Covers only the script part of \"Show me\": the step's show_me_panels is not reflected in the
// result, so an empty string does not mean that the step has no \"Show me\".
std::string tour_show_me_script(std::size_t step, TourSample const& sample, bool author_selected) {
  // std::array's operator[] does not check its index, so a step of 17 or more has to leave here.
  if (step >= TOUR_STEPS.size()) return {};
  TourStep const& s = TOUR_STEPS[step];
  // Lists each enumerator without a default, so a compiler that warns about unhandled enumerators
  // points here when TourShowMe gains one.
  switch (s.show_me) {
    case S::Script: return tour_script(s.show_me_script, sample);
    case S::FocusAuthor:
      // With the author already selected only the focus command runs, leaving the selection and
      // camera to that command. Otherwise the script first selects, fits, centres and zooms just
      // as the \"Select and inspect\" step does, because the focus needs a selected node. The 300
      // appears in both branches and in the step's text, so the three have to change together.
      return author_selected ? std::string("doi both 1 300")
                             : tour_script("select {author}; fit; center {author}; zoom 2.4; doi both 1 300", sample);
    case S::None:
    // Opening the Render workspace is not expressed as a script, so this kind shares the empty
    // result with None.
    case S::RenderWorkspace: break;
  }
  return {};
}

}  // namespace orbel::app::tour
