#include "viewmodel/field_label.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "analysis/registry.hpp"
#include "core/utf8.hpp"
#include "render/source.hpp"

namespace orbel::viewmodel {
namespace {

using Kind = FieldKey::Kind;

struct BuiltinWords {
  Kind kind;
  std::string_view label;
  // Other words a user types for the same field (the command language's
  // short degree names); a property by one of them is marked as well.
  std::array<std::string_view, 1> also;
};

// The one table of the built-in fields' words.
constexpr std::array<BuiltinWords, 6> kBuiltins{{
    {Kind::None, "none", {}},
    {Kind::Row, "row", {}},
    {Kind::NodeId, "id", {}},
    {Kind::Degree, "degree", {}},
    {Kind::InDegree, "in-degree", {"indeg"}},
    {Kind::OutDegree, "out-degree", {"outdeg"}},
}};

std::string_view builtin_label(Kind kind) {
  for (auto const& b : kBuiltins)
    if (b.kind == kind) return b.label;
  return {};
}

bool names_match(std::string_view folded, std::string_view word) { return folded == core::nfc_casefold(word); }

bool builtin_word(std::string_view folded) {
  return std::ranges::any_of(kBuiltins, [&](BuiltinWords const& b) {
    return names_match(folded, b.label) ||
           std::ranges::any_of(b.also, [&](std::string_view w) { return !w.empty() && names_match(folded, w); });
  });
}

// Folded once: labels are asked for on every frame.
std::vector<std::string> const& catalogue_words() {
  static std::vector<std::string> const words = [] {
    std::vector<std::string> out;
    for (auto const* analysis : analysis::analysis_registry()) out.push_back(core::nfc_casefold(analysis->name()));
    return out;
  }();
  return words;
}

bool result_word(std::string_view folded, std::span<std::string const> stored_results) {
  // "leiden/community" shares its word with the result "leiden".
  std::string_view const head = folded.substr(0, folded.find('/'));
  if (std::ranges::find(catalogue_words(), head) != catalogue_words().end()) return true;
  return std::ranges::any_of(stored_results, [&](std::string const& r) { return names_match(head, r); });
}

// A name that reads as another key, or as another field's label already
// marked ("degree (property)"), would read as that field.
bool reads_as_another_key(std::string_view folded) {
  return folded.empty() || folded.starts_with("prop:") || folded.starts_with("analysis:") ||
         folded.ends_with(" (property)") || folded.ends_with(" (result)");
}

}  // namespace

FieldKey field_key(render::Field const& field) {
  using F = render::Field::Kind;
  switch (field.kind) {
    case F::Prop: return {Kind::Property, field.name};
    case F::Analysis: return {Kind::Result, field.name};
    case F::InDegree: return {Kind::InDegree, {}};
    case F::OutDegree: return {Kind::OutDegree, {}};
    case F::Degree: return {Kind::Degree, {}};
  }
  return {Kind::Property, field.name};
}

FieldKey field_key(render::MappingSource const& source) {
  using M = render::MappingSource::Kind;
  switch (source.kind) {
    case M::None: return {Kind::None, {}};
    case M::NodeProperty: return {Kind::Property, source.name};
    case M::Analysis: return {Kind::Result, source.name};
    case M::InDegree: return {Kind::InDegree, {}};
    case M::OutDegree: return {Kind::OutDegree, {}};
    case M::Degree: return {Kind::Degree, {}};
  }
  return {Kind::None, {}};
}

FieldKey field_key(std::string_view text) { return field_key(render::parse_mapping_source(text)); }

std::string field_label(FieldKey const& key, std::span<std::string const> stored_results) {
  switch (key.kind) {
    case Kind::Property: {
      std::string const folded = core::nfc_casefold(key.name);
      bool const shared = builtin_word(folded) || result_word(folded, stored_results) || reads_as_another_key(folded);
      if (!shared) return key.name;
      return key.name.empty() ? std::string("(property)") : key.name + " (property)";
    }
    case Kind::Result: {
      // A result stored under a built-in's word ("analyze … name=degree")
      // is told apart from the built-in the same way.
      if (builtin_word(core::nfc_casefold(key.name))) return key.name + " (result)";
      return key.name;
    }
    default: return std::string(builtin_label(key.kind));
  }
}

}  // namespace orbel::viewmodel
