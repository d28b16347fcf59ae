/*
 * Resolves a column reference from an agent query into a source with an explanatory note, then
 * produces cells for chosen rows. Resolution picks one of three variants, property, stored result
 * or degree, and the header, numeric test and cell functions dispatch on it. Withheld fields are
 * refused during resolution, so the later steps take no profile. Ranking by a property loads its
 * numbers or codes up front, while showing it defers the read to the rows asked for. The text
 * search over property shards stands apart and needs no resolved column.
 */
#include "control/columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/edge_selector.hpp"
#include "analysis/result_columns.hpp"
#include "control/fingerprint.hpp"
#include "control/withheld.hpp"
#include "core/try.hpp"
#include "core/utf8.hpp"
#include "store/arrow/column.hpp"
#include "store/prop_type.hpp"
#include "store/props.hpp"

namespace orbel::control {

namespace ca = orbel::control_api;
namespace cs = column_source;

namespace {

// The code of a node without a category; resolve_property turns it into NaN, which label_cell
// shows as an empty cell.
constexpr std::uint32_t kNoCategory = 0xFFFFFFFFu;

ca::ControlError invalid(std::string message, std::string path, std::optional<std::string> recovery = std::nullopt) {
  return ca::make_control_error(ca::ErrorCode::InvalidArgument, std::move(message), false, std::move(path),
                                std::move(recovery));
}

std::string_view degree_header(ca::DegreeDirection d) {
  switch (d) {
    case ca::DegreeDirection::In: return "in_degree";
    case ca::DegreeDirection::Out: return "out_degree";
    case ca::DegreeDirection::Total: break;
  }
  return "degree";
}

std::expected<ColumnSource, ca::ControlError> resolve_property(store::Dataset const& dataset,
                                                               ca::column_ref::Property const& ref,
                                                               ca::Profile const& profile, std::string_view path,
                                                               ColumnUse use) {
  // Comes before the lookup, so a refusal wins over the "no node property" error and its hint.
  if (auto refused = field_refusal(dataset, profile.hidden_fields, ref.name, path))
    return std::unexpected(std::move(*refused));
  auto const& props = dataset.node_props();
  auto const& fields = props.fields();
  auto const it = std::ranges::find(fields, ref.name, &store::FieldDef::name);
  if (it == fields.end()) {
    return std::unexpected(invalid(fmt::format("no node property `{}`", ref.name), std::string(path),
                                   "List properties with orbel_inspect section schema."));
  }
  cs::Property p;
  p.name = ref.name;
  // The position in the field list doubles as the index for every later read of this property, so
  // the two orders must agree.
  p.index = static_cast<std::size_t>(it - fields.begin());
  p.type = it->type;
  p.numeric = numeric_prop_kind(it->type.kind);
  // Borrowed from the dataset's property table: the resolved source must not be used after the
  // dataset is gone.
  p.labels = props.categories(p.index);
  // Ranking needs the value of every node at once. For Show, values stays empty and property_cells
  // reads the wanted rows itself. A property that is neither numeric nor categorical gets no
  // values even under Rank.
  if (use == ColumnUse::Rank && p.numeric) {
    auto values = store::dataset_property_column_f64(dataset, store::PropertyEntity::Nodes, p.index);
    if (!values) return std::unexpected(internal_error(values.error()));
    p.values = std::move(*values);
  } else if (use == ColumnUse::Rank && p.labels != nullptr) {
    auto codes = store::dataset_categorical_codes(dataset, store::PropertyEntity::Nodes, p.index);
    if (!codes) return std::unexpected(internal_error(codes.error()));
    std::vector<double> values(codes->size());
    // A double holds every 32-bit code exactly, so label_cell can turn the value back into the
    // same index.
    std::ranges::transform(*codes, values.begin(), [](std::uint32_t c) {
      return c == kNoCategory ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(c);
    });
    p.values = std::move(values);
  }
  // The whole note is lower-cased, the property name included; column_header is the place to get
  // the name in its own spelling.
  std::string note = core::lowercase_full(
      fmt::format("{}: node property ({})", ref.name, store::prop_type_message_text(it->type)));
  return ColumnSource{std::move(p), std::move(note)};
}

std::expected<ColumnSource, ca::ControlError> resolve_result(store::Dataset const& dataset,
                                                             ca::column_ref::Result const& ref,
                                                             ca::Profile const& profile, std::string_view path) {
  const Withholding withholding(dataset, profile);
  // Runs before the withholding test below, so the access refusal is reached only with a handle
  // whose fingerprint is current.
  auto name = parse_result_id(dataset, ref.result_id, fmt::format("{}.result_id", path), withholding);
  if (!name) return std::unexpected(std::move(name).error());
  // Neither the result's name nor its parameters are repeated: either may name the field.
  if (withholding.result_named(*name))
    return std::unexpected(ca::make_control_error(ca::ErrorCode::AccessDenied,
                                                  "this result was computed from a field this profile withholds",
                                                  false, fmt::format("{}.result_id", path)));
  auto loaded = analysis::load_result_columns(dataset, *name);
  if (!loaded) return std::unexpected(internal_error(loaded.error()));
  // Shared ownership lets a ColumnSource be copied without copying the loaded columns, and keeps
  // them alive as long as a source refers to them.
  auto shared = std::make_shared<const analysis::LoadedColumns>(std::move(*loaded));
  auto const& meta = shared->meta;
  // Without a requested column the first one in the metadata is taken; a result that lists no
  // columns leaves an empty name to search for.
  std::string wanted = ref.column ? *ref.column : (meta.columns.empty() ? std::string() : meta.columns.front().name);
  auto const& columns = shared->columns;
  auto const it = std::ranges::find_if(columns, [&](analysis::LoadedColumn const& c) { return c.meta.name == wanted; });
  std::string const column_path = fmt::format("{}.column", path);
  if (it == columns.end()) {
    std::vector<std::string_view> names;
    for (auto const& c : columns) names.push_back(c.meta.name);
    return std::unexpected(invalid(
        fmt::format("result `{}` has no node column `{}` (columns: {})", *name, wanted, fmt::join(names, ", ")),
        column_path));
  }
  // Applies to a defaulted column as well as a requested one, because the first column in the
  // metadata need not belong to nodes.
  if (it->meta.entity != analysis::ColumnEntity::Node) {
    return std::unexpected(invalid(fmt::format("`{}` is not a node column", wanted), column_path));
  }
  std::string note = fmt::format("{}/{}: {} — analysis `{}` on {} ({}), status {}", *name, wanted,
                                 it->meta.description, meta.analysis, meta.scope,
                                 analysis::describe_edge_selection(meta.edges),
                                 core::lowercase_full(analysis::result_status_text(meta.status)));
  cs::Result r;
  r.column = static_cast<std::size_t>(it - columns.begin());
  r.kind = it->meta.kind;
  r.name = fmt::format("{}/{}", *name, wanted);
  r.loaded = std::move(shared);
  return ColumnSource{std::move(r), std::move(note)};
}

// A float code to an index: negative values to 0, beyond the 64-bit range to
// its maximum; callers have ruled out NaN.
std::uint64_t code_index(double v) {
  if (v <= 0) return 0;
  // The literal rounds to 2 to the power of 64, one more than the type can hold. The test must
  // therefore include equality, as converting that value would be undefined behaviour.
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  // The fraction is cut off, so 2.7 becomes index 2.
  return static_cast<std::uint64_t>(v);
}

// With three names, 1.0 gives the second name and 3.0 an empty cell. The finite test also keeps
// the promise to code_index that no NaN reaches it.
ca::Cell label_cell(double v, std::vector<std::string> const& names) {
  if (!std::isfinite(v)) return ca::Cell{};
  auto const i = code_index(v);
  return i < names.size() ? ca::Cell{names[i]} : ca::Cell{};
}

std::vector<std::uint64_t> wide_rows(std::span<const std::uint32_t> rows) { return {rows.begin(), rows.end()}; }

std::expected<std::vector<ca::Cell>, ca::ControlError> property_cells(cs::Property const& p,
                                                                      store::Dataset const& dataset,
                                                                      std::span<const std::uint32_t> rows) {
  // Cells start out empty, so a row that gets no value below stays null.
  std::vector<ca::Cell> out(rows.size());
  // Text, boolean and other properties without numbers or categories are shown by the text the
  // store gives for them.
  if (p.labels == nullptr && !p.numeric) {
    auto texts = store::dataset_property_values(dataset, store::PropertyEntity::Nodes, p.index, wide_rows(rows));
    if (!texts) return out;
    // Keyed by row, so each text reaches its place whatever order the store answers in. A row
    // asked for twice gets its text twice, which is why the text is copied out below and not
    // moved.
    std::unordered_map<std::uint64_t, std::string> by_row;
    for (auto& [row, text] : *texts)
      if (text) by_row.insert_or_assign(row, std::move(*text));
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (auto it = by_row.find(rows[k]); it != by_row.end()) out[k] = ca::Cell{it->second};
    return out;
  }
  std::vector<double> values;
  if (p.values) {
    values.reserve(rows.size());
    // Values loaded for ranking are indexed by node row; a row past their end reads as NaN and not
    // out of bounds.
    for (auto r : rows) values.push_back(r < p.values->size() ? (*p.values)[r] : std::nan(""));
  } else {
    // The answer must hold one value per requested row in the same order, since values[k] is
    // paired with rows[k] below.
    auto read = store::dataset_property_f64_for_rows(dataset, store::PropertyEntity::Nodes, p.index, wide_rows(rows));
    if (!read) return std::unexpected(internal_error(read.error()));
    values = std::move(*read);
  }
  // Labels are tested first, so a categorical property shows its text and not its code.
  for (std::size_t k = 0; k < rows.size(); ++k)
    out[k] = p.labels != nullptr ? label_cell(values[k], *p.labels) : ca::number_cell(values[k]);
  return out;
}

ca::Cell result_cell(cs::Result const& r, std::uint32_t row) {
  auto const& column = r.loaded->columns[r.column];
  if (row >= column.size()) return ca::Cell{};
  // Every kind is read as a float first and the column's kind decides its meaning: 1.0 is the
  // second name of a categorical column, true in a mask and the number 1 otherwise.
  double const v = analysis::stored_column_value_f64(column, row);
  if (auto const* cat = std::get_if<analysis::column_kind::Categorical>(&r.kind)) return label_cell(v, cat->names);
  if (std::holds_alternative<analysis::column_kind::Mask>(r.kind)) return ca::Cell{v != 0};
  return ca::number_cell(v);
}

}  // namespace

bool numeric_prop_kind(store::PropKind kind) {
  switch (kind) {
    case store::PropKind::I64:
    case store::PropKind::U64:
    case store::PropKind::F32:
    case store::PropKind::F64:
    case store::PropKind::Timestamp: return true;
    default: return false;
  }
}

std::uint64_t node_degree(store::Dataset const& dataset, ca::DegreeDirection direction, std::uint32_t row) {
  // The offsets are running edge counts, so neighbouring entries differ by the node's edges:
  // offsets 5 and 9 mean 4 edges. The row is not checked here and must be below the node count,
  // because entry row + 1 is read.
  auto const out = dataset.out_rows().off[row + 1] - dataset.out_rows().off[row];
  auto const in = dataset.in_rows().off[row + 1] - dataset.in_rows().off[row];
  // An undirected edge sits in its source's out-row and its target's in-row:
  // the two together are the node's one degree (a self-loop counts twice).
  if (!dataset.directed()) return in + out;
  switch (direction) {
    case ca::DegreeDirection::In: return in;
    case ca::DegreeDirection::Out: return out;
    case ca::DegreeDirection::Total: break;
  }
  return in + out;
}

ca::ControlError internal_error(core::CoreError const& error) {
  return ca::make_control_error(ca::ErrorCode::Internal, error.display(), false);
}

std::expected<std::string, ca::ControlError> parse_result_id(store::Dataset const& dataset, std::string_view handle,
                                                             std::string_view field_path,
                                                             Withholding const& withholding) {
  constexpr std::string_view kPrefix = "res_";
  constexpr std::size_t kFingerprintBytes = 16;
  auto malformed = [&] {
    return invalid(fmt::format("`{}` is not a result_id", handle), std::string(field_path),
                   "Use a result_id from orbel_inspect (section results) or a finished job.");
  };
  if (!handle.starts_with(kPrefix)) return std::unexpected(malformed());
  std::string_view const rest = handle.substr(kPrefix.size());
  // Only the first underscore divides, so a name may hold more of them:
  // res_0123456789abcdef_my_run splits into the 16 bytes 0123456789abcdef and the name my_run.
  auto const cut = rest.find('_');
  // A handle without a second underscore gives npos, which fails the first comparison before cut +
  // 1 could wrap to 0. The second comparison refuses an empty name.
  if (cut != kFingerprintBytes || cut + 1 >= rest.size()) return std::unexpected(malformed());
  std::string_view const fingerprint = rest.substr(0, cut);
  std::string name(rest.substr(cut + 1));
  auto not_stored = [&] {
    return ca::make_control_error(ca::ErrorCode::MissingDependency,
                                  fmt::format("result `{}` is not stored in this dataset", name), false,
                                  std::string(field_path));
  };
  // Compared with the dataset's present state on each call, so a handle stops working once the
  // result under that name has a different fingerprint.
  auto const current = result_fingerprint(dataset, name);
  if (!current) return std::unexpected(not_stored());
  if (*current != fingerprint) {
    if (withholding.result_named(name)) return std::unexpected(not_stored());
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::StaleInput, fmt::format("result `{}` was recomputed since this handle was issued", name), false,
        std::string(field_path), "Read the current result_id from orbel_inspect and check the new values."));
  }
  return name;
}

std::expected<ColumnSource, ca::ControlError> resolve_column(store::Dataset const& dataset, ca::ColumnRef const& ref,
                                                             ca::Profile const& profile, std::string_view field_path,
                                                             ColumnUse use) {
  if (auto const* p = std::get_if<ca::column_ref::Property>(&ref)) {
    return resolve_property(dataset, *p, profile, field_path, use);
  }
  if (auto const* r = std::get_if<ca::column_ref::Result>(&ref)) return resolve_result(dataset, *r, profile, field_path);
  // An undirected dataset drops the requested direction before it is read, so a request for in or
  // out also gets the header "degree".
  if (!dataset.directed())
    return ColumnSource{cs::Degree{ca::DegreeDirection::Total},
                        "degree: edge count in the whole dataset (not restricted to the scope); the dataset is "
                        "undirected, so in, out and total are this one degree"};
  // Only the degree alternative is left at this point. A new alternative of ColumnRef needs its
  // own branch above, or std::get throws here.
  auto const direction = std::get<ca::column_ref::Degree>(ref).direction;
  return ColumnSource{cs::Degree{direction},
                      fmt::format("{}: edge count in the whole dataset (not restricted to the scope)",
                                  degree_header(direction))};
}

std::string column_header(ColumnSource const& column) {
  if (auto const* p = std::get_if<cs::Property>(&column.source)) return p->name;
  if (auto const* r = std::get_if<cs::Result>(&column.source)) return r->name;
  return std::string(degree_header(std::get<cs::Degree>(column.source).direction));
}

bool column_is_numeric(ColumnSource const& column) {
  if (auto const* p = std::get_if<cs::Property>(&column.source)) return p->numeric;
  if (auto const* r = std::get_if<cs::Result>(&column.source)) {
    // Categorical codes and masks can also be read as floats, but they do not count as numeric.
    return std::holds_alternative<analysis::column_kind::Numeric>(r->kind);
  }
  return true;
}

std::expected<std::vector<ca::Cell>, ca::ControlError> column_cells(ColumnSource const& column,
                                                                    store::Dataset const& dataset,
                                                                    std::span<const std::uint32_t> rows) {
  // Property cells are the one case that may still read from the store and fail; result columns
  // are already loaded and degrees come from the dataset's offsets.
  if (auto const* p = std::get_if<cs::Property>(&column.source)) return property_cells(*p, dataset, rows);
  std::vector<ca::Cell> out;
  out.reserve(rows.size());
  if (auto const* r = std::get_if<cs::Result>(&column.source)) {
    for (auto row : rows) out.push_back(result_cell(*r, row));
    return out;
  }
  auto const direction = std::get<cs::Degree>(column.source).direction;
  for (auto row : rows) out.push_back(ca::number_cell(node_degree(dataset, direction, row)));
  return out;
}

// Lower-cases the text once, then scans the shards in order and numbers hits from each shard's
// first row. This order is what makes the rows ascend and lets the scan stop at the limit with the
// lowest matches, so shards must be listed by rising row_start.
core::Result<std::vector<std::uint32_t>> search_property_text(store::PropertyTable const& props, std::size_t index,
                                                              std::string_view text, std::size_t limit) {
  std::string const needle = core::lowercase_full(text);
  bool const ascii_needle = core::is_ascii(needle);
  std::vector<std::string> const* labels = props.categories(index);
  std::vector<bool> marked;
  // Each category is tested once here, which reduces the test per row to a lookup by code. For the
  // labels Red, Green and Dark red, the text "red" marks true, false, true.
  if (labels != nullptr) {
    marked.reserve(labels->size());
    for (auto const& label : *labels) marked.push_back(core::contains_case_insensitive(label, needle));
  }
  std::vector<std::uint32_t> found;
  auto const& shards = props.shards();
  // The limit is tested before a shard is read, so a limit of 0 reads nothing and returns an empty
  // list.
  for (std::size_t s = 0; s < shards.size() && found.size() < limit; ++s) {
    ORBEL_TRY(auto file, store::read_property_shard(props, s, index));
    // The node row of the current batch's first entry. With row_start 1000 and a first batch of
    // 200 rows, entry 5 of the second batch is row 1205.
    std::uint64_t first = shards[s].row_start;
    for (auto const& batch : file.batches) {
      if (found.size() >= limit) break;
      // The shard was read for a single property, so its first column is the one searched.
      auto const& col = batch.columns.front();
      auto const id = col.type().id;
      auto take = [&](std::uint64_t k) { found.push_back(static_cast<std::uint32_t>(first + k)); };
      // The type is looked at per batch. A column that is neither text nor category codes matches
      // nothing, even for an empty text.
      if (id == store::arrow::TypeId::Utf8 || id == store::arrow::TypeId::LargeUtf8) {
        for (std::uint64_t k = 0; k < col.length() && found.size() < limit; ++k) {
          if (col.is_null(k)) continue;
          std::string_view const value = col.text_at(k);
          // Folding ASCII in place avoids a lower-cased copy of each value, but holds only if both
          // sides are ASCII. A value outside ASCII can still match an ASCII text, as the Kelvin
          // sign lower-cases to k, so it takes the full route.
          bool const hit = ascii_needle && core::is_ascii(value) ? core::contains_ascii_folded(value, needle)
                                                                 : core::lowercase_full(value).find(needle) !=
                                                                       std::string::npos;
          if (hit) take(k);
        }
      } else if (id == store::arrow::TypeId::UInt32 && labels != nullptr) {
        for (std::uint64_t k = 0; k < col.length() && found.size() < limit; ++k) {
          if (col.is_null(k)) continue;
          auto const code = col.value_at<std::uint32_t>(k);
          // A code beyond the category list, such as kNoCategory, counts as no match.
          if (code < marked.size() && marked[code]) take(k);
        }
      }
      // Has to advance for batches without hits or of a skipped type too, or rows in later batches
      // would be numbered too low.
      first += batch.rows;
    }
  }
  return found;
}

}  // namespace orbel::control
