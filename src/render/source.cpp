#include "render/source.hpp"

#include <algorithm>

namespace orbel::render {
namespace {

constexpr std::string_view kAnalysisPrefix = "analysis:";
constexpr std::string_view kPropPrefix = "prop:";

}  // namespace

MappingSource parse_mapping_source(std::string_view text) {
  if (text.empty() || text == "none") return MappingSource::none();
  if (text == "in-degree") return MappingSource::in_degree();
  if (text == "out-degree") return MappingSource::out_degree();
  if (text.starts_with(kAnalysisPrefix)) return MappingSource::analysis(std::string(text.substr(kAnalysisPrefix.size())));
  if (text.starts_with(kPropPrefix)) return MappingSource::property(std::string(text.substr(kPropPrefix.size())));
  return MappingSource::property(std::string(text));
}

std::string mapping_source_spec(MappingSource const& source) {
  using K = MappingSource::Kind;
  switch (source.kind) {
    case K::None: return "none";
    case K::InDegree: return "in-degree";
    case K::OutDegree: return "out-degree";
    case K::Analysis: return std::string(kAnalysisPrefix) + source.name;
    case K::NodeProperty: {
      std::string_view const n = source.name;
      // The prefix is written only where the bare name would read back as
      // something else.
      bool const ambiguous = n.empty() || n == "none" || n == "in-degree" || n == "out-degree" ||
                             n.starts_with(kAnalysisPrefix) || n.starts_with(kPropPrefix);
      return ambiguous ? std::string(kPropPrefix) + source.name : source.name;
    }
  }
  return "none";
}

std::string predicate_field_label(Field const& field) {
  switch (field.kind) {
    case Field::Kind::Prop: return field.name;
    case Field::Kind::Analysis: return "analysis: " + field.name;
    case Field::Kind::InDegree: return "in-degree";
    case Field::Kind::OutDegree: return "out-degree";
  }
  return field.name;
}

std::vector<std::string> collect_analysis_dependencies(Style const& style, std::span<Predicate const> filters) {
  std::vector<std::string> names;
  auto add = [&](std::string const& reference) { names.push_back(reference.substr(0, reference.find('/'))); };
  if (style.color.source.kind == MappingSource::Kind::Analysis) add(style.color.source.name);
  if (style.size.source.kind == MappingSource::Kind::Analysis) add(style.size.source.name);
  for (Predicate const& p : filters)
    if (p.field.kind == Field::Kind::Analysis) add(p.field.name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace orbel::render
