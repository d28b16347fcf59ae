// Withheld fields through the agent's own door: orbel-mcp in front of
// orbel-control-testhost whose user coloured, filtered and labelled the view
// by the field the profile hides. No tool result and no resource an agent can
// read names it (beyond the schema's list of withheld names), and the
// preview is refused.

#include <functional>

#include "analysis/run.hpp"
#include "control/service_bundle.hpp"
#include "core/budget.hpp"
#include "layout/entry.hpp"
#include "mcp_process.hpp"
#include "store/layout/params.hpp"
#include "store/layout/slots.hpp"
#include "testhost_process.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::test {
namespace {

// The text of an answer with the schema's list of withheld names emptied.
std::string visible(json::Value answer) {
  // The whole answer is searched as one string, so a name is found at any depth: in keys, values,
  // error messages or JSON carried as text.
  std::string text = compact(answer);
  // This spelling, with backslashes before the quotes, is how the list looks when JSON is embedded
  // in a string value; the plain spelling further down matches it as a real member.
  const std::string listed = R"(\"withheld_fields\":[\"secret\"])";
  // Searching again from the start ends because the replacement no longer contains the pattern.
  // Only a list of exactly this one name is emptied; with a second name in it the text stays and
  // the caller's search finds it.
  for (auto at = text.find(listed); at != std::string::npos; at = text.find(listed))
    text.replace(at, listed.size(), R"(\"withheld_fields\":[])");
  const std::string plain = R"("withheld_fields":["secret"])";
  for (auto at = text.find(plain); at != std::string::npos; at = text.find(plain))
    text.replace(at, plain.size(), R"("withheld_fields":[])");
  return text;
}

TEST(WithheldThroughAdapter, NoToolOrResourceNamesTheFieldTheUserDrawsWith) {
  // Locals are destroyed in reverse order, so the adapter and the host go before the folders and
  // the bundle they were started on.
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  auto built = build_service_bundle(tmp / "bundle");
  ASSERT_TRUE(built) << built.error().display();
  TesthostProcess host;
  // The host applies the three commands in this order before its service starts, so they already
  // shape the view and its history at the first request.
  host.start(folders, tmp / "bundle",
             {"--hidden", "secret", "--user", "color secret", "--user", "filter secret > 3", "--user",
              "label-field secret"});
  // A fatal assertion inside a helper returns only from that helper, so the test has to stop
  // itself here.
  if (::testing::Test::HasFatalFailure()) return;
  McpProcess p({});
  p.initialize();
  // Tool calls and the resource read share this counter, so no two of these requests carry the
  // same id.
  std::uint64_t n = 0;
  // The arguments are spliced in as raw JSON and must be a complete object: "orbel_sessions" with
  // "{}" sends {"name":"orbel_sessions","arguments":{}}.
  auto call = [&](std::string_view tool, std::string args) {
    return p.request("tools/call", json::Value(++n),
                     parse(fmt::format(R"({{"name":"{}","arguments":{}}})", tool, args)));
  };
  // A non-fatal expectation lets the remaining answers be checked after one has named the field.
  auto check = [&](json::Value const& answer, std::string_view what) {
    const std::string text = visible(answer);
    EXPECT_EQ(text.find("secret"), std::string::npos) << what << ": " << text;
  };
  auto sessions = call("orbel_sessions", "{}");
  check(sessions, "sessions");
  const json::Value listing = result_of(sessions);
  const json::Value* listed = member(listing, {"structuredContent", "data", "sessions"});
  ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1) << compact(sessions);
  const std::string sid = text_at((*listed->as_array())[0], {"session_id"});
  // A member without braces, so that it can stand alone or beside others in an object; in the
  // format strings, doubled braces print as single ones.
  const std::string with = fmt::format(R"("session_id":"{}")", sid);
  auto inspect = call("orbel_inspect",
                      fmt::format(R"({{{},"sections":["schema","state","results","layouts","history"]}})", with));
  check(inspect, "inspect");
  const json::Value inspected = result_of(inspect);
  const json::Value* revision_value = member(inspected, {"structuredContent", "data", "state", "view_revision"});
  ASSERT_TRUE(revision_value && revision_value->as_unsigned()) << compact(inspect);
  // Scope and preview are asked for at the revision just read, so that a stale number is not the
  // reason they are refused.
  const std::uint64_t revision = *revision_value->as_unsigned();
  check(call("orbel_capabilities", fmt::format("{{{}}}", with)), "capabilities");
  check(call("orbel_jobs", fmt::format("{{{}}}", with)), "jobs");
  auto scope = call("orbel_scope_create",
                    fmt::format(R"({{{},"source":{{"kind":"display"}},"edges":{{"kind":"all"}},"expected_view_revision":{}}})",
                                with, revision));
  check(scope, "display scope");
  // Its members are those the filter on the field lets through: refused as
  // the preview is.
  const json::Value scoped = result_of(scope);
  // The refusal says "a field" without naming it, which the check above also requires.
  EXPECT_EQ(text_at(scoped, {"structuredContent", "error", "message"}),
            "the view's display filters use a field this profile withholds; a scope would show it")
      << compact(scope);
  auto preview = call("orbel_view_preview", fmt::format(R"({{{},"view_revision":{}}})", with, revision));
  check(preview, "preview");
  const json::Value previewed = result_of(preview);
  EXPECT_EQ(text_at(previewed, {"structuredContent", "error", "code"}), "ACCESS_DENIED") << compact(preview);
  // The state resource reads what inspect reads.
  auto resource = p.request("resources/read", json::Value(++n),
                            parse(fmt::format(R"({{"uri":"orbel://sessions/{}/state"}})", sid)));
  check(resource, "state resource");
  // The placeholder shows that the state was really returned with the name replaced; an empty or
  // failed answer would pass the search for the name alone.
  EXPECT_NE(compact(resource).find("(withheld)"), std::string::npos) << compact(resource);
  EXPECT_EQ(p.wait(), 0);
}

// Layouts computed by the engine from the withheld weight (directly, grouped
// by a partition computed from it, anchored to such a layout) are not listed
// through the adapter; one made from nothing is.
TEST(WithheldThroughAdapter, LayoutsMadeFromAWithheldFieldAreNotListed) {
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  auto built = build_service_bundle(tmp / "bundle");
  ASSERT_TRUE(built) << built.error().display();
  auto const& ds = **built;
  auto job = core::new_job_handle("test");
  core::MemoryBudget const budget{1ull << 32};
  // The partition is stored as "c1" before the layouts run, because slot "cf" groups by that name.
  auto leiden = analysis::new_analysis_request("leiden");
  leiden.result_name = "c1";
  leiden.params = {{"weighted", "true"}};
  leiden.origin = analysis::RequestOrigin::CommandLine;
  ASSERT_TRUE(analysis::run_analysis_by_name(ds, leiden, job, budget));
  // Order matters: "an" is anchored to "lw", which must be saved first. Each tune changes only
  // what sets its slot apart from the algorithm's default parameters.
  struct Slot {
    std::string name;
    store::AlgorithmId algorithm;
    std::function<void(store::LayoutParams&)> tune;
    bool listed;
  } const slots[] = {
      {"lw", store::AlgorithmId::Multilevel, [](store::LayoutParams& p) { p.weight_field = "w"; }, false},
      {"cf", store::AlgorithmId::CommunityFirst,
       [](store::LayoutParams& p) { p.algorithm.as_community()->partition = "c1"; }, false},
      {"an", store::AlgorithmId::Multilevel,
       [](store::LayoutParams& p) { p.anchor = store::AnchorParams{std::nullopt, "lw", 1.0}; }, false},
      {"plain", store::AlgorithmId::Multilevel, [](store::LayoutParams&) {}, true},
  };
  for (auto const& slot : slots) {
    auto params = store::layout_params_for_algorithm(slot.algorithm);
    params.slot_name = slot.name;
    slot.tune(params);
    auto laid = layout::run_layout(ds, params, layout::LayoutHooks{});
    ASSERT_TRUE(laid) << slot.name << ": " << laid.error().display();
    ASSERT_TRUE(store::save_layout_slot(ds, *laid));
  }
  // The bundle is finished, with a slot outside the table active, before the host opens it.
  ASSERT_TRUE(store::set_active_slot(ds, "main"));
  TesthostProcess host;
  host.start(folders, tmp / "bundle", {"--hidden", "w"});
  if (::testing::Test::HasFatalFailure()) return;
  McpProcess p({});
  p.initialize();
  std::uint64_t n = 0;
  auto call = [&](std::string_view tool, std::string args) {
    return p.request("tools/call", json::Value(++n),
                     parse(fmt::format(R"({{"name":"{}","arguments":{}}})", tool, args)));
  };
  const json::Value listing = result_of(call("orbel_sessions", "{}"));
  const json::Value* listed = member(listing, {"structuredContent", "data", "sessions"});
  ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1) << compact(listing);
  const std::string sid = text_at((*listed->as_array())[0], {"session_id"});
  auto inspect = call("orbel_inspect", fmt::format(R"({{"session_id":"{}","sections":["layouts"]}})", sid));
  const std::string text = compact(result_of(inspect));
  // Either spelling of the slot member counts as listed. Expecting "plain" to be found keeps an
  // empty list from passing, and the closing quote in the pattern rules out longer names that
  // merely begin alike.
  for (auto const& slot : slots)
    EXPECT_EQ(text.find(fmt::format(R"(\"slot\":\"{}\")", slot.name)) != std::string::npos ||
                  text.find(fmt::format(R"("slot":"{}")", slot.name)) != std::string::npos,
              slot.listed)
        << slot.name << ": " << text;
  EXPECT_EQ(p.wait(), 0);
}

}  // namespace
}  // namespace orbel::test
