// What a profile withholds stays withheld whatever the user does with the
// field: with the hidden field "secret" mapped to colour and size, used in a
// display filter, or used as the label field, no answer of any tool names it
// (beyond the schema's own list of withheld names), a preview that would show
// its values is refused, and a display scope is described without the
// withheld condition.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "control/dispatch_preview.hpp"
#include "control/withheld.hpp"
#include "control/service_fixture.hpp"
#include "core/png_writer.hpp"

namespace orbel::test {
namespace {


constexpr std::string_view kHidden = "secret";

std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }

struct Withheld : ServiceFixture {
  void SetUp() override {
    ServiceFixture::SetUp();
    auto profile = desktop_profile();
    profile.hidden_fields = {std::string(kHidden)};
    service->profiles->put(profile);
  }
  std::uint64_t revision() { return service->session->view_revision; }
  // The envelope as text, the schema's list of withheld names left out.
  static std::string visible_text(json::Value envelope) {
    if (auto* data = envelope.as_object() ? envelope.as_object()->find("data") : nullptr)
      if (auto* schema = data->as_object() ? data->as_object()->find("schema") : nullptr)
        if (auto* members = schema->as_object()) members->set("withheld_fields", json::Value(json::Value::Array{}));
    return compact(envelope);
  }
  void expect_unnamed(json::Value const& envelope, std::string_view what) {
    const std::string text = visible_text(envelope);
    EXPECT_EQ(text.find(kHidden), std::string::npos) << what << ": " << text;
  }
};

struct Use {
  std::string name;
  std::function<void(TestHost&)> apply;
  bool preview_refused;
};

TEST_F(Withheld, NoToolNamesTheFieldAndNoPreviewShowsIt) {
  const std::vector<Use> uses = {
      {"mapped to colour and size",
       [](TestHost& h) {
         h.view().color = "secret";
         h.view().size = "secret";
         h.view().legend = {"colour: secret (ember palette, auto scale)", "size: secret (sqrt scale, 2–12 pt)"};
       },
       true},
      {"filtered",
       [](TestHost& h) {
         auto done = h.apply_commands({script::FilterCommand{"secret", ">", "3"}}, "user filter");
         ASSERT_TRUE(done) << done.error();
       },
       true},
      {"labelled", [](TestHost& h) { h.view().label_field = "secret"; }, false},
  };
  for (auto const& use : uses) {
    SCOPED_TRACE(use.name);
    host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
    host.view().slot = "main";
    use.apply(host);
    control::handle_agent_requests(*service, host);  // the user's change raises the revision

    expect_unnamed(call("orbel_inspect", with_session(R"("sections":["schema","state","results","layouts","history"])")),
                   "inspect");
    expect_unnamed(call("orbel_capabilities", with_session()), "capabilities");
    expect_unnamed(call("orbel_sessions", obj("{}")), "sessions");

    auto scope = deferred("orbel_scope_create", with_session(fmt::format(
                                                    R"("source":{{"kind":"display"}},"edges":{{"kind":"all"}},)"
                                                    R"("expected_view_revision":{})",
                                                    revision())));
    expect_unnamed(scope, "display scope");
    if (use.name == "filtered") {
      // Its members are those the filter on the field lets through: refused
      // as a preview of the same view is.
      EXPECT_EQ(code_of(scope), "ACCESS_DENIED") << compact(scope);
      EXPECT_EQ(message_of(scope),
                "the view's display filters use a field this profile withholds; a scope would show it");
    } else {
      ASSERT_TRUE(ok(scope)) << compact(scope);
      const std::string scope_id = text_at(scope, {"data", "scope_id"});
      for (std::string_view q :
           {R"({"kind":"node","id":"d"})", R"({"kind":"table","columns":[{"kind":"degree","direction":"total"}]})",
            R"({"kind":"top_k","column":{"kind":"degree","direction":"in"},"k":3})",
            R"({"kind":"neighbors","id":"d","direction":"both"})"}) {
        auto answer = deferred("orbel_query", with_session(fmt::format(R"("scope_id":"{}","query":{})", scope_id, q)));
        EXPECT_TRUE(ok(answer)) << compact(answer);
        expect_unnamed(answer, q);
      }
    }

    auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
    expect_unnamed(preview, "preview");
    if (use.preview_refused) {
      EXPECT_EQ(code_of(preview), "ACCESS_DENIED") << compact(preview);
      EXPECT_TRUE(service->previews.empty());
      continue;
    }
    ASSERT_TRUE(ok(preview)) << compact(preview);
    // The window renders it, with the style as the profile may see it.
    ASSERT_EQ(service->previews.size(), 1u);
    auto const request = service->previews.front();
    EXPECT_FALSE(control::check_preview_render(*service, host, request));
    json::Object provenance;
    provenance.set("style", control::preview_style_value(*service, host, request));
    std::vector<std::uint8_t> pixels(8 * 6 * 3, 0x80);
    auto png = core::encode_png_bytes(8, 6, core::PngColour::Rgb, pixels);
    ASSERT_TRUE(png);
    service->jobs->start_queued_job(request.job_id);
    control::finish_preview(*service, request.job_id,
                            control::PreviewImage{*png, 8, 6, json::Value(std::move(provenance))});
    auto jobs = call("orbel_jobs", with_session(fmt::format(R"("job_ids":["{}"])", request.job_id)));
    expect_unnamed(jobs, "preview job");
    auto record = service->jobs->record(request.job_id);
    ASSERT_TRUE(record && record->artifacts.size() == 1);
    auto metadata = call("orbel_artifact_read",
                         with_session(fmt::format(R"("artifact_id":"{}","representation":"metadata")", record->artifacts[0])));
    ASSERT_TRUE(ok(metadata)) << compact(metadata);
    expect_unnamed(metadata, "artifact metadata");
    EXPECT_EQ(text_at(metadata, {"data", "artifact", "provenance", "style", "label_field"}), "(withheld)");
  }
}

// The view may change between the request and the render, and the profile
// with it, without a revision the request could be stale against: the
// window asks again just before it draws.
TEST_F(Withheld, APreviewQueuedBeforeTheFieldIsMappedIsRefusedAtTheRender) {
  auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
  ASSERT_TRUE(ok(preview)) << compact(preview);
  ASSERT_EQ(service->previews.size(), 1u);
  EXPECT_FALSE(control::check_preview_render(*service, host, service->previews.front()));
  host.view().color = "secret";
  auto refused = control::check_preview_render(*service, host, service->previews.front());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, ca::ErrorCode::AccessDenied);
  EXPECT_EQ(refused->message.find(kHidden), std::string::npos) << refused->message;
  EXPECT_EQ(refused->message, "the view's colour mapping uses a field this profile withholds; a preview would show it");
  // Previews switched off meanwhile are refused too.
  host.view().color = "none";
  auto profile = *service->profiles->find("desktop");
  profile.previews = false;
  service->profiles->put(profile);
  refused = control::check_preview_render(*service, host, service->previews.front());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "this profile does not allow image previews");
}

// What is built from a hidden field, state by state and line by line: the
// roles of the service bundle's edges (type `kind`, weight `w`, time `at`)
// and a colour mapping's domain, legend and categories.
TEST(WithheldState, TheViewStateAndCommandsBuiltFromAHiddenFieldAreMasked) {
  store::testing::ScratchDir tmp;
  auto built = build_service_bundle(tmp / "bundle");
  ASSERT_TRUE(built) << built.error().display();
  auto const& ds = **built;
  auto profile_hiding = [](std::string field) {
    auto p = ca::default_profile("desktop");
    p.hidden_fields = {std::move(field)};
    return p;
  };
  ca::ViewState state;
  state.style.color.source = "secret";
  state.style.color_domain = std::array<double, 2>{40000, 90000};
  state.style.size.source = "degree";
  state.style.legend = {"colour: secret (ember palette, linear scale, domain 40000 to 90000)", "size: degree"};
  state.display.time_window = std::array<std::string, 2>{"2023-11-14T22:13:20Z", "2023-11-14T22:13:25Z"};
  state.display.edge_types = std::vector<std::string>{"x"};

  struct Case {
    std::string hidden;
    std::function<void(ca::ViewState const&)> check;
    std::vector<std::string> history;  // user lines in order
    std::vector<bool> withheld;        // per line
  };
  const std::vector<Case> cases = {
      {"secret",
       [](ca::ViewState const& m) {
         EXPECT_EQ(m.style.color.source, "(withheld)");
         EXPECT_FALSE(m.style.color_domain);
         EXPECT_EQ(m.style.legend, (std::vector<std::string>{"(withheld)", "size: degree"}));
         ASSERT_TRUE(m.display.time_window);  // the time role is not the field
         EXPECT_EQ((*m.display.time_window)[0], "2023-11-14T22:13:20Z");
       },
       {"domain 1 2", "color secret", "domain 40000 90000", "category-color 3 #ff0000", "scale log", "color degree",
        "domain 1 2", "set replace where secret > 3", "set add nodes a", "filter secret > 1", "set replace filter",
        "clear filters", "set replace filter"},
       {false, true, true, true, false, false, false, true, false, true, true, false, false}},
      {"at",
       [](ca::ViewState const& m) {
         ASSERT_TRUE(m.display.time_window);
         EXPECT_EQ((*m.display.time_window)[0], "(withheld)");
         EXPECT_EQ((*m.display.time_window)[1], "(withheld)");
         EXPECT_EQ(m.style.color.source, "secret");
         EXPECT_TRUE(m.style.color_domain);
       },
       {"window 2023-11-14T22:13:20Z 2023-11-14T22:13:25Z", "edge-types x", "node-px 3"}, {true, false, false}},
      {"kind",
       [](ca::ViewState const& m) {
         ASSERT_TRUE(m.display.edge_types);
         EXPECT_EQ(*m.display.edge_types, std::vector<std::string>{"(withheld)"});
       },
       {"window 2023-11-14T22:13:20Z 2023-11-14T22:13:25Z", "edge-types x"}, {false, true}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.hidden);
    const control::Withholding w(ds, profile_hiding(c.hidden));
    c.check(control::mask_view_state(state, w, std::nullopt, {}));
    control::CommandMask mask(w);
    std::vector<bool> got;
    for (auto const& line : c.history) got.push_back(mask.withheld(line));
    EXPECT_EQ(got, c.withheld);
  }
  // A node set selected by the hidden field keeps the preview from drawing it.
  const control::Withholding w(ds, profile_hiding("secret"));
  ca::ViewState shown;
  shown.display.node_set = 3;
  control::ViewOrigins origins;
  EXPECT_FALSE(control::preview_withheld_error(shown, w, origins));
  origins.node_set = {"secret"};
  auto refused = control::preview_withheld_error(shown, w, origins);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message, "the view's node set uses a field this profile withholds; a preview would show it");
}

// What an edit changed, part by part of the view's one table: each part
// that differs is named once, by the command that set it when there is
// one, and a withheld part is named without its value. A part added to the
// table without a row here fails the walk.
TEST(WithheldState, AnEditsDiffNamesEveryPartItChangedAndAWithheldOneWithoutItsValue) {
  store::testing::ScratchDir tmp;
  auto built = build_service_bundle(tmp / "bundle");
  ASSERT_TRUE(built) << built.error().display();
  auto const& ds = **built;
  auto hiding = [&](std::string field) {
    auto p = ca::default_profile("desktop");
    if (!field.empty()) p.hidden_fields = {std::move(field)};
    return control::Withholding(ds, p);
  };
  ca::ViewState base;
  base.style.color.source = "degree";
  base.style.size.source = "none";
  base.layout = ca::LayoutRef{"lay_0000000000000000_main", "main", "multilevel"};
  base.camera = ca::CameraState{{0, 0}, 1, 1, {-1, -1, 1, 1}, {800, 600}};

  // How a part is changed so the profile may see it, and so it withholds it.
  struct Change {
    std::function<void(ca::ViewState&, control::ViewOrigins&)> set;
    std::string hidden;  // the field the profile hides; empty: none
    bool layout_hidden = false;
  };
  struct Case {
    std::string_view part;
    Change visible;
    std::vector<std::string> visible_diff;
    Change withheld;
    std::vector<std::string> withheld_diff;
    std::vector<control::ChangedCommand> commands;  // what the host reported (else nothing)
  };
  using S = ca::ViewState;
  using O = control::ViewOrigins;
  const std::vector<Case> cases = {
      {"colour mapping", {[](S& s, O&) { s.style.color.source = "out-degree"; }}, {"color out-degree"},
       {[](S& s, O&) { s.style.color.source = "secret"; }, "secret"}, {"color (withheld)"}},
      {"colour domain", {[](S& s, O&) { s.style.color_domain = std::array<double, 2>{1, 2}; }}, {"domain 1 2"},
       {[](S& s, O& o) {
          s.style.color_domain = std::array<double, 2>{1, 2};
          o.colour_domain = {"secret"};
        },
        "secret"},
       {"domain (withheld)"}},
      // The state does not show category colours: only the command names them.
      {"category colours", {[](S&, O&) {}}, {"category-color 3 #ff0000"},
       {[](S&, O& o) { o.categories = {"secret"}; }, "secret"}, {"category-color (withheld)"},
       {{"category-color 3 #ff0000", false}}},
      {"size mapping", {[](S& s, O&) { s.style.size.source = "in-degree"; }}, {"size in-degree"},
       {[](S& s, O&) { s.style.size.source = "prop:secret"; }, "secret"}, {"size (withheld)"}},
      {"display filters", {[](S& s, O&) { s.display.filters = {{"name", "=", "a"}}; }}, {"filter name = a"},
       {[](S& s, O&) { s.display.filters = {{"secret", ">", "3"}}; }, "secret"}, {"filter (withheld)"}},
      {"node set", {[](S& s, O&) { s.display.node_set = 3; }}, {"node set: 3 nodes"},
       {[](S& s, O& o) {
          s.display.node_set = 3;
          o.node_set = {"secret"};
        },
        "secret"},
       {"set (withheld)"}},
      {"search", {[](S& s, O&) { s.display.search = "ab"; }}, {"search ab"},
       {[](S& s, O& o) {
          s.display.search = "ab";
          o.search = {"secret"};
        },
        "secret"},
       {"search (withheld)"}},
      {"focus", {[](S& s, O&) { s.focus = ca::FocusState{"2 hops of a", 3, 2, false}; }}, {"focus: 2 hops of a"},
       {[](S& s, O& o) {
          s.focus = ca::FocusState{"2 hops of a", 3, 2, false};
          o.focus = {"secret"};
        },
        "secret"},
       {"focus (withheld)"}},
      {"marks", {[](S& s, O&) { s.style.marks = {"m"}; }}, {"marks: m"},
       {[](S& s, O& o) {
          s.style.marks = {"m"};
          o.marks["m"] = {"secret"};
        },
        "secret"},
       {"mark (withheld)"}},
      {"edge selection", {[](S& s, O&) { s.display.edge_types = std::vector<std::string>{"x"}; }}, {"edge-types x"},
       {[](S& s, O&) { s.display.edge_types = std::vector<std::string>{"x"}; }, "kind"}, {"edge-types (withheld)"}},
      {"layout", {[](S& s, O&) { s.layout->slot = "second"; }}, {"layout second"},
       {[](S& s, O&) { s.layout->slot = "second"; }, "secret", true}, {"layout (withheld)"}},
      {"camera", {[](S& s, O&) { s.camera->center = {1, 2}; }}, {"look 1 2 1"},
       {[](S& s, O&) { s.camera->center = {1, 2}; }, "secret", true}, {"look (withheld)"}},
      {"labels", {[](S& s, O&) { s.style.label_field = "name"; }}, {"label-field name"},
       {[](S& s, O&) { s.style.label_field = "secret"; }, "secret"}, {"label-field (withheld)"}},
  };
  std::vector<std::string_view> walked;
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.part));
    walked.push_back(c.part);
    for (bool withheld : {false, true}) {
      auto const& change = withheld ? c.withheld : c.visible;
      auto after = base;
      control::ViewOrigins origins;
      change.set(after, origins);
      auto commands = c.commands;
      if (withheld)
        for (auto& command : commands) command.withheld = true;
      auto const w = hiding(change.hidden);
      auto diff = control::view_diff(base, after, commands, w, std::nullopt, origins, change.layout_hidden);
      EXPECT_EQ(diff, withheld ? c.withheld_diff : c.visible_diff) << (withheld ? "withheld" : "visible");
    }
  }
  EXPECT_EQ(walked, control::view_part_names());

  // A command that set a part names it; the part is not named again. A
  // withheld command that sets no part of the state stays withheld whole.
  auto after = base;
  after.style.color.source = "out-degree";
  const control::ChangedCommand commands[] = {{"color out-degree", false}, {"palette viridis", false},
                                              {"set replace where secret > 3", true}};
  EXPECT_EQ(control::view_diff(base, after, commands, hiding("secret"), std::nullopt, {}, false),
            (std::vector<std::string>{"color out-degree", "palette viridis", "set (withheld)"}));
  const control::ChangedCommand unset[] = {{"lens secret", true}};
  EXPECT_EQ(control::view_diff(base, base, unset, hiding("secret"), std::nullopt, {}, false),
            (std::vector<std::string>{"(withheld)"}));
}

// A part whose making nobody recorded (loaded from a view saved by an earlier
// version) is made from unknown input: withheld by every profile that
// withholds anything, a name this dataset lacks included, and by no other;
// a mark of that kind is not named to agents.
TEST_F(Withheld, UnknownInputIsWithheldWheneverAnythingIs) {
  const control::Origins unknown{std::string(control::kUnknownInput)};
  struct Case {
    std::vector<std::string> hidden;
    bool withheld;
  };
  for (auto const& c : {Case{{"secret"}, true}, Case{{"no such field"}, true}, Case{{}, false}}) {
    SCOPED_TRACE(c.hidden.empty() ? "nothing withheld" : c.hidden.front());
    EXPECT_EQ(control::Withholding(*host.dataset(), c.hidden).made_from(unknown), c.withheld);
    auto profile = desktop_profile();
    profile.hidden_fields = c.hidden;
    service->profiles->put(profile);
    host.view().marks = {"elite"};
    host.view().origins.marks["elite"] = unknown;
    auto state = call("orbel_inspect", with_session(R"("sections":["state"])"));
    ASSERT_TRUE(ok(state)) << compact(state);
    EXPECT_EQ(compact(state).find(R"("elite")") == std::string::npos, c.withheld) << compact(state);
  }
}

}  // namespace
}  // namespace orbel::test

namespace orbel::test {
namespace {

// A preview drawn while nothing was withheld is read back only while what it
// was drawn from may be seen: withholding the field it shows afterwards
// refuses its metadata and its image, to the connection that asked for it
// and to any other, and the job that drew it no longer lists it; one drawn
// from nothing withheld is still served.
TEST_F(Withheld, APreviewDrawnBeforeAFieldIsWithheldIsNotServedAfter) {
  struct Case {
    std::string name;
    std::function<void(TestHost&)> apply;
    bool shows_field;
  };
  const std::vector<Case> cases = {
      {"coloured by the field", [](TestHost& h) { h.view().color = std::string(kHidden); }, true},
      {"sized by the field", [](TestHost& h) { h.view().size = std::string(kHidden); }, true},
      {"a mark made from the field",
       [](TestHost& h) {
         h.view().marks = {"m"};
         h.view().mark_nodes["m"] = {"a"};
         h.view().origins.marks["m"] = {std::string(kHidden)};
       },
       true},
      {"nothing of the field", [](TestHost&) {}, false},
  };
  auto profile = *service->profiles->find("desktop");
  std::map<std::string, int> outcome;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    host.view() = TestView{host.view().center, host.view().zoom, host.view().canvas};
    host.view().slot = "main";
    profile.hidden_fields = {};
    service->profiles->put(profile);
    c.apply(host);
    control::handle_agent_requests(*service, host);
    auto preview = call("orbel_view_preview", with_session(fmt::format(R"("view_revision":{})", revision())));
    ASSERT_TRUE(ok(preview)) << compact(preview);
    ASSERT_EQ(service->previews.size(), 1u);
    auto const request = service->previews.front();
    service->jobs->start_queued_job(request.job_id);
    ASSERT_FALSE(control::check_preview_render(*service, host, request));
    std::vector<std::uint8_t> pixels(8 * 6 * 3, 0x80);
    auto png = core::encode_png_bytes(8, 6, core::PngColour::Rgb, pixels);
    ASSERT_TRUE(png);
    control::finish_preview(*service, request.job_id, control::PreviewImage{*png, 8, 6, json::Value(json::Object{})});
    auto record = service->jobs->record(request.job_id);
    ASSERT_TRUE(record && record->artifacts.size() == 1);
    const std::string artifact = record->artifacts[0];
    for (bool withhold : {false, true}) {
      profile.hidden_fields = withhold ? std::vector<std::string>{std::string(kHidden)} : std::vector<std::string>{};
      service->profiles->put(profile);
      const bool refused_expected = withhold && c.shows_field;
      for (auto const* client : {"test client", "another client"})
        for (auto const* representation : {"metadata", "image"}) {
          SCOPED_TRACE(fmt::format("{}withheld, {}, {}", withhold ? "" : "not ", client, representation));
          auto read = call("orbel_artifact_read",
                           with_session(fmt::format(R"("artifact_id":"{}","representation":"{}")", artifact,
                                                    representation)),
                           "desktop", client);
          const bool refused = code_of(read) == "ACCESS_DENIED";
          EXPECT_EQ(refused, refused_expected) << compact(read);
          EXPECT_EQ(ok(read), !refused_expected) << compact(read);
          ++outcome[refused == refused_expected ? (refused ? "withheld" : "served") : "other"];
        }
      // The job that made it lists the image only while it may be read.
      auto jobs = deferred("orbel_jobs", with_session(fmt::format(R"("job_ids":["{}"])", request.job_id)));
      ASSERT_TRUE(ok(jobs)) << compact(jobs);
      const bool listed = compact(jobs).find(artifact) != std::string::npos;
      EXPECT_EQ(listed, !refused_expected) << compact(jobs);
      EXPECT_EQ(compact(jobs).find("the preview shows a field this profile withholds") != std::string::npos,
                refused_expected)
          << compact(jobs);
      ++outcome[listed != refused_expected ? (listed ? "served" : "withheld") : "other"];
    }
  }
  EXPECT_EQ(outcome["other"], 0);
}

}  // namespace
}  // namespace orbel::test

namespace orbel::test {
namespace {

// The stored edge rows are the file's order, which a withheld edge field may
// have sorted: while any edge field is withheld a neighbours answer names an
// edge by its endpoints and its place among their parallel edges, never by
// its row or a row-numbered ID; a withheld node field leaves the rows shown.
TEST_F(Withheld, NeighbourAnswersNameNoEdgeRowWhileAnEdgeFieldIsWithheld) {
  struct Case {
    std::vector<std::string> hidden;
    bool rows_shown;
  };
  const std::vector<Case> cases = {
      {{"at"}, false}, {{"w"}, false}, {{"kind"}, false}, {{"prop:at"}, false}, {{"secret"}, true}, {{}, true}};
  auto profile = *service->profiles->find("desktop");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.hidden.empty() ? std::string("nothing") : c.hidden.front());
    profile.hidden_fields = c.hidden;
    service->profiles->put(profile);
    auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
    ASSERT_TRUE(ok(scope)) << compact(scope);
    for (std::string_view order : {"", R"(,"order_by":{"kind":"degree","direction":"total"})"}) {
      auto answer = deferred(
          "orbel_query", with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"neighbors","id":"c",)"
                                                  R"("direction":"both"{}}})",
                                                  text_at(scope, {"data", "scope_id"}), order)));
      ASSERT_TRUE(ok(answer)) << compact(answer);
      const std::string text = compact(answer);
      EXPECT_EQ(text.find(R"("edge_row")") != std::string::npos, c.rows_shown) << text;
      EXPECT_EQ(text.find(R"("parallel_index")") != std::string::npos, !c.rows_shown) << text;
      // Node c's edges are rows 1, 2 and 6, with the IDs the store made of them.
      for (auto const* id : {R"("e1")", R"("e2")", R"("e6")"})
        EXPECT_EQ(text.find(id) != std::string::npos, c.rows_shown) << id << " in " << text;
    }
  }
}

}  // namespace
}  // namespace orbel::test
