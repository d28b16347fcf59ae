// The analysis descriptions agents read: degree and ppr against golden JSON
// (members in declaration order, as the tables list them), unknown names, the
// order of the names, and the parameter descriptors by kind.

#include "control/capability_texts.hpp"

#include <gtest/gtest.h>

namespace orbel::control {
namespace {

namespace ca = control_api;

// Returns a value, so it cannot use ASSERT. A failed write is recorded and yields an empty string,
// which then fails the caller's comparison too.
std::string compact(std::vector<ca::AnalysisDescriptor> const& descriptors) {
  auto text = json::write_compact(descriptors);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

// Adjacent literals join without any separator, so the pieces form a single line of JSON that is
// compared byte for byte; a space at a seam would count as a difference.
constexpr std::string_view kDegree =
    R"j({"id":"degree","label":"Degree",)j"
    R"j("summary":"Out- and in-degree (edge counts, loops once each way) and, with a weight role, strength",)j"
    R"j("parameters":[],"outputs":["out","in"],"determinism":"deterministic","cancellable":true,"cost":"cheap",)j"
    R"j("scope_semantics":"counts edges of the scope's induced subgraph; nodes outside the scope get 0"})j";

// The delimiter j is needed because the help texts contain a closing bracket followed by a quote,
// which would end a plain raw string. Members without a value are left out (seeds has no choices,
// direction no min or max), but a null default is written. Bounds are doubles, hence 1.0 even for
// the integer hub_cap.
constexpr std::string_view kPpr =
    R"j({"id":"ppr","label":"Personalised PageRank",)j"
    R"j("summary":"Where random walks from the seed nodes end up (forward: where their flow goes; reverse: what )j"
    R"j(feeds them), by local push touching only the neighbourhood",)j"
    R"j("parameters":[)j"
    R"j({"name":"seeds","kind":"nodes","default":null,"help":"node IDs as the data names them, at least one: a comma-separated text (spaces around each ID trimmed) or a list of ID strings"},)j"
    R"j({"name":"direction","kind":"choice","choices":["forward","reverse"],"default":"forward",)j"
    R"j("help":"forward follows edges, reverse walks them backwards"},)j"
    R"j({"name":"damping","kind":"float","default":0.85,"help":"probability of continuing the walk; strictly between 0 and 1 (0 and 1 themselves are refused)","min":0.0,)j"
    R"j("max":1.0},)j"
    R"j({"name":"epsilon","kind":"float","default":1e-7,"help":"push threshold per unit of degree; strictly between 0 and 1 (0 and 1 themselves are refused)","min":0.0,)j"
    R"j("max":1.0},)j"
    R"j({"name":"hub_cap","kind":"int","default":100000,)j"
    R"j("help":"nodes with more links keep their residual instead of pushing it","min":1.0},)j"
    R"j({"name":"weighted","kind":"bool","default":false,"help":"weight edges by the tie-strength role"}],)j"
    R"j("outputs":["score"],"determinism":"deterministic (local push)","cancellable":true,"cost":"moderate",)j"
    R"j("scope_semantics":"walks only edges of the scope's induced subgraph; seeds must be in scope; nodes )j"
    R"j(outside the scope get 0"})j";

TEST(CapabilityTexts, DegreeAndPprAsAgentsReadThem) {
  std::vector<std::string> const names = {"degree", "ppr"};
  // The comparison covers the whole array, so an extra member, a changed default or a reworded
  // help text fails here and the golden text must change with it.
  EXPECT_EQ(compact(describe_agent_analyses(names)), "[" + std::string(kDegree) + "," + std::string(kPpr) + "]");
}

TEST(CapabilityTexts, DescriptorsFollowTheGivenNamesAndSkipUnknownOnes) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> ids;
  };
  // Names are neither trimmed nor folded: "Degree" and "ppr " find nothing, and only the exact
  // "ppr" remains. A skipped name leaves neither a gap nor an error, so the result can be shorter
  // than the list of names.
  Case const cases[] = {
      {{"ppr", "degree"}, {"ppr", "degree"}},
      {{"nosuch"}, {}},
      {{"Degree", "ppr ", "ppr"}, {"ppr"}},  // exact bytes only
      {{}, {}},
  };
  for (auto const& c : cases) {
    std::vector<std::string> ids;
    for (auto const& d : describe_agent_analyses(c.names)) ids.push_back(d.id);
    EXPECT_EQ(ids, c.ids) << testing::PrintToString(c.names);
  }
}

TEST(CapabilityTexts, ParameterKindsAndBoundsByName) {
  using analysis::ParamKind;
  struct Case {
    analysis::ParamSpec spec;
    const char* kind;
    std::vector<std::string> choices;
    std::optional<double> min, max;
  };
  // The specs carry no bounds; these come from the parameter's name. The capitalised "Damping"
  // therefore gets none, although its kind and default equal those of "damping". hub_cap has a
  // lower bound only.
  Case const cases[] = {
      {analysis::param_spec_new("damping", ParamKind::Number, json::Value(0.5), "d"), "float", {}, 0.0, 1.0},
      {analysis::param_spec_new("epsilon", ParamKind::Number, json::Value(), "e"), "float", {}, 0.0, 1.0},
      {analysis::param_spec_new("hub_cap", ParamKind::Integer, json::Value(std::uint64_t{7}), "h"), "int", {}, 1.0,
       std::nullopt},
      {analysis::param_spec_new("Damping", ParamKind::Number, json::Value(0.5), "case matters"), "float", {},
       std::nullopt, std::nullopt},
      {analysis::param_spec_new("label", ParamKind::Text, json::Value(""), "t"), "text", {}, std::nullopt,
       std::nullopt},
      {analysis::param_spec_choice("mode", {"a", "b"}, "c"), "choice", {"a", "b"}, std::nullopt, std::nullopt},
      {analysis::param_spec_new("flag", ParamKind::Bool, json::Value(true), "b"), "bool", {}, std::nullopt,
       std::nullopt},
      {analysis::param_spec_new("seeds", ParamKind::NodeIds, json::Value(), "n"), "nodes", {}, std::nullopt,
       std::nullopt},
  };
  for (auto const& c : cases) {
    auto const d = describe_parameter(c.spec);
    EXPECT_EQ(d.name, c.spec.name);
    EXPECT_EQ(d.kind, c.kind) << c.spec.name;
    EXPECT_EQ(d.choices, c.choices) << c.spec.name;
    // The default passes through untouched, including the null ones of epsilon and seeds.
    EXPECT_EQ(d.default_value, c.spec.default_value) << c.spec.name;
    // min and max read as inclusive; the two open bounds say they are not.
    const bool open_bounds = c.spec.name == "damping" || c.spec.name == "epsilon";
    // hub_cap also has a bound but gets no suffix, because its minimum of 1 is itself allowed.
    EXPECT_EQ(d.help, c.spec.description +
                          (open_bounds ? "; strictly between 0 and 1 (0 and 1 themselves are refused)" : ""));
    // Comparing the optionals keeps a missing bound apart from a bound of 0.
    EXPECT_EQ(d.min, c.min) << c.spec.name;
    EXPECT_EQ(d.max, c.max) << c.spec.name;
  }
}

}  // namespace
}  // namespace orbel::control
