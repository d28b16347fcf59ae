#include "cli/headless/scope_legend.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::cli::headless {
namespace {

analysis::BitSet set_of(std::uint64_t len, std::vector<std::uint64_t> const& members) {
  analysis::BitSet set = analysis::bitset_with_len(len);
  for (std::uint64_t v : members) analysis::bitset_insert(set, v);
  return set;
}

// Eight nodes of four categories: codes 0 ("a", kept), 1 ("b", kept), and
// 2 ("c"), 3 ("d") grouped as Other; node 7 has no category.
render::StyleMapping category_mapping() {
  render::StyleMapping m;
  m.legend.title = "party";
  m.legend.scale = "categorical";
  m.legend.categories = {{"a", {1, 0, 0, 1}, 3}, {"b", {0, 1, 0, 1}, 2}, {"Other (2 categories)", {0, 0, 1, 1}, 2}};
  m.legend.category_codes = {0u, 1u, std::nullopt};
  m.legend.nulls = 1;
  m.legend.population = 8;
  m.legend.notes = {"4 categories: 2 in colour (largest first), 2 grouped as Other"};
  auto info = std::make_shared<render::CategoryInfo>();
  info->codes = {0, 0, 0, 1, 1, 2, 3, render::kNoCategory};
  info->labels = {"a", "b", "c", "d"};
  m.category_info = info;
  m.color_t = std::make_shared<std::vector<float> const>(8, 0.0f);
  m.categorical = true;
  return m;
}

// Six nodes in three classes at positions 0, 0.5 and 1; node 5 has no value.
render::StyleMapping class_mapping() {
  render::StyleMapping m;
  m.legend.title = "degree";
  m.legend.domain = std::pair{1.0, 9.0};
  m.legend.scale = "Linear";
  m.legend.classes = {{1, 3, {1, 0, 0, 1}, 2}, {3, 6, {0, 1, 0, 1}, 2}, {6, 9, {0, 0, 1, 1}, 1}};
  m.legend.nulls = 1;
  m.color_t = std::make_shared<std::vector<float> const>(
      std::vector<float>{0.0f, 0.0f, 0.5f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()});
  return m;
}

struct Counted {
  std::vector<std::pair<std::string, std::uint64_t>> rows;  // categories, else classes by their low end
  std::uint64_t nulls = 0;
  std::uint64_t population = 0;
};

Counted counted(render::Legend const& legend) {
  Counted out{{}, legend.nulls, legend.population};
  for (auto const& c : legend.categories) out.rows.emplace_back(c.label, c.count);
  for (auto const& c : legend.classes) out.rows.emplace_back(std::to_string(static_cast<int>(c.lo)), c.count);
  return out;
}

// Counts over the scope: empty category rows dropped, the Other row counts
// the categories of its own the scope holds, every class kept; the
// colours, order and notes stay the mapping's.
TEST(ScopeLegend, CountsTheScopeAndKeepsTheColourKey) {
  struct Case {
    char const* what;
    render::StyleMapping mapping;
    std::vector<std::uint64_t> scope;
    Counted expected;
  } const cases[] = {
      {"every node", category_mapping(), {0, 1, 2, 3, 4, 5, 6, 7},
       {{{"a", 3}, {"b", 2}, {"Other (2 categories)", 2}}, 1, 8}},
      {"one kept category", category_mapping(), {3, 4}, {{{"b", 2}}, 0, 2}},
      {"a category of Other and the node without one", category_mapping(), {0, 6, 7},
       {{{"a", 1}, {"Other (1 category)", 1}}, 1, 3}},
      {"nothing", category_mapping(), {}, {{}, 0, 0}},
      {"classes", class_mapping(), {0, 2, 3, 5}, {{{"1", 1}, {"3", 2}, {"6", 0}}, 1, 4}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t const n = c.mapping.color_t->size();
    render::Legend const legend = scope_legend(c.mapping, set_of(n, c.scope));
    Counted const got = counted(legend);
    EXPECT_EQ(got.rows, c.expected.rows);
    EXPECT_EQ(got.nulls, c.expected.nulls);
    EXPECT_EQ(got.population, c.expected.population);
    EXPECT_EQ(legend.notes, c.mapping.legend.notes);
    EXPECT_EQ(legend.domain, c.mapping.legend.domain);
    for (auto const& category : legend.categories) {
      auto const same = std::find_if(c.mapping.legend.categories.begin(), c.mapping.legend.categories.end(),
                                     [&](auto const& m) { return m.color == category.color; });
      EXPECT_NE(same, c.mapping.legend.categories.end()) << category.label;
    }
  }
}

// The share counts its scope from a legend the view's filter already
// counted: over a subset, that gives what the mapping's own legend gives.
TEST(ScopeLegend, ASubsetOfAnEarlierScopeCountsAsFromTheMapping) {
  render::StyleMapping const mapping = category_mapping();
  analysis::BitSet const filtered = set_of(8, {3, 5, 6, 7});  // no node of "a"
  analysis::BitSet const subset = set_of(8, {3, 6});
  render::StyleMapping narrowed = mapping;
  narrowed.legend = scope_legend(mapping, filtered);
  render::Legend const direct = scope_legend(mapping, subset);
  render::Legend const twice = scope_legend(narrowed, subset);
  EXPECT_EQ(counted(twice).rows, counted(direct).rows);
  EXPECT_EQ(twice.category_codes, direct.category_codes);
  EXPECT_EQ(counted(direct).rows, (std::vector<std::pair<std::string, std::uint64_t>>{{"b", 1}, {"Other (1 category)", 1}}));
}

}  // namespace
}  // namespace orbel::cli::headless
