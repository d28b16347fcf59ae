#pragma once
// Column sources of agent queries: a node property, a node degree or a node
// column of a stored analysis result, resolved against an open dataset with
// the one-line note that tells the agent what the column measures; the cells
// of a resolved column for chosen node rows; result handles; and the
// case-insensitive search of a text or categorical node property.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "control_api/error.hpp"
#include "control_api/profile.hpp"
#include "control_api/query_args.hpp"
#include "control_api/work_answers.hpp"
#include "core/error.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

class Withholding;

namespace column_source {
struct Property {
  std::string name;
  std::size_t index = 0;  // position in the dataset's node property list
  store::PropType type;
  bool numeric = false;  // i64, u64, f32, f64 and timestamp properties
  // Category texts by code, owned by the dataset's property table; null for a
  // property without categories.
  std::vector<std::string> const* labels = nullptr;
  // One float per node (codes for a categorical property), NaN where there is
  // none; read only for a column that orders or ranks. Cells of a column
  // without them are read for the wanted rows alone.
  std::optional<std::vector<double>> values;
};
struct Result {
  std::shared_ptr<const analysis::LoadedColumns> loaded;
  std::size_t column = 0;  // into loaded->columns
  std::string name;        // "<result>/<column>"
  analysis::ColumnKind kind;
};
struct Degree {
  control_api::DegreeDirection direction = control_api::DegreeDirection::Total;
};
}  // namespace column_source

struct ColumnSource {
  std::variant<column_source::Property, column_source::Result, column_source::Degree> source;
  std::string note;
};

// Whether the caller orders or ranks by the column (its whole values are read
// at once) or only shows it for a page of rows.
enum class ColumnUse : std::uint8_t { Show, Rank };

// Refusals carry `field_path` (result handles its ".result_id", result
// columns its ".column"); a failed read is INTERNAL with the store's text.
std::expected<ColumnSource, control_api::ControlError> resolve_column(store::Dataset const& dataset,
                                                                      control_api::ColumnRef const& ref,
                                                                      control_api::Profile const& profile,
                                                                      std::string_view field_path,
                                                                      ColumnUse use = ColumnUse::Rank);

// "res_<16 bytes>_<name>" to the name of a stored result whose fingerprint is
// still those 16 bytes. Errors name `field_path`. A handle of a result
// `withholding` holds back that is not its current one is refused as one of
// a result that is not stored: the refusal confirms no withheld name.
std::expected<std::string, control_api::ControlError> parse_result_id(store::Dataset const& dataset,
                                                                      std::string_view handle,
                                                                      std::string_view field_path,
                                                                      Withholding const& withholding);

// The column's header in answers: the property name, "<result>/<column>", or
// "in_degree", "out_degree", "degree".
std::string column_header(ColumnSource const& column);

bool column_is_numeric(ColumnSource const& column);
// Integers, floats and timestamps; not bool, text or categorical.
bool numeric_prop_kind(store::PropKind kind);

// The node's edge count in the whole dataset: in-edges, out-edges or both.
std::uint64_t node_degree(store::Dataset const& dataset, control_api::DegreeDirection direction, std::uint32_t row);

// One cell per row (node rows below the node count). Values that cannot be
// shown are null; text and boolean properties whose rows cannot be read give
// null cells. Only a failed read of numbers or codes not read at resolution
// fails, with INTERNAL.
std::expected<std::vector<control_api::Cell>, control_api::ControlError> column_cells(
    ColumnSource const& column, store::Dataset const& dataset, std::span<const std::uint32_t> rows);

// Node rows whose value of property `index` contains `text` in full Unicode
// lower case, ascending, at most `limit`. Text columns match by content,
// categorical ones through their category texts; shards are read one column
// at a time and none after the one in which the limit was reached. An empty
// text matches every non-null value.
core::Result<std::vector<std::uint32_t>> search_property_text(store::PropertyTable const& props, std::size_t index,
                                                              std::string_view text, std::size_t limit);

// INTERNAL with the core error's display text, not retryable, no field path.
control_api::ControlError internal_error(core::CoreError const& error);

}  // namespace orbel::control
