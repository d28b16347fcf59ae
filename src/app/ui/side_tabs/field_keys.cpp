#include "app/ui/side_tabs/field_keys.hpp"

#include "render/source.hpp"

namespace orbel::app {

std::string chart_field_key(std::string_view source_text) {
  using Kind = render::MappingSource::Kind;
  render::MappingSource const s = render::parse_mapping_source(source_text);
  switch (s.kind) {
    case Kind::InDegree: return "indeg";
    case Kind::OutDegree: return "outdeg";
    case Kind::Degree: return "degree";
    case Kind::Analysis: return "analysis:" + s.name;
    case Kind::NodeProperty: return s.name;
    case Kind::None: return "none";
  }
  return std::string(source_text);
}

std::string join_names(std::span<std::string const> names) {
  if (names.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += " \u00b7 ";
    out += names[i];
  }
  return out;
}

}  // namespace orbel::app
