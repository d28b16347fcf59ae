/*
 * Checks the text form of mapping sources, the labels of predicate fields and the list of analysis
 * results that a style and its filters depend on. Parsing and writing are tested as a pair: a spec
 * is parsed, written in its shortest unambiguous form and parsed again to the same source. The
 * dependency tests combine the style's colour and size sources with the filter predicates.
 */
#include "render/source.hpp"

#include <gtest/gtest.h>

namespace orbel::render {
namespace {

TEST(MappingSourceText, ParseWriteAndReadBack) {
  struct Case {
    std::string text;
    MappingSource source;
    // The canonical spelling, which may differ from `text`: "prop:weight" is written "weight", but
    // "prop:indeg" keeps its prefix because a bare "indeg" would read back as the in-degree.
    // Reserved words match exactly, so "None" and " in-degree" are property names. One prefix is
    // stripped per parse, so "prop:prop:x" names the property "prop:x".
    std::string written;
  };
  Case const cases[] = {
      {"", MappingSource::none(), "none"},
      {"none", MappingSource::none(), "none"},
      {"None", MappingSource::property("None"), "None"},
      {" in-degree", MappingSource::property(" in-degree"), " in-degree"},
      {"In-Degree", MappingSource::property("In-Degree"), "In-Degree"},
      {"in-degree", MappingSource::in_degree(), "in-degree"},
      {"out-degree", MappingSource::out_degree(), "out-degree"},
      // The command language's short words are the degrees too; a property
      // of that name takes the prefix.
      {"indeg", MappingSource::in_degree(), "in-degree"},
      {"outdeg", MappingSource::out_degree(), "out-degree"},
      {"prop:indeg", MappingSource::property("indeg"), "prop:indeg"},
      {"prop:outdeg", MappingSource::property("outdeg"), "prop:outdeg"},
      {"Indeg", MappingSource::property("Indeg"), "Indeg"},
      {"prop:", MappingSource::property(""), "prop:"},
      {"prop:none", MappingSource::property("none"), "prop:none"},
      {"prop:out-degree", MappingSource::property("out-degree"), "prop:out-degree"},
      {"weight", MappingSource::property("weight"), "weight"},
      {"prop:weight", MappingSource::property("weight"), "weight"},
      {"analysis:", MappingSource::analysis(""), "analysis:"},
      {"analysis:pagerank/score", MappingSource::analysis("pagerank/score"), "analysis:pagerank/score"},
      {"prop:analysis:x", MappingSource::property("analysis:x"), "prop:analysis:x"},
      {"prop:prop:x", MappingSource::property("prop:x"), "prop:prop:x"},
  };
  for (Case const& c : cases) {
    MappingSource const parsed = parse_mapping_source(c.text);
    EXPECT_EQ(parsed, c.source) << c.text;
    EXPECT_EQ(mapping_source_spec(parsed), c.written) << c.text;
    // Reading the written form back guards against dropping a prefix that is needed to tell a
    // property from a keyword.
    EXPECT_EQ(parse_mapping_source(c.written), c.source) << c.text;
  }
}

TEST(PredicateFieldLabel, Table) {
  EXPECT_EQ(predicate_field_label({Field::Kind::Prop, "weight"}), "weight");
  EXPECT_EQ(predicate_field_label({Field::Kind::Analysis, "pagerank/score"}), "analysis: pagerank/score");
  EXPECT_EQ(predicate_field_label({Field::Kind::InDegree, ""}), "in-degree");
  EXPECT_EQ(predicate_field_label({Field::Kind::OutDegree, ""}), "out-degree");
}

TEST(AnalysisDependencies, ResultNamesSortedOnce) {
  Style s = default_style();
  // The part before the slash names the result: "leiden/community" and the filter on "leiden" give
  // one entry between them.
  s.color.source = MappingSource::analysis("leiden/community");
  std::vector<Predicate> filters{{{Field::Kind::Analysis, "leiden"}, PredicateOp::Eq, "3"}};
  EXPECT_EQ(collect_analysis_dependencies(s, filters), std::vector<std::string>{"leiden"});

  s.size.source = MappingSource::analysis("pagerank");
  filters.push_back({{Field::Kind::Analysis, "cores/core"}, PredicateOp::Ge, "2"});
  filters.push_back({{Field::Kind::Prop, "kind"}, PredicateOp::Eq, "a"});
  // "page" must stay separate from "pagerank", so names are compared whole, not by prefix. A
  // predicate without a comparison value still creates a dependency.
  filters.push_back({{Field::Kind::Analysis, "page"}, PredicateOp::NotNull, ""});
  EXPECT_EQ(collect_analysis_dependencies(s, filters),
            (std::vector<std::string>{"cores", "leiden", "page", "pagerank"}));

  Style plain = default_style();
  // A property that shares a result's name is no dependency; the kind of the source decides, not
  // its text.
  plain.color.source = MappingSource::property("leiden");
  plain.size.source = MappingSource::in_degree();
  std::vector<Predicate> const no_analysis{{{Field::Kind::Prop, "x"}, PredicateOp::Lt, "1"}};
  EXPECT_TRUE(collect_analysis_dependencies(plain, no_analysis).empty());
}

}  // namespace
}  // namespace orbel::render
