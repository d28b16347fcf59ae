// Parameter resolution from texts and from JSON, with every refusal text,
// and the getters the analyses read values with.

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "analysis/result_fixture.hpp"
#include "core/json/json.hpp"

namespace orbel::analysis {
namespace {

using testing::kProbe;

// Checks the path of an analysis parameter from user input to the value an analysis reads. Text
// pairs or a JSON object are resolved against the declared parameters, either of the fixture
// analysis kProbe or of an analysis found in the registry, which gives a full value map or a
// validation error. Getters then read that map by name, and node ID values are matched against an
// opened dataset. Most tests are tables of inputs with the expected value or exact refusal text.
// The helper here renders a value as compact JSON for comparison and falls back to "?" when it
// cannot be written.
std::string compact(json::Value const& v) { return json::write_compact(v).value_or("?"); }

TEST(ParamText, ValuesAndRefusalsByKind) {
  struct Case {
    std::string_view param;
    std::string_view text;
    std::string_view stored;  // compact JSON, or the refusal message
    // Decides how the stored column is read: as the resulting value when true, as the refusal
    // message when false.
    bool ok;
  };
  // The integer rows sit on the edges of the signed 64-bit range: 9223372036854775807 is taken and
  // one more is refused, not wrapped or rounded. Numbers may not carry spaces, whereas text keeps
  // them. Words for flags and choices are case-sensitive. The inf and NaN rows are accepted, but
  // JSON has no such numbers, so they print as null. A node list given as text stays one unsplit
  // string at this stage.
  Case const cases[] = {
      {"count", "+5", "5", true},
      {"count", "-0", "0", true},
      {"count", "-12", "-12", true},
      {"count", "9223372036854775807", "9223372036854775807", true},
      {"count", "-9223372036854775808", "-9223372036854775808", true},
      {"count", "9223372036854775808", "`9223372036854775808` is not valid for `count`", false},
      {"count", "5.0", "`5.0` is not valid for `count`", false},
      {"count", " 5", "` 5` is not valid for `count`", false},
      {"count", "", "`` is not valid for `count`", false},
      {"count", "-", "`-` is not valid for `count`", false},
      {"count", "+-5", "`+-5` is not valid for `count`", false},
      {"factor", "2.5", "2.5", true},
      {"factor", "+1e3", "1000.0", true},
      {"factor", "inf", "null", true},
      {"factor", "NaN", "null", true},
      {"factor", "abc", "`abc` is not valid for `factor`", false},
      {"factor", "1.5 ", "`1.5 ` is not valid for `factor`", false},
      {"flag", "yes", "true", true},
      {"flag", "1", "true", true},
      {"flag", "on", "true", true},
      {"flag", "off", "false", true},
      {"flag", "0", "false", true},
      {"flag", "Yes", "`Yes` is not valid for `flag`", false},
      {"flag", "TRUE", "`TRUE` is not valid for `flag`", false},
      {"label", " any text ", "\" any text \"", true},
      {"mode", "b", "\"b\"", true},
      {"mode", "B", "`mode` takes one of a, b", false},
      {"seeds", "a, b", "\"a, b\"", true},
  };
  // Kept in a local for the whole test, since spec points at one of its elements.
  auto const specs = kProbe.params();
  for (auto const& c : cases) {
    // Starts at null for each row, so a misspelt parameter name stops at the assertion below and
    // does not reuse the previous row's spec.
    ParamSpec const* spec = nullptr;
    for (auto const& s : specs)
      if (s.name == c.param) spec = &s;
    ASSERT_NE(spec, nullptr) << c.param;
    auto v = parse_param_text(*spec, c.text);
    if (c.ok) {
      // The streamed message is evaluated only when the assertion fails, so error() is not called
      // on a result that holds a value.
      ASSERT_TRUE(v.has_value()) << c.param << "=" << c.text << ": " << v.error().display();
      EXPECT_EQ(compact(*v), c.stored) << c.param << "=" << c.text;
    } else {
      ASSERT_FALSE(v.has_value()) << c.param << "=" << c.text;
      EXPECT_EQ(v.error().display(), "validation error: " + std::string(c.stored));
    }
  }
}

TEST(ParamText, ResolutionFillsDefaultsAndNamesUnknownParameters) {
  // Gives count twice and leaves out factor and seeds, to exercise both the duplicate rule and the
  // defaults.
  std::vector<ParamText> pairs = {{"count", "4"}, {"mode", "b"}, {"count", "9"}};
  auto values = resolve_params_from_texts(kProbe, pairs);
  ASSERT_TRUE(values.has_value()) << values.error().display();
  // Equal sizes show that omitted parameters get an entry and that the repeated count does not add
  // a second one.
  EXPECT_EQ(values->size(), kProbe.params().size());
  EXPECT_EQ(param_u64(*values, "count"), std::optional<std::uint64_t>(9));  // the later pair wins
  EXPECT_EQ(param_text(*values, "mode"), std::optional<std::string>("b"));
  // Not among the pairs, so 2.0 is the declared default.
  EXPECT_EQ(param_f64(*values, "factor"), 2.0);
  // An omitted parameter with no default value is still present, holding null, so looking it up by
  // name works.
  EXPECT_TRUE(values->at("seeds").is_null());
  // Keys in ascending byte order.
  EXPECT_EQ(values->begin()->first, "cancel");

  struct Refusal {
    std::string_view analysis;
    ParamText pair;
    std::string_view message;
  };
  // An unknown name is answered with the names the analysis does take, or "none"; a known choice
  // parameter with a bad value is answered with its choices.
  Refusal const refusals[] = {
      {"betweenness", {"samples", "5"},
       "`betweenness` has no parameter `samples` (it takes epsilon, delta, max-samples, seed)"},
      {"degree", {"x", "1"}, "`degree` has no parameter `x` (it takes none)"},
      {"leiden", {"objective", "potts"}, "`objective` takes one of modularity, cpm"},
  };
  for (auto const& r : refusals) {
    auto const* a = registry_find(r.analysis);
    ASSERT_NE(a, nullptr);
    std::vector<ParamText> one = {r.pair};
    auto v = resolve_params_from_texts(*a, one);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().display(), "validation error: " + std::string(r.message));
  }
  // The first refusal wins.
  std::vector<ParamText> two_bad = {{"flag", "maybe"}, {"zzz", "1"}};
  // One pair has a bad value and the other an unknown name. Names are not all checked ahead of the
  // values, or zzz would be reported here.
  auto first = resolve_params_from_texts(kProbe, two_bad);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().display(), "validation error: `maybe` is not valid for `flag`");
}

TEST(ParamJson, KindsAndRefusals) {
  struct Case {
    std::string_view object;  // JSON text
    std::string_view refusal;  // empty: accepted
  };
  // JSON kinds are strict where text is parsed: 4.0 and "4" are no integers, and "true" is no
  // boolean. The one widening is an integer given for a number. With two bad keys the refusal
  // follows key order, not the order written: flag is reported although mode comes first in the
  // text. The unknown-name message here has no list of accepted names, unlike the one for texts.
  Case const cases[] = {
      {R"({"count": 4.0})", "`count` takes an integer"},
      {R"({"count": "4"})", "`count` takes an integer"},
      {R"({"count": -4})", ""},
      {R"({"factor": 1})", ""},
      {R"({"factor": "1"})", "`factor` takes a number"},
      {R"({"flag": "true"})", "`flag` takes true or false"},
      {R"({"label": 3})", "`label` takes text"},
      {R"({"mode": "c"})", "`mode` takes one of a, b"},
      {R"({"mode": 1})", "`mode` takes one of a, b"},
      {R"({"seeds": []})", ""},
      {R"({"seeds": ["a", "b"]})", ""},
      {R"({"seeds": [1, 2]})", "`seeds` takes a list of node ID strings"},
      {R"({"seeds": "a,b"})", "`seeds` takes a list of node ID strings"},
      {R"({"zzz": 1})", "`probe` has no parameter `zzz`"},
      {R"({"mode": "c", "flag": 1})", "`flag` takes true or false"},  // the key that sorts first
      {R"({"zzz": 1, "count": 0.5})", "`count` takes an integer"},
  };
  for (auto const& c : cases) {
    auto tree = json::parse(c.object);
    ASSERT_TRUE(tree.has_value()) << c.object;
    // as_object() is dereferenced unchecked, so a row's text must be a JSON object.
    auto v = resolve_params_from_json(kProbe, *tree->as_object());
    if (c.refusal.empty()) {
      ASSERT_TRUE(v.has_value()) << c.object << ": " << v.error().display();
      // Accepted rows name a single parameter, yet the result covers the full declared set.
      EXPECT_EQ(v->size(), kProbe.params().size());
    } else {
      ASSERT_FALSE(v.has_value()) << c.object;
      EXPECT_EQ(v.error().display(), "validation error: " + std::string(c.refusal)) << c.object;
    }
  }
  auto tree = json::parse(R"({"factor": 1})");
  auto v = resolve_params_from_json(kProbe, *tree->as_object());
  ASSERT_TRUE(v.has_value());
  EXPECT_NE(v->at("factor").as_unsigned(), nullptr);  // stored unchanged, as an integer
  // The getter does the conversion to double, so callers need not care that the stored value is an
  // integer.
  EXPECT_EQ(param_f64(*v, "factor"), 1.0);
}

TEST(ParamRanges, ValuesOutsideTheMeaningfulRangeAreRefusedInBothForms) {
  struct Case {
    std::string_view analysis, param, text;
    std::string_view refusal;  // empty: accepted
  };
  // Rows probe both sides of a bound, because some ends are included and others not: damping
  // accepts 0 and 1, while alpha_share must stay below 1. The refusal repeats the text as typed,
  // such as -1e-9. Apart from nan, a text must also be a valid JSON number, since it is pasted
  // unquoted into an object further down.
  Case const cases[] = {
      {"pagerank", "damping", "1.5", "`damping` must be from 0 to 1, not `1.5`"},
      {"pagerank", "damping", "-0.5", "`damping` must be from 0 to 1, not `-0.5`"},
      {"pagerank", "damping", "nan", "`damping` takes a finite number, not `nan`"},
      {"pagerank", "damping", "1", ""},
      {"pagerank", "damping", "0", ""},
      {"pagerank", "tolerance", "-1e-9", "`tolerance` must be at least 0, not `-1e-9`"},
      {"pagerank", "max_iterations", "-3", "`max_iterations` must be from 0 to 4294967295, not `-3`"},
      {"hits", "tolerance", "-1", "`tolerance` must be at least 0, not `-1`"},
      {"null", "sweeps", "0", "`sweeps` must be above 0 and at most 1000, not `0`"},
      {"katz", "alpha_share", "1.5", "`alpha_share` must be above 0 and below 1, not `1.5`"},
      {"katz", "alpha_share", "0.99", ""},
      {"null", "replicas", "0", "`replicas` must be at least 2, not `0`"},
      {"null", "replicas", "1", "`replicas` must be at least 2, not `1`"},
      {"null", "replicas", "2", ""},
      {"betweenness", "epsilon", "0", "`epsilon` must be at least 1e-150 and below 1, not `0`"},
      // So small that the sample bound or a node's failure share leaves the
      // doubles: no run could honour them.
      {"betweenness", "epsilon", "1e-200", "`epsilon` must be at least 1e-150 and below 1, not `1e-200`"},
      {"betweenness", "epsilon", "1e-150", ""},
      {"betweenness", "delta", "1e-320", "`delta` must be at least 1e-290 and below 1, not `1e-320`"},
      {"betweenness", "delta", "1e-290", ""},
      {"leiden", "seed", "-1", "`seed` must be at least 0, not `-1`"},
  };
  for (auto const& c : cases) {
    auto const* a = registry_find(c.analysis);
    ASSERT_NE(a, nullptr) << c.analysis;
    std::vector<ParamText> const one = {{std::string(c.param), std::string(c.text)}};
    auto from_text = resolve_params_from_texts(*a, one);
    // An empty string stands for acceptance on both sides, so this one comparison catches a wrong
    // refusal, a missing one and a changed wording.
    EXPECT_EQ(from_text ? "" : from_text.error().display(),
              c.refusal.empty() ? "" : "validation error: " + std::string(c.refusal))
        << c.analysis << " " << c.param << "=" << c.text;
    if (c.text == "nan") continue;  // JSON has no such number
    // Doubled braces are literal braces in a fmt format string; damping with 1.5 gives {"damping":
    // 1.5}.
    auto tree = json::parse(fmt::format("{{\"{}\": {}}}", c.param, c.text));
    ASSERT_TRUE(tree.has_value()) << c.text;
    auto from_json = resolve_params_from_json(*a, *tree->as_object());
    EXPECT_EQ(from_json.has_value(), c.refusal.empty()) << c.analysis << " " << c.param << "=" << c.text;
    if (!from_json) {
      // Only the start of the message is compared, which leaves open how the JSON form spells the
      // refused number.
      EXPECT_TRUE(from_json.error().display().starts_with("validation error: `" + std::string(c.param) + "` must be "))
          << from_json.error().display();
    }
  }
  // Every declared default lies in its own range.
  for (auto const* a : analysis_registry())
    for (auto const& spec : a->params()) {
      if (!spec.range) continue;
      std::vector<ParamText> const none;
      // Resolving an empty list yields nothing but defaults.
      auto defaults = resolve_params_from_texts(*a, none);
      ASSERT_TRUE(defaults.has_value());
      EXPECT_TRUE(spec.range->holds(param_f64(*defaults, spec.name))) << a->name() << " " << spec.name;
    }
}

TEST(ParamGetters, LenientReads) {
  ParamValues values = {{"neg", json::Value(std::int64_t{-1})},
                        {"float", json::Value(4.0)},
                        {"null", json::Value()},
                        {"big", json::Value(std::uint64_t{1} << 60)},
                        {"text", json::Value("true")},
                        {"yes", json::Value(true)}};
  EXPECT_EQ(param_u64(values, "neg"), std::nullopt);
  EXPECT_EQ(param_u64(values, "float"), std::nullopt);
  EXPECT_EQ(param_u64(values, "big"), std::optional<std::uint64_t>(std::uint64_t{1} << 60));
  EXPECT_EQ(param_f64(values, "neg"), -1.0);
  EXPECT_TRUE(std::isnan(param_f64(values, "null")));
  EXPECT_TRUE(std::isnan(param_f64(values, "text")));
  EXPECT_FALSE(param_bool(values, "text"));
  EXPECT_TRUE(param_bool(values, "yes"));
  EXPECT_EQ(param_text(values, "yes"), std::nullopt);
}

TEST(ParamGettersDeath, UndeclaredNameStopsTheProgram) {
  ParamValues values;
  // EXPECT_DEATH runs the statement in a child process and matches its error output, so the abort
  // does not end the test run.
  EXPECT_DEATH((void)param_f64(values, "missing"), "undeclared parameter `missing`");
}

// TEST_F takes the suite name from the fixture class, so the empty subclass gives these tests
// their own suite on top of BundleTest.
class NodeIdParams : public testing::BundleTest {};

TEST_F(NodeIdParams, TextAndListForms) {
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  struct Case {
    json::Value value;
    // Expected node indices, compared in order; a to d are 0 to 3. Not looked at when a refusal is
    // expected.
    std::vector<std::uint32_t> nodes;
    std::string_view refusal;
  };
  // Text is split at commas, trimmed of whitespace including the Unicode no-break and ideographic
  // spaces, and stripped of empty pieces, so " b , ,a,,  d ," gives 1, 0, 3. Order and duplicates
  // survive. List entries are matched exactly, so " a" is unknown there. Of several unknown IDs
  // the first is named. A bare number yields no nodes, but a number inside a list is refused.
  Case const cases[] = {
      {json::Value(" b , ,a,,  d ,"), {1, 0, 3}, ""},
      {json::Value("\u00a0c\u3000,c"), {2, 2}, ""},
      {json::Value(""), {}, ""},
      {json::Value(" , ,"), {}, ""},
      {json::Value(), {}, ""},
      {json::Value(std::uint64_t{3}), {}, ""},
      {json::Value("a,zz,qq"), {}, "unknown node ID `zz`"},
      {json::Value(json::Value::Array{json::Value("d"), json::Value("a")}), {3, 0}, ""},
      {json::Value(json::Value::Array{json::Value(" a")}), {}, "unknown node ID ` a`"},
      {json::Value(json::Value::Array{json::Value("a"), json::Value(std::uint64_t{1})}), {}, "`seeds` takes node ID strings"},
  };
  for (auto const& c : cases) {
    // Built by hand rather than resolved, so that shapes the JSON resolver refuses for seeds, such
    // as a mixed list, still reach the getter.
    ParamValues values = {{"seeds", c.value}};
    auto nodes = param_node_ids(values, *ds, "seeds");
    if (c.refusal.empty()) {
      ASSERT_TRUE(nodes.has_value()) << compact(c.value) << ": " << nodes.error().display();
      EXPECT_EQ(*nodes, c.nodes) << compact(c.value);
    } else {
      ASSERT_FALSE(nodes.has_value()) << compact(c.value);
      EXPECT_EQ(nodes.error().display(), "validation error: " + std::string(c.refusal));
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
