#include "app/ui/side_tabs/field_keys.hpp"

#include "render/predicate_text.hpp"
#include "render/source.hpp"

namespace orbel::app {

std::string chart_field_key(std::string_view source_text) {
  using Kind = render::MappingSource::Kind;
  using F = render::Field::Kind;
  render::MappingSource const s = render::parse_mapping_source(source_text);
  // The key is the condition's field text, which names a property "prop:NAME"
  // wherever its bare name would read as a degree or a result: a brush on a
  // property called "outdeg" selects by the property, not by out-degree.
  switch (s.kind) {
    case Kind::InDegree: return render::predicate_field_text({F::InDegree, {}});
    case Kind::OutDegree: return render::predicate_field_text({F::OutDegree, {}});
    case Kind::Degree: return render::predicate_field_text({F::Degree, {}});
    case Kind::Analysis: return render::predicate_field_text({F::Analysis, s.name});
    case Kind::NodeProperty: return render::predicate_field_text({F::Prop, s.name});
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
