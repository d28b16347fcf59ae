/*
 * Checks the fixed option lists and the drop-downs built on them. PickerDriver runs a picker in
 * its own GUI harness, finds the closed combo, opens it and clicks an option by row number,
 * gathering the responses of the frames in between. The pickers write straight into the tests'
 * local variables, captured by reference, so a test compares both the returned flags and the
 * stored value.
 */
#include "app/kit/option_pickers.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"

namespace orbel::app {
namespace {

// Drives one drop-down in a harness window: opens it and clicks option i.
class PickerDriver {
 public:
  // The callback is run once in each frame and must leave the combo as the last item, because
  // frame() reads that item's rectangle.
  explicit PickerDriver(std::function<PickerResponse()> draw) : draw_(std::move(draw)) {}

  // Every response of every frame, or-ed.
  PickerResponse click_option(int i) {
    PickerResponse all;
    frame(all);                       // lays out the closed combo
    click(combo_.GetCenter(), all);   // opens it
    frame(all);                       // a popup is placed in the frame after it first appears
    // The toolkit names combo popups by nesting depth, so 00 is a drop-down that is not inside
    // another popup.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    EXPECT_NE(popup, nullptr);
    // An ASSERT macro cannot be used in a function that returns a value, so the expectation
    // records the failure and this return avoids the null pointer.
    if (!popup) return all;
    // Options are one text line plus the vertical item spacing apart, and the click aims at the
    // middle of the text. With a font of 12 and a spacing of 4, option 2 would be hit 2 x 16 + 6 =
    // 38 below the first row's top.
    float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    ImVec2 const at(popup->DC.CursorStartPos.x + 4.0f,
                    popup->DC.CursorStartPos.y + static_cast<float>(i) * line + ImGui::GetFontSize() * 0.5f);
    click(at, all);
    // The pointer leaves the window before the last frame, so a later closed_text() or
    // click_option() does not begin with it over the list.
    gui_.move(ImVec2(-100, -100));
    frame(all);
    return all;
  }
  // The texts the closed drop-down shows.
  std::string closed_text() {
    PickerResponse ignored;
    frame(ignored);
    return gui_.painted_texts();
  }

 private:
  void frame(PickerResponse& all) {
    gui_.frame([&] {
      test::in_window([&] {
        PickerResponse const r = draw_();
        all.changed = all.changed || r.changed;
        all.clicked = all.clicked || r.clicked;
        // The rectangle is renewed only while no popup is open, so it stays that of the closed
        // combo which click_option() aims at.
        if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) combo_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      });
    });
  }
  void click(ImVec2 at, PickerResponse& all) {
    // Moving, pressing and releasing get a frame each, so the toolkit sees them as separate
    // states. The picker may report in any of the three, which is why the responses are or-ed.
    gui_.move(at);
    frame(all);
    gui_.press();
    frame(all);
    gui_.release();
    frame(all);
  }

  test::GuiHarness gui_;
  std::function<PickerResponse()> draw_;
  ImRect combo_;
};

TEST(OptionPickers, FixedListsInOrder) {
  // Reduces a list of option records to its labels. The column types are compared directly
  // instead, as their list holds the texts themselves.
  auto labels = [](auto const& options) {
    std::vector<std::string> out;
    for (auto const& o : options) out.emplace_back(o.label);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(V(kColumnTypeOptions.begin(), kColumnTypeOptions.end()),
            (V{"utf8", "categorical", "int64", "uint64", "float64", "bool", "timestamp"}));
  EXPECT_EQ(labels(kFilterOperatorOptions),
            (V{"=", "\u2260", "<", "\u2264", ">", "\u2265", "contains", "is null", "is not null"}));
  EXPECT_EQ(labels(kVideoFormatOptions), (V{"H.264 (MP4)", "HEVC (MP4)", "ProRes 422 HQ (MOV)", "PNG frames"}));
  EXPECT_EQ(labels(kDelimiterOptions), (V{"tab", "comma", "semicolon", "pipe", "spaces"}));
  EXPECT_EQ(labels(kInvalidRecordOptions), (V{"reject", "drop", "null-value"}));
  EXPECT_EQ(labels(kDuplicateIdOptions), (V{"reject", "keep-first"}));
  EXPECT_EQ(labels(kMissingEndpointOptions), (V{"reject", "drop-edge", "placeholder"}));
  EXPECT_EQ(labels(kLayoutAlgorithmOptions),
            (V{"Multilevel force-directed", "SNAP-tFDP", "Graph neighbour embedding", "Community-first"}));
  EXPECT_EQ(labels(kOutputSizeOptions), (V{"HD 1920\u00d71080", "4K 3840\u00d72160", "8K 7680\u00d74320",
                                           "Square 2160\u00d72160", "Portrait 2160\u00d72700", "Print 6000\u00d74000"}));
  // Values are the positions, and only "PNG frames" of the formats can be chosen.
  for (std::size_t i = 0; i < kFilterOperatorOptions.size(); ++i) EXPECT_EQ(kFilterOperatorOptions[i].value, i);
  for (std::size_t i = 0; i < kVideoFormatOptions.size(); ++i) EXPECT_EQ(kVideoFormatOptions[i].enabled, i == 3);
  // Delimiter values start at 1, unlike the operators' values, because 0 is taken by the "as
  // detected" entry that the picker puts first.
  for (std::size_t i = 0; i < kDelimiterOptions.size(); ++i) EXPECT_EQ(kDelimiterOptions[i].value, i + 1);
}

TEST(OptionPickers, ClickingChangesOnlyForAnEnabledUnselectedOption) {
  struct Case {
    char const* what;
    std::uint8_t start;
    int click;
    std::uint8_t after;
    bool changed;
    bool clicked;
  };
  // Formats are numbered by position, so 3 is "PNG frames". A disabled option reports nothing and
  // leaves the value alone; choosing the current option again reports a click but no change.
  Case const cases[] = {
      {"disabled H.264", 3, 0, 3, false, false},
      {"disabled ProRes", 3, 2, 3, false, false},
      {"PNG frames chosen", 0, 3, 3, true, true},
      {"PNG frames again", 3, 3, 3, false, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint8_t format = c.start;
    PickerDriver d([&] { return video_format_combo("render-format", format); });
    PickerResponse const r = d.click_option(c.click);
    EXPECT_EQ(format, c.after);
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.clicked, c.clicked);
  }
}

TEST(OptionPickers, DataPickersStoreTheirValues) {
  {
    // Value 2 is the second delimiter, comma, which the closed drop-down must show before option 0
    // is chosen.
    std::uint8_t delimiter = 2;
    PickerDriver d([&] { return delimiter_combo("delim", delimiter, "as detected (comma)"); });
    EXPECT_NE(d.closed_text().find("comma"), std::string::npos);
    EXPECT_TRUE(d.click_option(0).changed);
    EXPECT_EQ(delimiter, 0);
    EXPECT_NE(d.closed_text().find("as detected (comma)"), std::string::npos);
  }
  {
    std::string name = "x";
    std::vector<std::string> const names{"a", "b"};
    PickerDriver d([&] { return optional_name_combo("opt", name, names, true); });
    // Option 0 is the dash, so the names move down by one and option 2 stores names[1], "b".
    EXPECT_TRUE(d.click_option(2).changed);
    EXPECT_EQ(name, "b");
    EXPECT_TRUE(d.click_option(0).changed);  // "—" stands for no name
    EXPECT_EQ(name, "");
  }
  {
    std::uint8_t index = 0;
    std::vector<std::string> const labels{"first", "second", "third"};
    PickerDriver d([&] { return index_choice_combo("idx", index, labels); });
    EXPECT_TRUE(d.click_option(2).changed);
    EXPECT_EQ(index, 2);
  }
  {
    std::uint8_t algo = 0;
    PickerDriver d([&] { return layout_algorithm_combo("layout-algo", algo); });
    EXPECT_TRUE(d.click_option(3).changed);
    EXPECT_EQ(algo, 3);
  }
  {
    std::string type = "utf8";
    PickerDriver d([&] { return column_type_combo("type", type); });
    // Option 6 is the last of the seven column types; the picker stores its text, not its
    // position.
    EXPECT_TRUE(d.click_option(6).changed);
    EXPECT_EQ(type, "timestamp");
  }
  {
    render::Field field{render::Field::Kind::Prop, "age"};
    std::vector<render::Field> const fields{{render::Field::Kind::Prop, "age"},
                                            {render::Field::Kind::Analysis, "leiden"}};
    PickerDriver d([&] { return filter_field_combo("field", field, fields); });
    // The two fields differ in both kind and name, and the comparison with fields[1] checks that
    // the whole field was taken over.
    EXPECT_TRUE(d.click_option(1).changed);
    EXPECT_EQ(field, fields[1]);
    EXPECT_NE(d.closed_text().find("leiden"), std::string::npos);
  }
  {
    std::string chosen = "b";
    std::vector<std::string> const names{"a", "b"};
    PickerDriver d([&] { return name_list_combo("names", chosen, names); });
    // No dash is offered here, so option 1 is "b", the name already chosen. The same driver can
    // then click again because click_option() begins with a frame that lays out the closed combo.
    PickerResponse const same = d.click_option(1);
    EXPECT_FALSE(same.changed);
    EXPECT_TRUE(same.clicked);  // the click is reported even without a change
    EXPECT_TRUE(d.click_option(0).changed);
    EXPECT_EQ(chosen, "a");
  }
}

TEST(OptionPickers, OutputSizeSelectsOnlyWhenBothSidesMatch) {
  struct Case {
    std::uint32_t w, h;
    char const* shown;  // nullptr: no preset shown
  };
  // The middle case misses the square preset by one point of height, so none of the preset labels
  // may appear.
  Case const cases[] = {{2160, 2160, "Square 2160\u00d72160"}, {2160, 2161, nullptr}, {1920, 1080, "HD 1920\u00d71080"}};
  for (auto const& c : cases) {
    std::uint32_t w = c.w, h = c.h;
    PickerDriver d([&] { return output_size_combo("render-size", w, h); });
    std::string const text = d.closed_text();
    // Going through the whole list also catches a wrong preset being shown, not just the right one
    // being absent.
    for (auto const& o : kOutputSizeOptions) {
      bool const expect = c.shown && o.label == c.shown;
      EXPECT_EQ(text.find(std::string(o.label)) != std::string::npos, expect) << c.w << "x" << c.h << " " << o.label;
    }
  }
  // Starts from a size that matches no preset. Option 4 is the portrait one, whose width equals
  // the current width, so the height alone makes this a change.
  std::uint32_t w = 2160, h = 2161;
  PickerDriver d([&] { return output_size_combo("render-size", w, h); });
  EXPECT_TRUE(d.click_option(4).changed);
  EXPECT_EQ(w, 2160u);
  EXPECT_EQ(h, 2700u);
}

TEST(OptionPickers, CommunityChooser) {
  // A community without a name is shown by its label after a #, one with a name by that name; the
  // member count follows in brackets either way.
  EXPECT_EQ(community_option_label({7, 12, std::nullopt}), "#7 (12)");
  EXPECT_EQ(community_option_label({7, 12, std::string("Core")}), "Core (12)");
  std::uint32_t label = 7;
  std::vector<CommunityOption> const options{{7, 12, std::nullopt}, {9, 3, std::string("Edge")}};
  PickerDriver d([&] { return community_combo("community", label, options); });
  EXPECT_NE(d.closed_text().find("#7 (12)"), std::string::npos);
  EXPECT_TRUE(d.click_option(1).changed);
  EXPECT_EQ(label, 9u);

  // A caller's closed text stands for every choice; the list stays the same.
  PickerDriver named([&] { return community_combo("community", label, options, "Edge"); });
  // The label is 9 by now, whose list entry would read "Edge (3)". Finding "Edge" without "(3)"
  // proves that the caller's text was used rather than the entry's.
  std::string const closed = named.closed_text();
  EXPECT_NE(closed.find("Edge"), std::string::npos) << closed;
  EXPECT_EQ(closed.find("(3)"), std::string::npos) << closed;
  EXPECT_TRUE(named.click_option(0).changed);
  EXPECT_EQ(label, 7u);
}

}  // namespace
}  // namespace orbel::app
