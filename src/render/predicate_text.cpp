/*
 * Turns the typed parts of a filter into a Predicate and writes a field back as text. Operators
 * are looked up in a fixed word table, while a field is tested against the degree words, then the
 * two prefixes, and otherwise names a property. The writing direction runs the parser on a bare
 * property name to decide whether it needs the prefix, so a change to the parser's words carries
 * over to it.
 */
#include "render/predicate_text.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace orbel::render {
namespace {

constexpr std::string_view kPropPrefix = "prop:";

}  // namespace

std::optional<PredicateOp> parse_predicate_op(std::string_view text) {
  using enum PredicateOp;
  static constexpr std::array<std::pair<std::string_view, PredicateOp>, 14> kWords{{
      {"=", Eq},           {"!=", Ne},      {"≠", Ne},       {"<", Lt},        {"<=", Le},
      {"≤", Le},           {">", Gt},       {">=", Ge},      {"≥", Ge},        {"contains", Contains},
      {"is-null", IsNull}, {"is null", IsNull}, {"not-null", NotNull}, {"is not null", NotNull},
  }};
  // The match is exact and case-sensitive, so "Contains" or "= " with a trailing space finds
  // nothing.
  for (auto const& [word, op] : kWords)
    if (word == text) return op;
  return std::nullopt;
}

Field parse_predicate_field(std::string_view text) {
  if (text == "indeg" || text == "in-degree") return {Field::Kind::InDegree, {}};
  if (text == "outdeg" || text == "out-degree") return {Field::Kind::OutDegree, {}};
  if (text == "degree") return {Field::Kind::Degree, {}};
  constexpr std::string_view kAnalysis = "analysis:";
  if (text.starts_with(kAnalysis)) return {Field::Kind::Analysis, std::string(text.substr(kAnalysis.size()))};
  // Only one prefix is removed: "prop:prop:x" names the property "prop:x".
  if (text.starts_with(kPropPrefix)) return {Field::Kind::Prop, std::string(text.substr(kPropPrefix.size()))};
  return {Field::Kind::Prop, std::string(text)};
}

std::string predicate_field_text(Field const& field) {
  switch (field.kind) {
    case Field::Kind::Prop: {
      // The name "outdeg" parses as a degree and "prop:x" as the property "x", so both get the
      // prefix; "age" stays bare.
      Field const bare = parse_predicate_field(field.name);
      bool const reads_back = bare.kind == Field::Kind::Prop && bare.name == field.name;
      return reads_back ? field.name : std::string(kPropPrefix) + field.name;
    }
    case Field::Kind::Analysis: return "analysis:" + field.name;
    case Field::Kind::InDegree: return "indeg";
    case Field::Kind::OutDegree: return "outdeg";
    case Field::Kind::Degree: return "degree";
  }
  return field.name;
}

std::expected<Predicate, std::string> predicate_from_texts(std::string_view field, std::string_view op,
                                                         std::string_view value) {
  auto parsed = parse_predicate_op(op);
  // Only the operator can fail, since any field text parses.
  if (!parsed) return std::unexpected(fmt::format("unknown operator `{}`", op));
  return Predicate{parse_predicate_field(field), *parsed, std::string(value)};
}

}  // namespace orbel::render
