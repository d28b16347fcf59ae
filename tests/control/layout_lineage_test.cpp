// A stored layout records what its positions were made from when it is
// stored, closed over the results and layouts it read: a weight field, the
// partition a community-first layout groups by, the field of its category
// regions, the layout it is anchored to. Re-running or removing an input
// afterwards changes nothing of it, and a layout anchored to its own slot
// keeps what the one it replaced was made from. Each case is computed by the
// layout engine as the window and the CLI run it and stored as they store
// it, then looked at as an agent does: the layouts listing, and the view
// state and a frame while the window shows it; with the case's field
// withheld, with another field withheld and with nothing withheld.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "control/fingerprint.hpp"
#include "control/service_fixture.hpp"
#include "control/withheld.hpp"
#include "core/budget.hpp"
#include "layout/entry.hpp"
#include "script/parser.hpp"
#include "store/layout/params.hpp"
#include "store/layout/slots.hpp"

namespace orbel::test {
namespace {

std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }

struct LayoutLineage : ServiceFixture {
  core::JobHandle job = core::new_job_handle("test");
  core::MemoryBudget budget{1ull << 32};

  // A multilevel layout stored as `slot`, changed by `tune` first.
  void layout(std::string const& slot, std::function<void(store::LayoutParams&)> const& tune = {},
              store::AlgorithmId algorithm = store::AlgorithmId::Multilevel) {
    auto params = store::layout_params_for_algorithm(algorithm);
    params.slot_name = slot;
    if (tune) tune(params);
    auto laid = layout::run_layout(*host.dataset(), params, layout::LayoutHooks{});
    ASSERT_TRUE(laid) << slot << ": " << laid.error().display();
    auto saved = store::save_layout_slot(*host.dataset(), *laid);
    ASSERT_TRUE(saved) << slot << ": " << saved.error().display();
  }
  void weighted(std::string const& slot) {
    layout(slot, [](store::LayoutParams& p) { p.weight_field = "w"; });
  }
  void anchored(std::string const& slot, std::string const& to) {
    layout(slot, [&](store::LayoutParams& p) { p.anchor = store::AnchorParams{std::nullopt, to, 1.0}; });
  }
  void community_first(std::string const& slot, std::string const& partition) {
    layout(
        slot, [&](store::LayoutParams& p) { p.algorithm.as_community()->partition = partition; },
        store::AlgorithmId::CommunityFirst);
  }
  void regions(std::string const& slot, std::string const& field) {
    layout(slot, [&](store::LayoutParams& p) { p.category_anchor = store::CategoryAnchor{field, 0.5f}; });
  }
  // Leiden stored as `name`, on the weights or not.
  void leiden(std::string const& name, bool on_weights) {
    auto request = analysis::new_analysis_request("leiden");
    request.result_name = name;
    request.origin = analysis::RequestOrigin::CommandLine;
    if (on_weights) request.params = {{"weighted", "true"}};
    auto ran = analysis::run_analysis_by_name(*host.dataset(), request, job, budget);
    ASSERT_TRUE(ran) << name << ": " << ran.error().display();
  }
  void remove_slot(std::string const& slot) {
    std::error_code ec;
    std::filesystem::remove_all(store::layout_dir(store::bundle_ref(*host.dataset())) / slot, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void hide(std::vector<std::string> fields) {
    auto profile = desktop_profile();
    profile.hidden_fields = std::move(fields);
    service->profiles->put(profile);
  }
};

TEST_F(LayoutLineage, ALayoutIsWithheldByWhatItWasMadeFromThroughEveryWayItReadsOne) {
  struct Case {
    std::string_view name;
    std::function<void(LayoutLineage&)> store;
    std::string probed;
    std::optional<std::string> made_from;  // the field it was made from; none: nothing
  };
  const std::vector<Case> cases = {
      {"computed with the weight", [](LayoutLineage& f) { f.weighted("lw"); }, "lw", "w"},
      {"computed with no weight", [](LayoutLineage& f) { f.layout("plain"); }, "plain", std::nullopt},
      {"grouped by a result made from the weight",
       [](LayoutLineage& f) {
         f.leiden("c1", true);
         f.community_first("cf", "c1");
       },
       "cf", "w"},
      {"grouped by a result made from nothing",
       [](LayoutLineage& f) {
         f.leiden("c0", false);
         f.community_first("cf0", "c0");
       },
       "cf0", std::nullopt},
      {"grouped by a result made from the weight that was re-run plainly",
       [](LayoutLineage& f) {
         f.leiden("c1", true);
         f.community_first("cf", "c1");
         f.leiden("c1", false);
       },
       "cf", "w"},
      {"category regions of a partition made from the weight",
       [](LayoutLineage& f) {
         f.leiden("c1", true);
         f.regions("rg", "c1");
       },
       "rg", "w"},
      {"anchored to a layout computed with the weight",
       [](LayoutLineage& f) {
         f.weighted("lw");
         f.anchored("an", "lw");
       },
       "an", "w"},
      {"anchored to a layout made from nothing",
       [](LayoutLineage& f) {
         f.layout("plain");
         f.anchored("an0", "plain");
       },
       "an0", std::nullopt},
      {"anchored to a weighted layout later recomputed without the weight",
       [](LayoutLineage& f) {
         f.weighted("lw");
         f.anchored("an", "lw");
         f.layout("lw");
       },
       "an", "w"},
      {"anchored to a weighted layout later removed",
       [](LayoutLineage& f) {
         f.weighted("lw");
         f.anchored("an", "lw");
         f.anchored("an2", "an");
         f.remove_slot("lw");
         f.remove_slot("an");
       },
       "an2", "w"},
      {"anchored to its own slot, first computed with the weight",
       [](LayoutLineage& f) {
         f.weighted("self");
         f.anchored("self", "self");
         f.anchored("self", "self");
       },
       "self", "w"},
      {"anchored to its own slot, made from nothing",
       [](LayoutLineage& f) {
         f.layout("self0");
         f.anchored("self0", "self0");
       },
       "self0", std::nullopt},
  };
  std::map<std::string, int> outcome;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    hide({});
    c.store(*this);
    if (HasFatalFailure()) return;
    auto const id = control::layout_fingerprint(*host.dataset(), c.probed).value_or("");
    ASSERT_FALSE(id.empty());
    std::string const other = c.made_from == "name" ? "secret" : "name";
    for (auto const& hidden :
         std::vector<std::vector<std::string>>{{c.made_from.value_or("w")}, {other}, {}}) {
      SCOPED_TRACE(fmt::format("with {} withheld", hidden.empty() ? "nothing" : hidden.front()));
      hide(hidden);
      const bool withheld = c.made_from && hidden == std::vector<std::string>{*c.made_from};
      host.view().slot = c.probed;
      control::handle_agent_requests(*service, host);
      auto listing = call("orbel_inspect", with_session(R"("sections":["layouts","state"])"));
      ASSERT_TRUE(ok(listing)) << compact(listing);
      const bool listed = compact(listing).find(fmt::format(R"("{}")", id)) != std::string::npos;
      auto frame = call("orbel_view_frame",
                        with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                 R"("target":{{"kind":"node","id":"d"}})",
                                                 service->session->view_revision, ++serial)));
      EXPECT_EQ(listed, !withheld) << compact(listing);
      EXPECT_EQ(ok(frame), !withheld) << compact(frame);
      ++outcome[listed == !withheld && ok(frame) == !withheld ? (withheld ? "withheld" : "listed") : "other"];
      host.view().slot = "main";
    }
  }
  EXPECT_EQ(outcome["other"], 0);
  std::cout << "[ layouts ] withheld " << outcome["withheld"] << ", listed " << outcome["listed"] << ", other "
            << outcome["other"] << "\n";
}

// A slot stored before layouts recorded what they were made from is not
// known to be made from nothing: withheld while any field is.
TEST_F(LayoutLineage, ASlotStoredBeforeTheRecordIsWithheldWhileAnyFieldIs) {
  layout("old");
  if (HasFatalFailure()) return;
  auto slot = store::load_layout_slot(*host.dataset(), "old");
  ASSERT_TRUE(slot) << slot.error().display();
  ASSERT_TRUE(slot->meta.lineage);
  EXPECT_TRUE(slot->meta.lineage->empty()) << fmt::format("{}", fmt::join(*slot->meta.lineage, ", "));
  slot->meta.lineage.reset();
  ASSERT_TRUE(store::save_layout_slot(*host.dataset(), *slot));
  auto const id = control::layout_fingerprint(*host.dataset(), "old").value_or("");
  ASSERT_FALSE(id.empty());
  for (auto const& [hidden, withheld] :
       std::vector<std::pair<std::vector<std::string>, bool>>{{{"at"}, true}, {{"secret"}, true}, {{}, false}}) {
    hide(hidden);
    control::handle_agent_requests(*service, host);
    auto listing = call("orbel_inspect", with_session(R"("sections":["layouts"])"));
    ASSERT_TRUE(ok(listing)) << compact(listing);
    EXPECT_EQ(compact(listing).find(fmt::format(R"("{}")", id)) == std::string::npos, withheld) << compact(listing);
  }
}

// Where the camera looks is a place in the layout shown when it was last
// set: one set under a layout made from a withheld field stays withheld
// after the agent shows another layout, in the state, the save's replay, the
// history and a view saved then and loaded again, until the camera is set
// again; the layout the agent shows is judged as soon as it shows.
TEST_F(LayoutLineage, TheCameraIsWithheldByTheLayoutShownWhenItWasSet) {
  weighted("lw");
  layout("plain");
  if (HasFatalFailure()) return;
  auto const plain = control::layout_fingerprint(*host.dataset(), "plain").value_or("");
  ASSERT_FALSE(plain.empty());
  struct Case {
    std::string_view name;
    std::string_view user;  // the user's commands, then `saveview uv`
    bool lw_shown;          // the user showed the layout made from `w`
    bool camera_made_from_w;
  };
  const Case cases[] = {
      {"centred under the layout made from w", "layout lw; center d", true, true},
      {"fitted under it", "layout lw; fit", true, true},
      {"looked under it", "layout lw; look 0.25 0.5 3", true, true},
      {"zoomed under it", "layout lw; zoom 2", true, true},
      {"centred under it, then under the plain layout", "layout lw; center d; layout plain; center d", true, false},
      {"centred under the plain layout", "layout plain; center d", false, false},
  };
  // Commands parted by "; ", one a line.
  auto user = [&](std::string_view commands_text) {
    std::string text(commands_text);
    for (auto at = text.find("; "); at != std::string::npos; at = text.find("; ", at)) text.replace(at, 2, "\n");
    auto commands = script::parse_script(text);
    ASSERT_TRUE(commands) << text;
    auto done = host.apply_user_commands(*commands);
    ASSERT_TRUE(done) << text << ": " << done.error();
  };
  int checked = 0;
  for (auto const& c : cases) {
    for (bool const w_hidden : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, w_hidden ? "w withheld" : "nothing withheld"));
      hide({});
      host.view().slot = "main";
      host.view().origins = {};
      host.recording.clear();
      user(fmt::format("{}; saveview uv", c.user));
      if (HasFatalFailure()) return;
      hide(w_hidden ? std::vector<std::string>{"w"} : std::vector<std::string>{});
      const bool withheld = w_hidden && c.camera_made_from_w;
      control::handle_agent_requests(*service, host);
      auto applied = call("orbel_view_apply",
                          with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                   R"("patch":{{"layout_id":"{}","node_px":{}}})",
                                                   service->session->view_revision, ++serial, plain, 6 + checked % 2)));
      ASSERT_TRUE(ok(applied)) << compact(applied);
      // Those cases end on the layout made from w.
      if (c.camera_made_from_w) {
        EXPECT_NE(compact(applied).find(R"("layout plain")"), std::string::npos) << compact(applied);
      }
      auto read = call("orbel_inspect", with_session(R"("sections":["state","history"])"));
      ASSERT_TRUE(ok(read)) << compact(read);
      auto const* state = member(read, {"data", "state"});
      ASSERT_TRUE(state);
      EXPECT_EQ(text_at(*state, {"layout", "slot"}), "plain") << compact(*state);
      auto const* camera = member(*state, {"camera"});
      EXPECT_EQ(!camera || camera->is_null(), withheld) << compact(*state);
      // The history names the withheld layout no more than the state does.
      const std::string history = compact(*member(read, {"data", "history"}));
      EXPECT_EQ(history.find("layout lw") != std::string::npos, c.lw_shown && !w_hidden) << history;
      ++serial;
      auto saved = call("orbel_view_save",
                        with_session(fmt::format(R"("view_revision":{},"operation_id":"op_{}","name":"as{}")",
                                                 service->session->view_revision, serial, serial)));
      ASSERT_TRUE(ok(saved)) << compact(saved);
      EXPECT_EQ(compact(saved).find(R"("look )") == std::string::npos, withheld) << compact(saved);
      // Set again under the plain layout, the camera is the agent's to see.
      auto framed = call("orbel_view_frame",
                         with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                  R"("target":{{"kind":"node","id":"d"}})",
                                                  service->session->view_revision, ++serial)));
      ASSERT_TRUE(ok(framed)) << compact(framed);
      auto after = call("orbel_inspect", with_session(R"("sections":["state"])"));
      auto const* camera_after = member(after, {"data", "state", "camera"});
      EXPECT_TRUE(camera_after && !camera_after->is_null()) << compact(after);
      // The view saved with the camera records where it looked, and serves it so again.
      user("loadview uv");
      if (HasFatalFailure()) return;
      control::handle_agent_requests(*service, host);
      auto loaded = call("orbel_inspect", with_session(R"("sections":["state"])"));
      auto const* camera_loaded = member(loaded, {"data", "state", "camera"});
      EXPECT_EQ(!camera_loaded || camera_loaded->is_null(), withheld) << compact(loaded);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 12);
}

}  // namespace
}  // namespace orbel::test
