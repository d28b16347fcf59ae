/*
 * Checks that panel flags are absent until written and are kept in the window's own store, and
 * that ids built from several texts do not collide with ids of the joined text.
 */
#include "app/kit/panel_flags.hpp"

#include <gtest/gtest.h>

#include "app/kit/facade.hpp"
#include "app/support/gui_harness.hpp"
#include "app/ui/ui_ids.hpp"

namespace orbel::app::ui {
namespace {

TEST(PanelFlags, NoneUntilWrittenThenTheStoredValue) {
  test::GuiHarness gui;
  // An unwritten flag is nullopt, not false, so a caller can tell "never set" from "hidden".
  EXPECT_EQ(panel_flag("table"), std::nullopt);
  set_panel_flag("table", false);
  set_panel_flag("inspector", true);
  EXPECT_EQ(panel_flag("table"), false);
  EXPECT_EQ(panel_flag("inspector"), true);
  set_panel_flag("table", true);
  EXPECT_EQ(panel_flag("table"), true);
  // The -1 default would show a missing entry, as stored flags read back as 0 or 1.
  EXPECT_EQ(kit_memory().GetInt(flag_id("table"), -1), 1) << "in the one store of the window";
}

TEST(UiIds, SequencesOfTextsNotConcatenations) {
  EXPECT_EQ(section_id("Size"), global_id({"section", "Size"}));
  EXPECT_NE(section_id("Size"), flag_id("Size"));
  EXPECT_NE(section_id("analysis", "dist"), section_id("analysisdist"));
  EXPECT_NE(section_id("analysis", "dist"), section_id("analysis"));
}

}  // namespace
}  // namespace orbel::app::ui
