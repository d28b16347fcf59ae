// Filter predicates read from typed texts: operator words, field references
// and the joined predicate with its message for an unknown operator.

#include "render/predicate_text.hpp"

#include <gtest/gtest.h>

namespace orbel::render {
namespace {

TEST(PredicateText, OperatorWords) {
  using enum PredicateOp;
  struct Case {
    char const* text;
    std::optional<PredicateOp> op;
  } const cases[] = {
      {"=", Eq},           {"!=", Ne},           {"≠", Ne},          {"<", Lt},
      {"<=", Le},          {"≤", Le},            {">", Gt},          {">=", Ge},
      {"≥", Ge},           {"contains", Contains}, {"is-null", IsNull}, {"is null", IsNull},
      {"not-null", NotNull}, {"is not null", NotNull},
      // Exact words only: no case folding, no trimming, no near-misses.
      {"==", std::nullopt}, {"Contains", std::nullopt}, {" =", std::nullopt}, {"is  null", std::nullopt},
      {"isnull", std::nullopt}, {"", std::nullopt}, {"=<", std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(parse_predicate_op(c.text), c.op) << c.text;
}

TEST(PredicateText, FieldReferences) {
  using K = Field::Kind;
  struct Case {
    char const* text;
    Field field;
  } const cases[] = {
      {"indeg", {K::InDegree, ""}},
      {"in-degree", {K::InDegree, ""}},
      {"outdeg", {K::OutDegree, ""}},
      {"out-degree", {K::OutDegree, ""}},
      {"analysis:pagerank", {K::Analysis, "pagerank"}},
      {"analysis:leiden/community", {K::Analysis, "leiden/community"}},
      {"analysis:", {K::Analysis, ""}},
      {"Analysis:pagerank", {K::Prop, "Analysis:pagerank"}},
      {"InDeg", {K::Prop, "InDeg"}},
      {"age", {K::Prop, "age"}},
      {"", {K::Prop, ""}},
      // "prop:" names a property whatever its name.
      {"prop:outdeg", {K::Prop, "outdeg"}},
      {"prop:in-degree", {K::Prop, "in-degree"}},
      {"prop:analysis:x", {K::Prop, "analysis:x"}},
      {"prop:prop:age", {K::Prop, "prop:age"}},
      {"prop:", {K::Prop, ""}},
  };
  for (auto const& c : cases) EXPECT_EQ(parse_predicate_field(c.text), c.field) << c.text;
}

// Every field's text reads back as that field; a property keeps its bare name
// unless the name alone would read as a degree, a result or a prefixed name.
TEST(PredicateText, FieldTextsReadBack) {
  using K = Field::Kind;
  struct Case {
    Field field;
    char const* text;
  } const cases[] = {
      {{K::Prop, "age"}, "age"},
      {{K::Prop, "outdeg"}, "prop:outdeg"},
      {{K::Prop, "in-degree"}, "prop:in-degree"},
      {{K::Prop, "degree"}, "prop:degree"},
      {{K::Prop, "analysis:x"}, "prop:analysis:x"},
      {{K::Prop, "prop:age"}, "prop:prop:age"},
      {{K::Prop, ""}, ""},
      {{K::Analysis, "pagerank"}, "analysis:pagerank"},
      {{K::InDegree, ""}, "indeg"},
      {{K::OutDegree, ""}, "outdeg"},
      {{K::Degree, ""}, "degree"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(predicate_field_text(c.field), c.text) << c.text;
    EXPECT_EQ(parse_predicate_field(c.text), c.field) << c.text;
  }
}

TEST(PredicateText, JoinsTextsOrNamesTheOperator) {
  auto p = predicate_from_texts("analysis:pagerank", ">=", " 0.5 ");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Predicate{{Field::Kind::Analysis, "pagerank"}, PredicateOp::Ge, " 0.5 "}));
  auto bad = predicate_from_texts("age", "~", "3");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown operator `~`");
}

}  // namespace
}  // namespace orbel::render
