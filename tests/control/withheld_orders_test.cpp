// What a stored thing was made from is recorded when it is stored, whatever
// order the file listed the graph in. Les Misérables (weighted) is imported
// twice by `orbel-graph import`: as its file lists it, and with its end
// columns swapped and its lines shuffled, so the two bundles number the nodes
// and the edges differently. On each, the same results and layouts are
// stored by `orbel-graph` from the weight or from nothing in every way one
// reads another (directly, a warm start, a refinement over its own name, an
// input re-run plainly or removed, the partition of a community-first layout,
// category regions, an anchor), and each is looked at as an agent does
// through every route that would give it away, with the weight withheld and
// with nothing withheld. Both bundles must hold back and list the same.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "control/fingerprint.hpp"
#include "control/service_fixture.hpp"
#include "file_orders.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

namespace fs = std::filesystem;

struct Stored {
  std::string name;  // a result or, with `layout`, a slot
  bool layout;
  bool from_weight;  // what it was made from: the weight, or nothing
};

// The programs' steps, in order, over the bundle ("{}" in a word), and what
// they leave stored.
struct Step {
  std::vector<std::string> words;
  std::optional<std::string> removed = std::nullopt;  // a result folder taken away by hand afterwards
};

std::vector<std::string> leiden(std::string const& name, bool weighted, std::optional<std::string> warm = std::nullopt) {
  std::vector<std::string> words = {"analyze", "{}", "--only", "leiden", "--name", name, "--param",
                                    fmt::format("weighted={}", weighted)};
  if (warm) words.insert(words.end(), {"--param", "warm_start=" + *warm});
  return words;
}

std::vector<std::string> layout(std::string const& slot, std::vector<std::string> more) {
  std::vector<std::string> words = {"layout", "{}", "--slot", slot};
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

const std::vector<Step> kSteps = {
    {leiden("lw", true)},
    {leiden("l0", false)},
    {leiden("ws", false, "lw")},
    {leiden("ws0", false, "l0")},
    // A refinement over its own name keeps what the first run read.
    {leiden("self", true)},
    {leiden("self", false, "self")},
    {leiden("self0", false)},
    {leiden("self0", false, "self0")},
    // The input re-run plainly, or removed, after the warm start read it.
    {leiden("li", true)},
    {leiden("rr", false, "li")},
    {leiden("li", false)},
    {leiden("gi", true)},
    {leiden("gone", false, "gi"), "gi"},
    {layout("lyw", {"--algorithm", "multilevel", "--weight", "weight"})},
    {layout("ly0", {"--algorithm", "multilevel"})},
    {layout("lcf", {"--algorithm", "community-first", "--communities", "lw"})},
    {layout("lcf0", {"--algorithm", "community-first", "--communities", "l0"})},
    {layout("lreg", {"--algorithm", "multilevel", "--category-regions", "analysis:ws"})},
    {layout("lreg0", {"--algorithm", "multilevel", "--category-regions", "analysis:ws0"})},
    {layout("lan", {"--algorithm", "multilevel", "--anchor-from", ".", "--anchor-slot", "lyw"})},
    {layout("lan0", {"--algorithm", "multilevel", "--anchor-from", ".", "--anchor-slot", "ly0"})},
};

const std::vector<Stored> kProbed = {
    {"lw", false, true},    {"l0", false, false},  {"ws", false, true},    {"ws0", false, false},
    {"self", false, true},  {"self0", false, false}, {"rr", false, true},  {"li", false, false},
    {"gone", false, true},  {"lyw", true, true},   {"ly0", true, false},   {"lcf", true, true},
    {"lcf0", true, false},  {"lreg", true, true},  {"lreg0", true, false}, {"lan", true, true},
    {"lan0", true, false},
};

// One import of the network, its things stored, opened by the control service without a window.
struct Side {
  store::testing::ScratchDir dir;
  fs::path bundle;
  TestHost host;
  std::unique_ptr<control::ControlService> service;
  int serial = 0;
  std::string first_node;  // the least node ID, the same on both sides
  std::string shown;       // the slot the view shows between probes

  void make(OrderedNetwork const& net, std::string const& text) {
    bundle = dir.path() / (net.name + ".orbel");
    ASSERT_TRUE(import_ordered(net, text, bundle));
    for (auto const& step : kSteps) {
      std::vector<std::string> argv = {test_paths::kGraphBin};
      for (auto const& w : step.words) argv.push_back(w == "{}" ? bundle.string() : w);
      auto ran = run_program(argv);
      ASSERT_TRUE(ran && ran->status == 0) << fmt::format("{}", fmt::join(step.words, " ")) << ": "
                                           << (ran ? ran->err : "not started");
      if (step.removed) {
        std::error_code ec;
        fs::remove_all(analysis::results_folder(bundle) / *step.removed, ec);
        ASSERT_FALSE(ec) << ec.message();
      }
    }
    auto opened = host.open(bundle);
    ASSERT_TRUE(opened) << opened.error().display();
    service = control::new_control_service(desktop_profile(), {});
    control::handle_agent_requests(*service, host);  // opens the session
    shown = host.view().slot;
    auto const& ds = *host.dataset();
    first_node = store::node_id_text(ds, 0);
    for (std::uint32_t v = 1; v < ds.node_count(); ++v) first_node = std::min(first_node, store::node_id_text(ds, v));
  }
  void hide(std::vector<std::string> fields) {
    auto profile = desktop_profile();
    profile.hidden_fields = std::move(fields);
    service->profiles->put(profile);
  }
  json::Value ask(std::string tool, std::string_view extra) {
    return ask_in_session(*service, host, std::move(tool), extra, "req_orders_" + std::to_string(++serial));
  }
  std::uint64_t revision() const { return service->session ? service->session->view_revision : 0; }

  // Per route, whether the thing was held back: "listing", and "query" for a
  // result, "frame" for a layout shown in the view.
  std::map<std::string, bool> routes(Stored const& s) {
    std::map<std::string, bool> out;
    auto const& ds = *host.dataset();
    if (!s.layout) {
      auto const id = control::published_result_id(ds, s.name).value_or("");
      EXPECT_FALSE(id.empty()) << s.name;
      auto listing = ask("orbel_inspect", R"("sections":["results"],"limit":200)");
      EXPECT_TRUE(ok(listing));
      out["listing"] = compact(listing).find(fmt::format(R"("name":"{}")", s.name)) == std::string::npos;
      auto scope = ask("orbel_scope_create", R"("source":{"kind":"all"},"edges":{"kind":"all"})");
      EXPECT_TRUE(ok(scope)) << compact(scope);
      auto query = ask("orbel_query", fmt::format(R"("scope_id":"{}","query":{{"kind":"table","columns":[)"
                                                  R"({{"kind":"result","result_id":"{}"}}]}})",
                                                  text_at(scope, {"data", "scope_id"}), id));
      EXPECT_TRUE(ok(query) || code_of(query) == "ACCESS_DENIED") << compact(query);
      out["query"] = !ok(query);
    } else {
      auto const id = control::layout_fingerprint(ds, s.name).value_or("");
      EXPECT_FALSE(id.empty()) << s.name;
      auto listing = ask("orbel_inspect", R"("sections":["layouts"])");
      EXPECT_TRUE(ok(listing));
      out["listing"] = compact(listing).find(fmt::format(R"("{}")", id)) == std::string::npos;
      host.view().slot = s.name;
      control::handle_agent_requests(*service, host);  // the view's new revision
      auto frame = ask("orbel_view_frame", fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                       R"("target":{{"kind":"node","id":"{}"}})",
                                                       revision(), ++serial, first_node));
      EXPECT_TRUE(ok(frame) || code_of(frame) == "ACCESS_DENIED") << compact(frame);
      out["frame"] = !ok(frame);
      host.view().slot = shown;
      control::handle_agent_requests(*service, host);
    }
    return out;
  }

  static std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }
};

TEST(WithheldOrders, WhatAThingWasMadeFromIsHeldBackAlikeInBothStoredOrders) {
  AgentFolders folders;  // the operation journals and the profiles, for this test alone
  auto const net = ordered_network(1);
  Side sides[2];
  sides[0].make(net, net.text);
  if (::testing::Test::HasFatalFailure()) return;
  sides[1].make(net, swapped_and_shuffled(net.text));
  if (::testing::Test::HasFatalFailure()) return;
  std::map<std::string, int> outcome;
  for (auto const& s : kProbed)
    for (bool withhold : {true, false}) {
      SCOPED_TRACE(fmt::format("{} with {} withheld", s.name, withhold ? "the weight" : "nothing"));
      std::map<std::string, bool> held[2];
      for (int k = 0; k < 2; ++k) {
        sides[k].hide(withhold ? std::vector<std::string>{"weight"} : std::vector<std::string>{});
        held[k] = sides[k].routes(s);
      }
      EXPECT_EQ(held[0], held[1]) << "the two stored orders differ";
      const bool expected = withhold && s.from_weight;
      for (auto const& [route, back] : held[0]) {
        SCOPED_TRACE(route);
        EXPECT_EQ(back, expected);
        ++outcome[held[0] == held[1] && back == expected ? (expected ? "held" : "listed") : "other"];
      }
    }
  EXPECT_EQ(outcome["other"], 0);
  std::cout << "[ orders ] " << kProbed.size() << " things × 2 profiles × 2 stored orders: held " << outcome["held"]
            << ", listed " << outcome["listed"] << ", other " << outcome["other"] << "\n";
}

}  // namespace
}  // namespace orbel::test
