#pragma once
// The one-line text form of a mapping source ("none", "in-degree",
// "out-degree", "degree", "analysis:<name>", "prop:<name>" or a bare property name), the
// label of a filter predicate's field, the stored analysis results a view
// reads, and the per-node values a source yields.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "store/dataset.hpp"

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

// One number per node, NaN for no value.
struct NumericValues {
  std::vector<double> values;
};

// One code per node, 0xFFFFFFFF for no value; `labels[c]` names code c.
struct CategoricalValues {
  std::vector<std::uint32_t> codes;
  std::vector<std::string> labels;
  bool partition = false;  // the codes are a stored community partition
};

struct SourceValues {
  std::variant<NumericValues, CategoricalValues> data;
  std::string title;  // display name of the source
};

// Partition columns get labels for at most this many groups.
inline constexpr std::uint64_t kMaxPartitionLabels = 1024;

// The values of a mapping source for every node of the dataset: none for the
// None source. Every list holds exactly node_count entries (a shorter stored
// list is padded with no-value entries, a longer one cut). Properties of type
// utf8 and result columns that do not describe nodes are refused.
core::Result<std::optional<SourceValues>> load_source_values(store::Dataset const& dataset,
                                                             MappingSource const& source);

// The stored partition a fresh view is coloured by: "leiden", else "louvain".
std::optional<MappingSource> default_community_source(store::Dataset const& dataset);

// Degrees from the incoming or outgoing compressed rows (offsets[i + 1] -
// offsets[i]); empty when the dataset holds no rows for that direction.
std::vector<double> degree_values(store::Dataset const& dataset, bool incoming);
// Out- plus in-degree: the one degree of an undirected dataset (a self-loop
// counts twice).
std::vector<double> total_degree_values(store::Dataset const& dataset);

}  // namespace orbel::render
