/*
 * Draws the update prompt's button rows and release notes in GUI frames and clicks at rectangles
 * computed from the ImGui style. The body callbacks note cursor positions and the last item's
 * rectangle while drawing, so a frame must run before a test reads them or aims a click. Opened
 * links are observed as xdg-open calls recorded by the shared test home, which is reset before
 * each prompt case so that earlier calls don't count.
 */
#include "app/ui/dialogs/update_prompt_controls.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "app/support/test_home.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::UiRig;

// A plain button's rectangle when it starts at `at`.
ImRect button_at(ImVec2 at, char const* label) {
  // Padding counts on both sides: a label 50 wide with a padding of 4 gives a button 58 wide. The
  // font and style come from the current ImGui context, so a rig must exist first.
  ImVec2 const size(ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f, ImGui::GetFrameHeight());
  return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
}
// Matches a button placed on the same line with the default spacing.
ImVec2 right_of(ImRect r) { return ImVec2(r.Max.x + ImGui::GetStyle().ItemSpacing.x, r.Min.y); }

TEST(UpdatePromptControls, OptInAnswers) {
  struct Case {
    int clicked;  // -1 none, 0 the first button, 1 the second
    std::uint8_t answer;
  };
  // A click that misses must leave the answer at 2, the first button sets 1 and the second 0.
  for (Case const c : {Case{-1, 2}, Case{0, 1}, Case{1, 0}}) {
    UiRig rig(ImVec2(400, 200));
    std::uint8_t answer = kUpdateAnswerNone;
    ImVec2 start;
    rig.body = [&] {
      start = ImGui::GetCursorScreenPos();
      update_opt_in_buttons(answer);
    };
    rig.frame();
    ImRect const yes = button_at(start, "Check automatically");
    ImRect const no = button_at(right_of(yes), "Don't check");
    if (c.clicked == 0) rig.click(yes.GetCenter());
    if (c.clicked == 1) rig.click(no.GetCenter());
    // A point away from both buttons, so the click itself is shown to change nothing.
    if (c.clicked < 0) rig.click(ImVec2(300, 150));
    EXPECT_EQ(answer, c.answer) << c.clicked;
  }
}

struct PromptRig {
  UiRig rig{ImVec2(400, 200)};
  std::optional<std::string> url;
  bool dismissed = false;
  ImVec2 start;
  ImRect last;
  // The callback keeps `this`, so a PromptRig must stay where it was built; a copy's callback
  // would still draw into the first object.
  PromptRig() {
    rig.body = [this] {
      start = ImGui::GetCursorScreenPos();
      update_prompt_buttons(url, dismissed);
      // The last item is "Later" whether or not "Download" comes before it, so tests can click it
      // without knowing the row's layout.
      last = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    };
  }
  // The row starts 8 below the cursor position noted before drawing. The result means something
  // only when the row offers "Download".
  ImRect download() const { return button_at(ImVec2(start.x, start.y + 8.0f), "Download"); }
};

TEST(UpdatePromptControls, DownloadOpensTheReleaseAndDismisses) {
  auto& home = test::TestHome::get();
  home.reset();
  PromptRig p;
  p.url = "https://example.org/orbel/releases/2.1.0";
  p.rig.frame();
  EXPECT_NEAR(p.last.Min.x, right_of(p.download()).x, 0.01f) << "Later follows Download";
  EXPECT_NEAR(p.last.Min.y, p.start.y + 8.0f, 0.01f) << "8 points below";
  p.rig.click(p.download().GetCenter());
  EXPECT_TRUE(p.dismissed) << "in the frame of the click";
  // The call is waited for because the opener may report only after the click's frame has ended.
  auto const calls = home.wait_calls("xdg-open", 1);
  ASSERT_EQ(calls.size(), 1u);
  // Comparing the whole argument list shows that the link arrives as one unchanged argument.
  EXPECT_EQ(calls[0].args, std::vector<std::string>{*p.url});
}

TEST(UpdatePromptControls, LaterOnlyDismisses) {
  struct Case {
    std::optional<std::string> url;
    bool download;  // whether the row offers "Download"
  };
  // Only the https link brings up "Download"; a missing link, a file link and a plain http link
  // leave "Later" alone.
  Case const cases[] = {{"https://example.org/r", true},
                        {std::nullopt, false},
                        {"file:///etc/passwd", false},
                        {"http://example.org/r", false}};
  for (Case const& c : cases) {
    bool const with_url = c.download;
    auto& home = test::TestHome::get();
    home.reset();
    PromptRig p;
    p.url = c.url;
    p.rig.frame();
    if (!with_url) {
      EXPECT_NEAR(p.last.Min.x, p.start.x, 0.01f) << "Later alone at the row's start";
      EXPECT_NEAR(p.last.GetWidth(), button_at(p.start, "Later").GetWidth(), 0.01f);
    }
    p.rig.click(p.last.GetCenter());
    EXPECT_TRUE(p.dismissed) << with_url;
    // A call that should not happen can't be waited for, so a late one gets 100 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(home.calls("xdg-open").empty()) << with_url;
  }
}

struct NotesRig {
  UiRig rig{ImVec2(300, 400)};
  std::string notes;
  float before = 0.0f;
  float after = 0.0f;
  NotesRig() {
    rig.body = [this] {
      before = ImGui::GetCursorPosY();
      release_notes_text(notes);
      after = ImGui::GetCursorPosY();
    };
  }
  // The notes' child window of the last frame, if it was drawn.
  ImGuiWindow* area() const {
    // ImGui builds a child window's name from its parent's name and an id, hence the substring
    // search. Windows from earlier frames stay in the list, so Active picks out one that was
    // really drawn.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find("##release-notes") != std::string_view::npos && w->Active) return w;
    return nullptr;
  }
};

TEST(UpdatePromptControls, EmptyNotesDrawNothing) {
  NotesRig n;
  n.rig.frame();
  EXPECT_EQ(n.after, n.before) << "no space, so the hint follows the version line";
  EXPECT_EQ(n.area(), nullptr);
}

TEST(UpdatePromptControls, NotesAreaIsAsHighAsTheNotesUpTo180) {
  NotesRig n;
  n.notes = "Faster layouts.\nNew colour ramps.\nFixes.";
  n.rig.frame();
  ImGuiWindow* w = n.area();
  ASSERT_NE(w, nullptr);
  // Measured without wrapping, so the three lines must each fit the rig's width of 300 for the
  // heights to agree.
  float const three = ImGui::CalcTextSize(n.notes.c_str()).y;
  EXPECT_NEAR(w->Size.y, three, 0.01f);
  // Pos is in screen coordinates and `before` is relative to the host window, so they compare
  // directly only while that window sits at the top, unscrolled.
  EXPECT_NEAR(w->Pos.y, n.before + 4.0f, 0.01f) << "4 points of space";
  EXPECT_EQ(w->ScrollMax.y, 0.0f);
  auto const text = test::colour_bounds(IM_COL32(0x9e, 0x9e, 0x9e, 0xff));
  ASSERT_TRUE(text);

  // With 63 lines the notes pass 180 once a line is taller than about 2.9.
  for (int i = 0; i < 60; ++i) n.notes += "\nAnother fix in a long list of fixes.";
  // The second frame lets the scroll range catch up, as ImGui derives it from the content size
  // measured in the first.
  n.rig.frame();
  n.rig.frame();
  w = n.area();
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Size.y, kReleaseNotesMaxHeight, 0.01f);
  EXPECT_GT(w->ScrollMax.y, 0.0f) << "the rest scrolls";
}

}  // namespace
}  // namespace orbel::app::ui
