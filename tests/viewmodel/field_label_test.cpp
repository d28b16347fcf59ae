#include "viewmodel/field_label.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orbel::viewmodel {
namespace {

using K = FieldKey::Kind;

// Properties whose names equal or fold to a built-in's word, a result's, a
// key prefix, another property's, or nothing at all.
struct Case {
  char const* name;
  char const* label;
};
constexpr Case kProperties[] = {
    {"degree", "degree (property)"},
    {"Degree", "Degree (property)"},
    {"DEGREE", "DEGREE (property)"},
    {"in-degree", "in-degree (property)"},
    {"indeg", "indeg (property)"},
    {"OutDeg", "OutDeg (property)"},
    {"id", "id (property)"},
    {"ID", "ID (property)"},
    {"row", "row (property)"},
    {"none", "none (property)"},
    {"pagerank", "pagerank (property)"},      // an analysis of the catalogue
    {"PageRank", "PageRank (property)"},
    {"leiden", "leiden (property)"},
    {"leiden/community", "leiden/community (property)"},
    {"ranks", "ranks (property)"},            // a result stored under a name of its own
    {"prop:cat", "prop:cat (property)"},
    {"analysis:pagerank", "analysis:pagerank (property)"},
    {"degree (property)", "degree (property) (property)"},
    {"", "(property)"},
    {"cat", "cat"},
    {"größe", "größe"},
    {"Größe", "Größe"},
    {"GRÖSSE", "GRÖSSE"},
    {"x", "x"},
    {"time", "time"},
    {"名前", "名前"},
    {"degrees", "degrees"},
    {"page rank", "page rank"},
};

std::vector<std::string> const kStored{"pagerank", "leiden", "ranks"};

TEST(FieldLabel, APropertyIsNamedAsWrittenAndMarkedWhereAnotherFieldSharesItsWord) {
  for (Case const& c : kProperties) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(field_label({K::Property, c.name}, kStored), c.label);
    // The key texts a condition, a mapping or a chart names it by read back
    // as the same field with the same label.
    EXPECT_EQ(field_label(field_key(std::string("prop:") + c.name), kStored), c.label);
  }
  EXPECT_EQ(field_label({K::Property, "ranks"}), "ranks") << "no result of that name is stored";
}

TEST(FieldLabel, NoTwoFieldsOfOneDatasetReadAlike) {
  std::vector<FieldKey> fields{{K::Row, {}},       {K::NodeId, {}},   {K::Degree, {}},
                               {K::InDegree, {}},  {K::OutDegree, {}}, {K::None, {}},
                               {K::Result, "pagerank"}, {K::Result, "leiden"}, {K::Result, "leiden/community"},
                               {K::Result, "ranks"}, {K::Result, "degree"}};
  for (Case const& c : kProperties) fields.push_back({K::Property, c.name});
  std::set<std::string> seen;
  for (auto const& f : fields) {
    std::string const label = field_label(f, kStored);
    EXPECT_TRUE(seen.insert(label).second) << "two fields read \"" << label << "\"";
  }
}

TEST(FieldLabel, BuiltInsAndResultsKeepTheirWords) {
  struct Fixed {
    FieldKey key;
    char const* label;
  };
  Fixed const cases[] = {
      {{K::Row, {}}, "row"},
      {{K::NodeId, {}}, "id"},
      {{K::Degree, {}}, "degree"},
      {{K::InDegree, {}}, "in-degree"},
      {{K::OutDegree, {}}, "out-degree"},
      {{K::None, {}}, "none"},
      {{K::Result, "pagerank"}, "pagerank"},
      {{K::Result, "leiden/community"}, "leiden/community"},
      // A result stored under a built-in's word is told apart from it.
      {{K::Result, "degree"}, "degree (result)"},
  };
  for (auto const& c : cases) EXPECT_EQ(field_label(c.key, kStored), c.label) << c.label;
  // Every spelling of a key names the same field.
  EXPECT_EQ(field_key("indeg"), field_key("in-degree"));
  EXPECT_EQ(field_key("outdeg"), (FieldKey{K::OutDegree, {}}));
  EXPECT_EQ(field_key("analysis:leiden/community"), (FieldKey{K::Result, "leiden/community"}));
  EXPECT_EQ(field_key("prop:outdeg"), (FieldKey{K::Property, "outdeg"}));
  EXPECT_EQ(field_key("weight"), (FieldKey{K::Property, "weight"}));
}

}  // namespace
}  // namespace orbel::viewmodel
