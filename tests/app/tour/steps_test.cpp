/*
 * Checks the tour's step table and the functions that turn it into scripts and card text, without
 * opening a window. Templates from the table are filled from a sample; scripts then go through the
 * real parser, so quoting is judged by the arguments that come out. One sample is the tour's own,
 * the other has names and IDs full of quotes, spaces and backslashes. Step numbers count from 0
 * throughout, so the last is 16.
 */
#include "app/tour/steps.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/ui/menus/shortcut_rows.hpp"
#include "script/parser.hpp"

namespace orbel::app::tour {
namespace {

// Names and IDs that a script can only hold as quoted arguments.
constexpr TourSample kAwkwardSample{
    .country = "New Norland",
    .lake = "Serin; Deep",
    .author_first_name = "Mira",
    .author_display_name = "Mira \"from\" Serin #1",
    .tour_author_id = "tiktok:mira from serin",
    .coordination_focus_id = "x:rural\\voice",
    .author_followers = 1,
    .author_since = 2,
    .author_in_degree = 3,
};

TEST(TourSteps, SeventeenStepsInTheChapterTablesFourChapters) {
  ASSERT_EQ(TOUR_STEPS.size(), 17u);
  std::vector<std::size_t> per_chapter(4, 0);
  // at() throws for a chapter past the fourth, which fails the test instead of writing outside the
  // vector.
  for (std::size_t i = 0; i < TOUR_STEPS.size(); ++i) ++per_chapter.at(tour_step_chapter(i));
  // The chapter sizes give the first steps checked below: 7, then 7 + 3 = 10, then 10 + 4 = 14.
  EXPECT_EQ(per_chapter, (std::vector<std::size_t>{7, 3, 4, 3}));
  EXPECT_EQ(tour_step_chapter(7), 1u);
  EXPECT_EQ(tour_step_chapter(10), 2u);
  EXPECT_EQ(tour_step_chapter(14), 3u);
}

TEST(TourSteps, NineStepsHaveNoTaskAndTheOthersCheckAndShow) {
  std::set<std::size_t> without;
  for (std::size_t i = 0; i < TOUR_STEPS.size(); ++i) {
    TourStep const& s = TOUR_STEPS[i];
    // The task text decides the other two fields: all three are set or none is, so no task lacks a
    // check or a way to show it.
    if (s.task.empty()) {
      without.insert(i);
      EXPECT_EQ(s.check, TourCheck::None) << i;
      EXPECT_EQ(s.show_me, TourShowMe::None) << i;
    } else {
      EXPECT_NE(s.check, TourCheck::None) << i;
      EXPECT_NE(s.show_me, TourShowMe::None) << i;
    }
  }
  EXPECT_EQ(without, (std::set<std::size_t>{0, 2, 3, 4, 5, 6, 11, 15, 16}));
  for (std::size_t i : {0u, 15u, 16u}) EXPECT_FALSE(TOUR_STEPS[i].anchor) << i;
}

// Every script a step can run, with the given sample.
std::vector<std::string> all_scripts(TourSample const& sample) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < TOUR_STEPS.size(); ++i) {
    if (!TOUR_STEPS[i].entry_script.empty()) out.push_back(tour_script(TOUR_STEPS[i].entry_script, sample));
    std::string const plain = tour_show_me_script(i, sample, false);
    std::string const selected = tour_show_me_script(i, sample, true);
    if (!plain.empty()) out.push_back(plain);
    // Selecting the author first changes the script of some steps; equal pairs are kept once, so
    // the caller's count stays exact.
    if (selected != plain) out.push_back(selected);
  }
  return out;
}

TEST(TourSteps, EveryScriptParsesWithNamesAndIdsAsSingleArguments) {
  for (TourSample const* sample : {&kTourSample, &kAwkwardSample}) {
    auto const scripts = all_scripts(*sample);
    EXPECT_EQ(scripts.size(), 10u);  // two entry scripts, seven show-me scripts, step 9's twice
    // Multisets, because the same ID is expected from several scripts and a set would hide a
    // missing or repeated command.
    std::multiset<std::string> selected, centred;
    std::string searched;
    for (auto const& text : scripts) {
      auto parsed = script::parse_script(text);
      // Stops here on a failed parse, since the loop below dereferences the result.
      ASSERT_TRUE(parsed) << text << ": " << parsed.error().display();
      for (auto const& command : *parsed) {
        if (auto const* c = std::get_if<script::SelectCommand>(&command)) selected.insert(c->text);
        if (auto const* c = std::get_if<script::CenterCommand>(&command)) centred.insert(c->text);
        if (auto const* c = std::get_if<script::SearchCommand>(&command)) searched = c->text;
      }
    }
    std::string const author(sample->tour_author_id), focus(sample->coordination_focus_id);
    // Steps 8, 9 (not selected) and 13 select the author; 8, 9 and 12 centre.
    EXPECT_EQ(selected, (std::multiset<std::string>{author, author, author}));
    EXPECT_EQ(centred, (std::multiset<std::string>{author, author, focus}));
    EXPECT_EQ(searched, sample->author_display_name);
  }
}

TEST(TourSteps, ShowMeScriptsOfTheSpecialSteps) {
  EXPECT_EQ(tour_show_me_script(1, kTourSample, false), "zoom 2.6");
  EXPECT_EQ(tour_show_me_script(9, kTourSample, true), "doi both 1 300");
  // With nothing selected the script has to select and centre the author before the same doi
  // command. This ID needs no quotes.
  EXPECT_EQ(tour_show_me_script(9, kTourSample, false),
            "select tiktok:mira_from_serin; fit; center tiktok:mira_from_serin; zoom 2.4; doi both 1 300");
  // The ID holds one backslash; quoting doubles it in the script, and this literal doubles each
  // again, hence four.
  EXPECT_EQ(tour_show_me_script(12, kAwkwardSample, false),
            "filter analysis:cores >= 40; fit; center \"x:rural\\\\voice\"; zoom 12");
  EXPECT_EQ(tour_show_me_script(14, kTourSample, false), "") << "the Render workspace is opened directly";
  EXPECT_EQ(tour_show_me_script(2, kTourSample, false), "");
  // 17 is one past the last step and gives an empty script.
  EXPECT_EQ(tour_show_me_script(17, kTourSample, false), "");
}

TEST(TourSteps, TextsNameTheSampleAsWritten) {
  EXPECT_EQ(tour_text(TOUR_STEPS[0].title, kAwkwardSample), "Welcome to New Norland");
  EXPECT_EQ(tour_text(TOUR_STEPS[7].task, kTourSample), "Search for Mira, the video's author");
  // Card text takes the name unchanged, whereas scripts quote and escape it.
  EXPECT_EQ(tour_text(TOUR_STEPS[8].task, kAwkwardSample), "Select Mira \"from\" Serin #1");
  EXPECT_NE(tour_text(TOUR_STEPS[8].paragraphs[0], kTourSample).find("340 followers, a profile from 2023"),
            std::string::npos);
  // Unknown or unclosed placeholders are left in the text, so a brace found by the loop below
  // means a misspelt one in a paragraph.
  EXPECT_EQ(tour_text("{unknown} {country", kTourSample), "{unknown} {country");
  for (std::size_t i = 0; i < TOUR_STEPS.size(); ++i)
    for (auto const p : TOUR_STEPS[i].paragraphs)
      EXPECT_EQ(tour_text(p, kTourSample).find('{'), std::string::npos) << i;
}

TEST(TourSteps, EveryParagraphReadsWithPcKeyNames) {
  std::string all;
  for (auto const& step : TOUR_STEPS)
    for (auto const p : step.paragraphs) {
      std::string const filled = tour_text(p, kTourSample);
      // Copied into a string at once, as the view may point into the temporary that
      // format_shortcut returns.
      std::string const shown(ui::format_shortcut(filled).view());
      // The Mac signs for Command, Shift, Option and Control.
      for (std::string_view glyph : {"\u2318", "\u21e7", "\u2325", "\u2303"})
        EXPECT_EQ(shown.find(glyph), std::string::npos) << shown;
      // The line break keeps a key name from forming across two paragraphs.
      all += shown + "\n";
    }
  // Shows that the paragraphs do name shortcuts, without which the glyph check would pass on text
  // that has none.
  for (std::string_view key : {"Ctrl+Shift+Z", "Ctrl+Z", "Ctrl+F", "Shift+N"})
    EXPECT_NE(all.find(key), std::string::npos) << key;
}

}  // namespace
}  // namespace orbel::app::tour
