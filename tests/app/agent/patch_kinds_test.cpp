// Every kind of view patch an agent may send, checked once and then applied
// by both hosts the control service talks to: the window's own state and the
// headless test host that the end-to-end tests of the control server run
// against. A patch the window takes and the test host refuses (or reports
// differently) would let those tests pass against a host unlike the window.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/agent/host.hpp"
#include "control/fingerprint.hpp"
#include "control/patch_check.hpp"
#include "control/service_bundle.hpp"
#include "control/test_host.hpp"
#include "control_api/profile.hpp"
#include "core/json/json.hpp"
#include "script/formatter.hpp"

namespace orbel::app::agent {
namespace {

namespace ca = control_api;

struct PatchRow {
  const char* what;
  const char* patch;  // JSON; $DEG and $LAY are replaced by the result's and the layout's handles
  // The colour column both hosts report afterwards (JSON of the ColumnRef), empty for none.
  const char* color_column = "";
};

class PatchKinds : public testing::AgentHostTest {
 protected:
  void SetUp() override {
    AgentHostTest::SetUp();
    root_ = dir_ / "service";
    auto built = test::build_service_bundle(root_);
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_TRUE(test::save_test_result(**built, "deg"));
    auto deg = control::published_result_id(**built, "deg");
    auto lay = control::layout_fingerprint(**built, "main");
    ASSERT_TRUE(deg && lay);
    handles_ = {{"$DEG", *deg}, {"$LAY", *lay}};
    show(*built, {{0, 0}, {10, 0}, {5, 8}, {20, 20}, {30, 20}, {25, 28}});
    ASSERT_TRUE(headless_.open(root_));
  }

  std::string substitute(std::string text) const {
    for (auto const& [key, value] : handles_)
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
  }

  std::filesystem::path root_;
  std::map<std::string, std::string> handles_;
  test::TestHost headless_;
};

std::string column_json(std::optional<ca::ColumnRef> const& column) {
  if (!column) return "";
  auto text = json::write_compact(*column);
  return text ? *text : "unwritable";
}

TEST_F(PatchKinds, BothHostsTakeEveryPatchKindAndReportTheSameColourColumn) {
  const PatchRow rows[] = {
      {"colour by a property", R"({"color":{"source":{"kind":"property","name":"secret"}}})",
       R"({"kind":"property","name":"secret"})"},
      {"colour by in-degree", R"({"color":{"source":{"kind":"degree","direction":"in"}}})",
       R"({"kind":"degree","direction":"in"})"},
      // The primary column is kept as the Style panel keeps its own choice of
      // it: by the result alone, read back as column null.
      {"colour by a result", R"({"color":{"source":{"kind":"result","result_id":"$DEG"}}})",
       R"({"kind":"result","result_id":"$DEG","column":null})"},
      {"colour cleared, palette, scale, domain, node colour",
       R"({"color":{"clear":true,"palette":"viridis","scale":"linear","domain":[0,10],"node_color":"#a0b1c2"}})"},
      {"automatic domain", R"({"color":{"auto_domain":true}})"},
      {"size by a property", R"({"size":{"source":{"kind":"property","name":"secret"},"scale":"linear","range_px":[2,9]}})"},
      {"size by out-degree", R"({"size":{"source":{"kind":"degree","direction":"out"}}})"},
      {"size by a result", R"({"size":{"source":{"kind":"result","result_id":"$DEG"}}})"},
      {"size cleared", R"({"size":{"clear":true}})"},
      {"labels by a field", R"({"labels":{"field":"name","show":true}})"},
      {"labels field cleared and hidden", R"({"labels":{"clear_field":true,"show":false}})"},
      {"edges", R"({"edges":{"show":false,"width_px":2,"alpha":0.5,"color":"#445566","arrows":true}})"},
      {"edge colour cleared", R"({"edges":{"show":true,"clear_color":true}})"},
      {"node size", R"({"node_px":5})"},
      {"select a node", R"({"selection":{"kind":"node","id":"c"}})"},
      {"clear the selection", R"({"selection":{"kind":"clear"}})"},
      {"neighbourhood focus", R"({"focus":{"kind":"neighborhood","id":"a","direction":"in","hops":2}})"},
      {"path focus", R"({"focus":{"kind":"path","from":"a","to":"f"}})"},
      {"clear the focus", R"({"focus":{"kind":"clear"}})"},
      {"property filter", R"({"filters":[{"field":"secret","op":">","value":"1"}]})"},
      {"degree filters", R"({"filters":[{"field":"indeg","op":">=","value":"1"},{"field":"outdeg","op":"<","value":"3"}]})"},
      {"filters cleared", R"({"filters":[]})"},
      {"layout", R"({"layout_id":"$LAY"})"},
  };
  ca::Profile profile = ca::default_profile("desktop");
  profile.enabled = true;
  DesktopHost window(*state_);
  for (auto const& row : rows) {
    SCOPED_TRACE(row.what);
    auto patch = json::read<ca::ViewPatch>(substitute(row.patch));
    ASSERT_TRUE(patch) << patch.error().display();
    control::PatchContext context{{"main"}, std::string("name"), false};
    auto plan = control::check_view_patch(*ws().dataset, profile, *patch, context, false);
    ASSERT_TRUE(plan) << plan.error().message;
    auto in_window = window.apply_commands(plan->commands, row.what);
    EXPECT_TRUE(in_window) << in_window.error();
    auto in_host = headless_.apply_commands(plan->commands, row.what);
    EXPECT_TRUE(in_host) << in_host.error();
    auto window_view = window.view_state();
    auto host_view = headless_.view_state();
    ASSERT_TRUE(window_view && host_view);
    if (!patch->color || !patch->color->source) continue;
    EXPECT_EQ(column_json(window_view->style.color.column), substitute(row.color_column));
    EXPECT_EQ(column_json(host_view->style.color.column), substitute(row.color_column));
    EXPECT_EQ(host_view->style.color.source, window_view->style.color.source);
  }
}

}  // namespace
}  // namespace orbel::app::agent
