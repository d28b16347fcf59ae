#include "cli/import_settings.hpp"

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

Import with(std::optional<std::string> weight, std::optional<std::string> time,
            std::optional<std::string> delimiter = std::nullopt) {
  Import a;
  a.input = "in";
  a.out = "out";
  a.weight = std::move(weight);
  a.time = std::move(time);
  a.delimiter = std::move(delimiter);
  return a;
}

TEST(ImportSettings, RefusalsInTheOrderWeightTimeDelimiter) {
  struct Case {
    Import args;
    std::string message;
  };
  const Case cases[] = {
      {with("w", std::nullopt), "--weight takes `field:kind`"},
      {with("a:b:count", std::nullopt), "unknown weight kind `b:count`"},
      {with("w:Count", std::nullopt), "unknown weight kind `Count`"},
      {with(std::nullopt, "t"), "--time takes `start[:end]:semantics`"},
      {with(std::nullopt, "a:b:c:event"), "--time takes `start[:end]:semantics`"},
      {with(std::nullopt, "t:sometimes"), "unknown time semantics `sometimes`"},
      {with(std::nullopt, std::nullopt, "Tab"), "--delimiter `Tab`: use tab, comma, semicolon, pipe or space"},
      // The first failing check wins.
      {with("w", "t", "Tab"), "--weight takes `field:kind`"},
      {with("w:count", "t", "Tab"), "--time takes `start[:end]:semantics`"},
  };
  for (auto const& c : cases) {
    auto s = import_settings(c.args);
    ASSERT_FALSE(s.has_value()) << c.message;
    EXPECT_EQ(s.error().text(), c.message);
  }
}

TEST(ImportSettings, DerivedValues) {
  auto s = import_settings(with("w:count", "a:b:valid-interval", "\\t"));
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->weight, (store::WeightDecl{"w", store::WeightKind::Count}));
  EXPECT_EQ(s->time, (store::TimeDecl{"a", "b", store::TimeSemantics::ValidInterval}));
  EXPECT_EQ(s->delimiter, import::Delimiter::Tab);
  EXPECT_FALSE(s->directed);
  EXPECT_EQ(s->header, import::HeaderOption::Detect);
  EXPECT_FALSE(s->kind);

  for (auto text : {"\t", "\\t", "tab"}) EXPECT_EQ(import_settings(with(std::nullopt, std::nullopt, text))->delimiter, import::Delimiter::Tab);
  EXPECT_EQ(import_settings(with(std::nullopt, std::nullopt, " "))->delimiter, import::Delimiter::Whitespace);
  EXPECT_EQ(import_settings(with(std::nullopt, "t:event"))->time, (store::TimeDecl{"t", std::nullopt, store::TimeSemantics::Event}));

  Import a = with(std::nullopt, std::nullopt);
  a.undirected = true;
  a.no_header = true;
  a.format = ImportFormatArg::Gexf;
  s = import_settings(a);
  EXPECT_EQ(s->directed, false);
  EXPECT_EQ(s->header, import::HeaderOption::No);
  EXPECT_EQ(s->kind, import::SourceKind::Gexf);
  a.nodelink = true;  // wins over --format
  EXPECT_EQ(import_settings(a)->kind, import::SourceKind::NodeLinkJson);
}

}  // namespace
}  // namespace orbel::cli
