#pragma once
// The one-line text form of a mapping source ("none", "in-degree",
// "out-degree", "analysis:<name>", "prop:<name>" or a bare property name), the
// label of a filter predicate's field, and the stored analysis results a view
// reads.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/style.hpp"
#include "render/view.hpp"

namespace orbel::render {

// Exact and case-sensitive, without trimming; never fails: any text that is
// nothing else names a node property.
MappingSource parse_mapping_source(std::string_view text);

// The canonical text; parse_mapping_source reads it back as the same source.
std::string mapping_source_spec(MappingSource const& source);

std::string predicate_field_label(Field const& field);

// Names of the stored analysis results the style's sources and the filters
// read (each reference cut at its first "/"), ascending by bytes, once each.
std::vector<std::string> collect_analysis_dependencies(Style const& style, std::span<Predicate const> filters);

}  // namespace orbel::render
