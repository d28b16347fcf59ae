/*
 * Resolves what a view is coloured or sized by, from a source's text to one value per node. Texts
 * are parsed into a MappingSource and written back in a form that parses to the same source.
 * Loading branches on the source's kind: properties and stored result columns become either
 * categories with labels or plain numbers, and degrees are computed from the dataset's row
 * offsets. Each loaded list is fitted to the node count before it is returned. The remaining
 * functions label filter fields, list the stored results a style and its filters need, and choose
 * a default community colouring.
 */
#include "render/source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "render/columns.hpp"
#include "render/predicate_text.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::render {
namespace {

constexpr std::string_view kAnalysisPrefix = "analysis:";
constexpr std::string_view kPropPrefix = "prop:";

}  // namespace

MappingSource parse_mapping_source(std::string_view text) {
  if (text.empty() || text == "none") return MappingSource::none();
  // The command language writes "indeg" and "outdeg", the panels the long
  // names; both read as the degrees.
  if (text == "in-degree" || text == "indeg") return MappingSource::in_degree();
  if (text == "out-degree" || text == "outdeg") return MappingSource::out_degree();
  if (text == "degree") return MappingSource::degree();
  // The reference is kept whole, including any slash and column name; it is split only when the
  // values are loaded.
  if (text.starts_with(kAnalysisPrefix)) return MappingSource::analysis(std::string(text.substr(kAnalysisPrefix.size())));
  // Tested after the fixed words, and the rest is taken literally, so "prop:degree" reaches a
  // property called "degree".
  if (text.starts_with(kPropPrefix)) return MappingSource::property(std::string(text.substr(kPropPrefix.size())));
  return MappingSource::property(std::string(text));
}

std::string mapping_source_spec(MappingSource const& source) {
  using K = MappingSource::Kind;
  // Each kind has one spelling here, so "indeg" read in comes back out as "in-degree".
  switch (source.kind) {
    case K::None: return "none";
    case K::InDegree: return "in-degree";
    case K::OutDegree: return "out-degree";
    case K::Degree: return "degree";
    case K::Analysis: return std::string(kAnalysisPrefix) + source.name;
    case K::NodeProperty: {
      // This list must cover every text that parse_mapping_source treats specially, the empty one
      // included. An empty name is written as "prop:", which reads back as a property with an
      // empty name, whereas a bare empty text would read as no source.
      std::string_view const n = source.name;
      // The prefix is written only where the bare name would read back as
      // something else.
      bool const ambiguous = n.empty() || n == "none" || n == "in-degree" || n == "out-degree" || n == "indeg" ||
                             n == "outdeg" || n == "degree" ||
                             n.starts_with(kAnalysisPrefix) || n.starts_with(kPropPrefix);
      return ambiguous ? std::string(kPropPrefix) + source.name : source.name;
    }
  }
  return "none";
}

std::string predicate_field_label(Field const& field) {
  switch (field.kind) {
    case Field::Kind::Prop: {
      // A property whose name is also a degree's word or a result reference
      // says what it is, so that a list or header never shows two rows
      // headed "degree" that hold different values. Case is ignored here
      // (the inspector writes "Degree"), though not in the condition's key.
      std::string folded = field.name;
      for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // "Degree" folds to "degree", which parses as the degree field, so the label becomes "Degree
      // (property)"; "Age" folds to "age", reads back as itself and is shown as "Age".
      Field const bare = parse_predicate_field(folded);
      bool const reads_back = bare.kind == Field::Kind::Prop && bare.name == folded;
      return reads_back ? field.name : field.name + " (property)";
    }
    case Field::Kind::Analysis: return "analysis: " + field.name;
    case Field::Kind::InDegree: return "in-degree";
    case Field::Kind::OutDegree: return "out-degree";
    case Field::Kind::Degree: return "degree";
  }
  return field.name;
}

std::vector<std::string> collect_analysis_dependencies(Style const& style, std::span<Predicate const> filters) {
  std::vector<std::string> names;
  // Keeps the result name before the first slash. Without a slash, find returns npos and substr
  // keeps the whole reference.
  auto add = [&](std::string const& reference) { names.push_back(reference.substr(0, reference.find('/'))); };
  if (style.color.source.kind == MappingSource::Kind::Analysis) add(style.color.source.name);
  if (style.size.source.kind == MappingSource::Kind::Analysis) add(style.size.source.name);
  for (Predicate const& p : filters)
    if (p.field.kind == Field::Kind::Analysis) add(p.field.name);
  // std::unique drops only neighbouring duplicates, so the sort has to come first. References
  // "leiden/a" and "leiden/b" thus leave a single "leiden".
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

using core::CoreError;

// Stored lists of another length than the node count (a short property
// table, a column of a result saved for other rows) never index past it.
template <class T>
std::vector<T> fit_to_nodes(std::vector<T> values, std::uint64_t n, T fill) {
  // Works both ways: three values for five nodes gain two fills at the end, and values past the
  // node count are cut off.
  values.resize(static_cast<std::size_t>(n), fill);
  return values;
}

// A result column's values as category codes: unsigned columns as they are
// (saturated), others truncated toward zero within 0 ... 4294967295, NaN 0.
std::vector<std::uint32_t> result_codes(analysis::ColumnValues const& values) {
  if (auto codes = analysis::column_values_to_u32(values)) return std::move(*codes);
  std::vector<double> const f = analysis::column_values_to_f64(values);
  std::vector<std::uint32_t> out(f.size());
  core::parallel_for(0, f.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // NaN is tested first because converting it to an integer is undefined, and the clamp keeps
      // the other values within range for the same reason. So 2.9 becomes 2, -3 becomes 0 and 5e9
      // becomes 4294967295.
      double const v = f[i];
      out[i] = v != v ? 0u : static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0));
    }
  });
  return out;
}

core::Result<SourceValues> property_values(store::Dataset const& dataset, std::string const& name) {
  auto const& fields = dataset.node_props().fields();
  auto it = std::find_if(fields.begin(), fields.end(), [&](store::FieldDef const& f) { return f.name == name; });
  if (it == fields.end()) return std::unexpected(CoreError::validation(fmt::format("no node property `{}`", name)));
  // The position in the field list doubles as the column index for the reads and the category
  // lookup below.
  auto const column = static_cast<std::size_t>(it - fields.begin());
  std::uint64_t const n = dataset.node_count();
  switch (it->type.kind) {
    case store::PropKind::Utf8:
      return std::unexpected(
          CoreError::unsupported(fmt::format("`{}` is free text; map a categorical or numeric property", name)));
    case store::PropKind::Categorical: {
      ORBEL_TRY(auto codes, store::dataset_categorical_codes(dataset, store::PropertyEntity::Nodes, column));
      CategoricalValues c;
      // Nodes beyond the stored codes get kNoCategory rather than a real category's code.
      c.codes = fit_to_nodes(std::move(codes), n, kNoCategory);
      if (auto const* names = dataset.node_props().categories(column)) c.labels = *names;
      return SourceValues{std::move(c), name};
    }
    // Every kind other than free text and categorical is read as doubles, with NaN standing for
    // nodes that have no stored entry.
    default: {
      ORBEL_TRY(auto values, store::dataset_property_column_f64(dataset, store::PropertyEntity::Nodes, column));
      return SourceValues{NumericValues{fit_to_nodes(std::move(values), n, std::numeric_limits<double>::quiet_NaN())},
                          name};
    }
  }
}

core::Result<SourceValues> analysis_values(store::Dataset const& dataset, std::string const& text) {
  // The text before the slash selects the stored result and the rest its column.
  auto const [result, column] = analysis::split_at_slash(text);
  ORBEL_TRY(auto loaded, analysis::load_result_column(dataset, result, column));
  // Values are indexed by node from here on, so a column that describes another entity is refused
  // even if its length happens to match.
  if (loaded.column.entity != analysis::ColumnEntity::Node)
    return std::unexpected(CoreError::validation(fmt::format("`{}` is not a node column", text)));
  std::uint64_t const n = dataset.node_count();
  std::string title = fmt::format("{} · {}", text, loaded.meta.algorithm);
  namespace ck = analysis::column_kind;
  // Numeric columns return here; what follows treats the remaining kinds as category codes and
  // differs only in where the labels come from.
  if (std::holds_alternative<ck::Numeric>(loaded.column.kind))
    return SourceValues{NumericValues{fit_to_nodes(analysis::column_values_to_f64(loaded.values), n,
                                                   std::numeric_limits<double>::quiet_NaN())},
                        std::move(title)};
  CategoricalValues c;
  c.codes = fit_to_nodes(result_codes(loaded.values), n, kNoCategory);
  if (auto const* cat = std::get_if<ck::Categorical>(&loaded.column.kind)) {
    c.labels = cat->names;
  } else if (auto const* part = std::get_if<ck::Partition>(&loaded.column.kind)) {
    // Limits the labels, not the codes: with more groups than kMaxPartitionLabels, the higher
    // codes stay in the list but have no label. A column "part" with 3 groups gets "part #0",
    // "part #1" and "part #2".
    std::uint64_t const labelled = std::min(part->groups, kMaxPartitionLabels);
    c.labels.reserve(static_cast<std::size_t>(labelled));
    for (std::uint64_t k = 0; k < labelled; ++k) c.labels.push_back(fmt::format("{} #{}", loaded.column.name, k));
    c.partition = true;
  } else {
    // The remaining case is labelled as a yes/no column, with code 0 as "no" and code 1 as "yes".
    c.labels = {"no", "yes"};
  }
  return SourceValues{std::move(c), std::move(title)};
}

}  // namespace

std::vector<double> degree_values(store::Dataset const& dataset, bool incoming) {
  auto const off = incoming ? dataset.in_rows().off : dataset.out_rows().off;
  // Offsets hold one entry more than there are rows, so fewer than two means no rows; the check
  // also keeps size() - 1 from wrapping on an empty list.
  if (off.size() < 2) return {};
  std::vector<double> out(off.size() - 1);
  core::parallel_for(0, out.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    // A row's degree is the gap between neighbouring offsets: {0, 2, 2, 5} gives 2, 0 and 3. Each
    // chunk writes only its own range of the output, so the chunks need no lock.
    for (std::size_t i = lo; i < hi; ++i) out[i] = static_cast<double>(off[i + 1] - off[i]);
  });
  return out;
}

std::vector<double> total_degree_values(store::Dataset const& dataset) {
  std::vector<double> both = degree_values(dataset, false);
  std::vector<double> const in = degree_values(dataset, true);
  // The result has the length of the outgoing list; the second bound keeps a shorter incoming list
  // from being read past its end.
  for (std::size_t i = 0; i < both.size() && i < in.size(); ++i) both[i] += in[i];
  return both;
}

// An empty optional means that no source is mapped, which is not an error; a property or result
// that cannot be loaded comes back as the error instead.
core::Result<std::optional<SourceValues>> load_source_values(store::Dataset const& dataset,
                                                             MappingSource const& source) {
  using K = MappingSource::Kind;
  std::uint64_t const n = dataset.node_count();
  switch (source.kind) {
    case K::None: return std::nullopt;
    case K::NodeProperty: {
      ORBEL_TRY(auto v, property_values(dataset, source.name));
      return std::optional<SourceValues>(std::move(v));
    }
    case K::Analysis: {
      ORBEL_TRY(auto v, analysis_values(dataset, source.name));
      return std::optional<SourceValues>(std::move(v));
    }
    case K::InDegree:
    case K::OutDegree:
      // An undirected dataset's rows follow the file's column order; it is
      // mapped by its one degree whichever direction was named.
      if (dataset.directed()) {
        bool const in = source.kind == K::InDegree;
        return std::optional<SourceValues>(SourceValues{
            NumericValues{fit_to_nodes(degree_values(dataset, in), n, std::numeric_limits<double>::quiet_NaN())},
            in ? "in-degree" : "out-degree"});
      }
      // Reached only for an undirected dataset, whose values are then the sum of both row sets
      // under the title "degree", even if "in-degree" was asked for.
      [[fallthrough]];
    case K::Degree:
      return std::optional<SourceValues>(SourceValues{
          NumericValues{fit_to_nodes(total_degree_values(dataset), n, std::numeric_limits<double>::quiet_NaN())},
          "degree"});
  }
  return std::nullopt;
}

std::optional<MappingSource> default_community_source(store::Dataset const& dataset) {
  // The names are tried in order against both lists, so a "leiden" result, even a damaged one, is
  // chosen ahead of a readable "louvain". With neither stored there is no default.
  auto const listing = analysis::list_stored_results(dataset.root(), dataset.manifest().dataset_id);
  // A damaged partition is still the one the view is coloured by, so that
  // reading it refuses in words rather than the view choosing another.
  for (std::string_view name : {"leiden", "louvain"})
    if (std::any_of(listing.readable.begin(), listing.readable.end(),
                    [&](analysis::Meta const& m) { return m.name == name; }) ||
        std::any_of(listing.damaged.begin(), listing.damaged.end(),
                    [&](store::DamagedEntry const& d) { return d.name == name; }))
      return MappingSource::analysis(std::string(name));
  return std::nullopt;
}

}  // namespace orbel::render
