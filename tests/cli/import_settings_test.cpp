/*
 * Checks how import_settings turns the text options of an Import into typed settings, or into an
 * error whose wording is part of the contract. The tests build their arguments through with() and
 * set further fields on the result where a case needs them. Refusals and number forms run from
 * tables of cases, while the derived values are checked one by one. A result is either a value or
 * an error, so the table loops assert which one it is before reading it.
 */
#include "cli/import_settings.hpp"

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

// Input and output are fixed, so a case differs only in the options it passes; nullopt stands for
// an option that was not given.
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
  // The weight splits at its first colon: `a:b:count` gives field `a` and the unknown kind
  // `b:count`. Kinds are matched by case, so `Count` is refused. A time has two or three parts, so
  // both `t` and the four parts of `a:b:c:event` fail on shape, before the semantics are looked
  // at.
  const Case cases[] = {
      {with("w", std::nullopt), "--weight takes `field:kind`"},
      {with("a:b:count", std::nullopt), "unknown weight kind `b:count`"},
      {with("w:Count", std::nullopt), "unknown weight kind `Count`"},
      {with(std::nullopt, "t"), "--time takes `start[:end]:semantics`"},
      {with(std::nullopt, "a:b:c:event"), "--time takes `start[:end]:semantics`"},
      {with(std::nullopt, "t:sometimes"), "unknown time semantics `sometimes`"},
      {with(std::nullopt, std::nullopt, "Tab"), "--delimiter `Tab`: use tab, comma, semicolon, pipe, space (one space between fields: two in a row hold an "
       "empty field) or whitespace (any run of spaces and tabs between fields)"},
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

// --decimal keeps the forms of its mark, --thousands those that group
// digits with its separator or not at all.
TEST(ImportSettings, DecimalMarkAndDigitGroups) {
  using import::DecimalMark;
  using import::DigitGroups;
  using import::form_bit;
  // An empty `forms` marks a case that must be refused, and only then is `message` compared.
  struct Case {
    std::optional<std::string> decimal, thousands;
    std::optional<import::FormSet> forms;
    std::string message;
  };
  auto bits = [](std::initializer_list<import::NumberForm> forms) {
    import::FormSet set = 0;
    for (auto f : forms) set |= form_bit(f);
    return set;
  };
  // OtherMark is whichever of point and comma is not the decimal mark, so comma with point admits
  // 1.234,5 as well as the ungrouped 1234,5. With no decimal given, `none` keeps one ungrouped
  // form for each mark.
  Case const cases[] = {
      {{}, {}, import::kAllForms, ""},
      {"point", {}, import::forms_of_mark(DecimalMark::Point), ""},
      {"comma", {}, import::forms_of_mark(DecimalMark::Comma), ""},
      {"comma", "point", bits({{DecimalMark::Comma, DigitGroups::None}, {DecimalMark::Comma, DigitGroups::OtherMark}}),
       ""},
      {{}, "none", bits({{DecimalMark::Point, DigitGroups::None}, {DecimalMark::Comma, DigitGroups::None}}), ""},
      {"point", "'", bits({{DecimalMark::Point, DigitGroups::None}, {DecimalMark::Point, DigitGroups::Apostrophe}}),
       ""},
      {"point", "space", bits({{DecimalMark::Point, DigitGroups::None}, {DecimalMark::Point, DigitGroups::Space}}), ""},
      {"Comma", {}, {}, "--decimal `Comma`: use point or comma"},
      {{}, "underscore", {}, "--thousands `underscore`: use none, point, comma, apostrophe or space"},
  };
  for (auto const& c : cases) {
    Import a = with(std::nullopt, std::nullopt);
    a.decimal = c.decimal;
    a.thousands = c.thousands;
    auto s = import_settings(a);
    if (!c.forms) {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().text(), c.message);
      continue;
    }
    ASSERT_TRUE(s.has_value()) << s.error().text();
    EXPECT_EQ(s->number_forms, *c.forms) << c.decimal.value_or("-") << " " << c.thousands.value_or("-");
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

  // The second spelling is two characters, a backslash and a t, not a tab.
  for (auto text : {"\t", "\\t", "tab"}) EXPECT_EQ(import_settings(with(std::nullopt, std::nullopt, text))->delimiter, import::Delimiter::Tab);
  // One space between fields, or any run of blanks: each its own spelling.
  for (auto text : {" ", "space"}) EXPECT_EQ(import_settings(with(std::nullopt, std::nullopt, text))->delimiter, import::Delimiter::Space);
  EXPECT_EQ(import_settings(with(std::nullopt, std::nullopt, "whitespace"))->delimiter, import::Delimiter::Whitespace);
  // A near miss is refused, not guessed, because the two spellings split differently: two blanks
  // in a row hold an empty field under `space` but are one separator under `whitespace`. The error
  // has to explain both.
  auto unknown = import_settings(with(std::nullopt, std::nullopt, "spaces"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().text().find("space (one space between fields"), std::string::npos) << unknown.error().text();
  EXPECT_NE(unknown.error().text().find("whitespace (any run of spaces and tabs"), std::string::npos);
  // A time of two parts has no end, so the second member stays nullopt.
  EXPECT_EQ(import_settings(with(std::nullopt, "t:event"))->time, (store::TimeDecl{"t", std::nullopt, store::TimeSemantics::Event}));

  Import a = with(std::nullopt, std::nullopt);
  a.undirected = true;
  a.no_header = true;
  a.format = ImportFormatArg::Gexf;
  s = import_settings(a);
  EXPECT_EQ(s->directed, false);
  EXPECT_EQ(s->header, import::HeaderOption::No);
  EXPECT_EQ(s->kind, import::SourceKind::Gexf);
  // The format is still set to Gexf here, so this call sees both options at once.
  a.nodelink = true;  // wins over --format
  EXPECT_EQ(import_settings(a)->kind, import::SourceKind::NodeLinkJson);
}

}  // namespace
}  // namespace orbel::cli
