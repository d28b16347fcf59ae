/*
 * Builds a k-nearest-neighbour graph from the vector column of a Parquet or Arrow table and writes
 * it as nodes.csv, edges.csv and manifest.json. A run reads the table, checks the IDs, copies the
 * vectors into one dense float array, searches that array through an HNSW index and folds the
 * directed neighbour lists into undirected edges. Row numbers tie the steps together: the search
 * works on positions among the kept vectors, which are mapped back to table rows before the IDs
 * are looked up. Sizes are multiplied with overflow checks, and the large arrays are reserved
 * against the request's memory budget before they are allocated. Errors travel as results, and the
 * public entry point also turns failed allocations into one.
 */
#include "import/knn.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/coordinate_range.hpp"
#include "core/csv_field.hpp"
#include "core/durable.hpp"
#include "core/durable_stream.hpp"
#include "core/hnsw_index.hpp"
#include "core/json/json.hpp"
#include "core/plain_decimal.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "core/unicode_space.hpp"
#include "import/parquet/parquet_reader.hpp"
#include "import/streamed_input.hpp"
#include "import/text.hpp"
#include "store/arrow/ipc.hpp"
#include "store/arrow/value_display.hpp"

namespace orbel::import {

namespace fs = std::filesystem;
namespace arrow = store::arrow;

namespace {

// The text of a null property cell: a backslash and a capital N. The cells of nodes.csv and the
// manifest's `null_tokens` both take it from here, so they cannot disagree.
constexpr std::string_view kNullToken = "\\N";
constexpr std::string_view kBudgetLabel = "knn";

// ---- small texts -------------------------------------------------------------

// Position of the file name's extension stop, none when there is no extension.
std::optional<std::size_t> extension_stop(std::string const& name) {
  // A stop at position 0 does not count, so `.hidden` has no extension. Only the last stop
  // matters: `a.tar.gz` gives 5, and its extension is `gz`.
  auto const stop = name.rfind('.');
  if (stop == std::string::npos || stop == 0) return std::nullopt;
  return stop;
}

// ---- the table ---------------------------------------------------------------

std::optional<std::size_t> field_index(arrow::Schema const& schema, std::string_view name) {
  // The first match wins when a name occurs more than once. The index serves for the schema's
  // fields and for the columns of each batch alike.
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    if (schema.fields[i].name == name) return i;
  return std::nullopt;
}

core::CoreError no_column(std::string_view name) {
  return core::CoreError::validation(fmt::format("no column `{}`", name));
}

// The declared type of a kept property column; none for a dropped one.
std::optional<std::string_view> declared_type(arrow::DataType const& type) {
  using arrow::TypeId;
  // The names returned here end up in the manifest as the property types. Integers widen to the
  // 64-bit type of their signedness and the float widths all become float64. A type without a
  // case, such as a second list column, gives none, and the caller then drops that column.
  switch (type.id) {
    case TypeId::Bool: return "bool";
    case TypeId::Int8:
    case TypeId::Int16:
    case TypeId::Int32:
    case TypeId::Int64: return "int64";
    case TypeId::UInt8:
    case TypeId::UInt16:
    case TypeId::UInt32:
    case TypeId::UInt64: return "uint64";
    case TypeId::Float16:
    case TypeId::Float32:
    case TypeId::Float64: return "float64";
    case TypeId::Utf8:
    case TypeId::LargeUtf8:
    case TypeId::Utf8View: return "utf8";
    case TypeId::Dictionary: return "categorical";
    default: return std::nullopt;
  }
}

// One column of nodes.csv after the ID. `type` is a view of a string literal from declared_type,
// so it stays valid however long the struct lives.
struct PropertyColumn {
  // Index into the schema's fields and into each batch's columns, not the position among the kept
  // columns.
  std::size_t field = 0;
  std::string name;
  std::string_view type;
};

// The kept columns in schema order; fails when one would clash with another
// or with the node ID column in nodes.csv.
core::Result<std::vector<PropertyColumn>> property_columns(arrow::Schema const& schema, KnnRequest const& request,
                                                          std::vector<std::string>& dropped) {
  std::vector<PropertyColumn> kept;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    auto const& f = schema.fields[i];
    // The vector and ID columns are skipped by name and are not reported as dropped. With `--id
    // id` the table's `id` column is skipped here, which is why it does not trip the clash test
    // below.
    if (f.name == request.vector_column || (request.id_column && f.name == *request.id_column)) continue;
    auto const type = declared_type(f.type);
    if (!type) {
      dropped.push_back(f.name);
      continue;
    }
    // `id` is taken by the header that write_nodes puts first, so a property of that name clashes
    // even when it occurs once in the table. Other names clash only with a column kept earlier;
    // two columns of an undeclared type may share a name, as both are dropped before this test.
    bool const clash = f.name == "id" || std::any_of(kept.begin(), kept.end(), [&](auto const& p) {
                         return p.name == f.name;
                       });
    if (clash) {
      // A table's own `id` column is most often meant as the node ID.
      // Beside another --id it can only be kept under another name.
      std::string const hint =
          f.name != "id"       ? std::string()
          : !request.id_column ? std::string("; give `--id id` to take it as the node ID")
                               : fmt::format("; the node IDs come from `{}`, so rename the table's `id` column (or "
                                             "give `--id id` to take it as the node ID instead)",
                                             *request.id_column);
      return std::unexpected(core::CoreError::validation(fmt::format(
          "column `{}` occurs twice among the node columns (node IDs are written as `id`){}", f.name, hint)));
    }
    kept.push_back(PropertyColumn{i, f.name, *type});
  }
  return kept;
}

core::CoreError not_float_list(std::string_view column) {
  return core::CoreError::validation(fmt::format("`{}` is not a list of floats", column));
}

core::CoreError unequal_rows(std::string_view column) {
  return core::CoreError::validation(
      fmt::format("`{}` needs at least two rows of equal, nonzero length", column));
}

// Row r's values in the list column's child: [first, first + length).
struct Slot {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// Finds where a row's values lie and proves that they lie inside the child column. With offsets 0,
// 3, 6 row 1 gives first 3 and length 3; a fixed-size list of 3 gives the same by multiplication.
// extract_vectors calls this for each row in its first pass, and its copying pass relies on that.
core::Result<Slot> list_slot(arrow::Column const& column, std::uint64_t row, fs::path const& input,
                             std::string_view name) {
  Slot slot;
  if (column.type().id == arrow::TypeId::FixedSizeList) {
    // A negative list size becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned length.
    auto const size = static_cast<std::uint64_t>(std::max<std::int32_t>(column.type().list_size, 0));
    slot = Slot{row * size, size};
  } else {
    auto const offsets = column.offsets();
    // The size test comes first, so both offsets exist when they are read. Negative and decreasing
    // offsets are refused before the casts below, which would make them very large positions.
    if (row + 1 >= offsets.size() || offsets[row] < 0 || offsets[row + 1] < offsets[row])
      return std::unexpected(core::CoreError::format(
          fmt::format("{}: the offsets of `{}` are out of order", core::path_text(input), name)));
    slot = Slot{static_cast<std::uint64_t>(offsets[row]), static_cast<std::uint64_t>(offsets[row + 1] - offsets[row])};
  }
  // Ending exactly at the child's length is allowed; with 6 values, first 3 and length 3 passes
  // and first 4 and length 3 does not.
  if (slot.first + slot.length > column.child().length())
    return std::unexpected(core::CoreError::format(
        fmt::format("{}: a row of `{}` reaches past its values", core::path_text(input), name)));
  return slot;
}

// The dense copy that the search runs on, with what is needed to get back to the table. `n` goes
// on counting all rows after some are left out, since each row still becomes a node.
struct Vectors {
  std::vector<float> values;  // kept × dim, row-major
  std::uint64_t n = 0;        // rows of the table
  std::uint64_t dim = 0;
  // Rows without a usable vector (null, or all zero under cosine) take no
  // part in the search; `rows` maps a kept vector to its table row (empty
  // when every row is kept).
  std::uint64_t kept = 0;
  std::vector<std::uint32_t> rows;
  // Covers the full n × dim copy. It does not shrink when compact_vectors drops rows.
  core::MemoryReservation reservation;
};

// Drops the rows marked in `excluded` from the copy, keeping the order.
void compact_vectors(Vectors& out, std::vector<std::uint8_t> const& excluded) {
  // `kept` is the next free slot and never passes `r`, so a row is moved only towards the front
  // and no row is overwritten before it has been moved. With row 1 of four excluded, row 2 goes to
  // slot 1 and row 3 to slot 2, and `rows` becomes 0, 2, 3.
  std::uint64_t kept = 0;
  for (std::uint64_t r = 0; r < out.n; ++r) {
    if (excluded[r]) continue;
    if (kept != r)
      std::memmove(out.values.data() + kept * out.dim, out.values.data() + r * out.dim, out.dim * sizeof(float));
    out.rows.push_back(static_cast<std::uint32_t>(r));
    ++kept;
  }
  out.kept = kept;
  out.values.resize(static_cast<std::size_t>(kept * out.dim));
}

// The refusal of the first component of row `r` of the batch's column that
// is no coordinate (core/coordinate_range.hpp), with its value as read;
// `row` is the row's number in the table.
std::string bad_component(arrow::Column const& column, std::uint64_t r, std::uint64_t dim, std::string_view name,
                          std::uint64_t row) {
  // Runs only for a row that extract_vectors has already refused, to find the component to name.
  // That keeps the message building out of the copying loop.
  auto const& child = column.child();
  auto const first = column.type().id == arrow::TypeId::FixedSizeList
                         ? r * dim
                         : static_cast<std::uint64_t>(column.offsets()[r]);
  for (std::uint64_t j = 0; j < dim; ++j) {
    // Read as a double for either element type, so a Float64 value is judged before narrowing. In
    // the message a Float32 value is cast back to float, because its double form would show digits
    // the table never had: 0.1 would print as 0.10000000149011612.
    double const v = child.float_at(first + j);
    auto const fault = core::coordinate_fault(v, core::kSinglePrecisionLimit);
    if (fault == core::CoordinateFault::NotFinite)
      return fmt::format("`{}` row {} holds a value that is not finite", name, row);
    if (fault == core::CoordinateFault::OutOfRange)
      return fmt::format("`{}` row {} holds {}, which {}", name, row,
                         child.type().id == arrow::TypeId::Float64 ? fmt::format("{}", v)
                                                                   : fmt::format("{}", static_cast<float>(v)),
                         core::coordinate_fault_words(fault, "single-precision vector component",
                                                     core::kSinglePrecisionLimit));
  }
  // Reached when no single component was singled out above, so the refused row still gets a
  // message.
  return fmt::format("`{}` row {} holds a value that is not finite", name, row);
}

// Checks every row's length first, so that the copy is reserved before it is
// made, then copies (narrowing Float64) and refuses non-finite components. A
// null row has no vector, and under cosine neither has an all-zero one (it
// would be at distance 0 from every row): such rows are left out.
core::Result<Vectors> extract_vectors(arrow::IpcFile const& table, std::size_t field, KnnRequest const& request) {
  // Works in two passes over the batches: the first is serial and settles the row count, the
  // common length and the bounds of each row, the second copies in parallel without checking
  // bounds again. Rows without a usable vector are marked during the copy and squeezed out at the
  // end.
  std::string_view const name = request.vector_column;
  auto const& type = table.schema.fields[field].type;
  if (!type.is_list() || type.children.empty()) return std::unexpected(not_float_list(name));
  auto const element = type.element().id;
  if (element != arrow::TypeId::Float32 && element != arrow::TypeId::Float64)
    return std::unexpected(not_float_list(name));

  Vectors out;
  bool have_dim = false;
  std::uint64_t dim_row = 0;  // the first row with a vector, which sets the length
  for (auto const& batch : table.batches) {
    auto const& column = batch.columns[field];
    for (std::uint64_t r = 0; r < batch.rows; ++r) {
      // Done before the null test, so the offsets of null rows are checked too.
      ORBEL_TRY(auto slot, list_slot(column, r, request.input, name));
      if (column.is_null(r)) continue;
      // The first row that is not null sets the length for the whole table. With null, 3 values, 4
      // values, the length is 3, and the message names rows 2 and 3 when counted from one.
      if (!have_dim) {
        out.dim = slot.length;
        dim_row = out.n + r;
        have_dim = true;
      }
      if (slot.length == 0)
        return std::unexpected(
            core::CoreError::validation(fmt::format("`{}` row {} is an empty vector", name, out.n + r + 1)));
      if (slot.length != out.dim)
        return std::unexpected(core::CoreError::validation(fmt::format(
            "`{}` holds vectors of different lengths: row {} has {} values and row {} has {}; every row needs the "
            "same length",
            name, dim_row + 1, out.dim, out.n + r + 1, slot.length)));
    }
    out.n += batch.rows;
  }
  // Null rows count towards the two rows asked for here. A table with one vector and one null
  // passes, and later yields two nodes and no edges.
  if (out.n < 2 || !have_dim) return std::unexpected(unequal_rows(name));
  // Row numbers are stored as 32-bit integers in `rows`, in the neighbour lists and in the edges,
  // so a larger table is refused before any of them is filled.
  if (out.n > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(core::CoreError::limit(
        fmt::format("`{}` has {} rows; at most {} are supported", name, out.n, std::numeric_limits<std::uint32_t>::max())));

  // The first product is the number of cells, the second their size in bytes. For 1,000,000 rows
  // of 128 values that is 128,000,000 cells and 512,000,000 bytes.
  ORBEL_TRY(auto cells, core::checked_array_bytes(out.n, out.dim, "vector copy"));
  ORBEL_TRY(auto bytes, core::checked_array_bytes(cells, sizeof(float), "vector copy"));
  ORBEL_TRY(out.reservation, request.budget.reserve(bytes, kBudgetLabel));
  out.values.resize(static_cast<std::size_t>(cells));
  // One byte per row rather than vector<bool>: the workers below mark different rows at the same
  // time, and packed bits would make neighbouring rows share a memory location.
  std::vector<std::uint8_t> excluded(static_cast<std::size_t>(out.n), 0);
  bool const cosine = request.metric == KnnMetric::Cosine;

  // Table row number of the current batch's first row. Workers count rows within a batch, and
  // `base + r` is the place in the copy and in `excluded`.
  std::uint64_t base = 0;
  for (auto const& batch : table.batches) {
    auto const& column = batch.columns[field];
    auto const& child = column.child();
    bool const narrow = child.type().id == arrow::TypeId::Float64;
    // The lowest failing table row of this batch; the maximum value means that none failed.
    std::atomic<std::uint64_t> bad{std::numeric_limits<std::uint64_t>::max()};
    core::parallel_for(0, batch.rows, 1024, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t r = lo; r < hi; ++r) {
        // The row's place in the copy keeps the zeros that resize gave it, until compact_vectors
        // removes it.
        if (column.is_null(r)) {
          excluded[base + r] = 1;
          continue;
        }
        // Offsets and lengths were checked above.
        auto const first = column.type().id == arrow::TypeId::FixedSizeList
                               ? r * out.dim
                               : static_cast<std::uint64_t>(column.offsets()[r]);
        float* dst = out.values.data() + (base + r) * out.dim;
        // Float64 values are judged before they narrow: 1e300 is out of
        // range, not the infinity it would become.
        bool out_of_range = false;
        if (narrow) {
          for (std::uint64_t j = 0; j < out.dim; ++j) {
            double const v = child.value_at<double>(first + j);
            out_of_range =
                out_of_range || core::coordinate_fault(v, core::kSinglePrecisionLimit) != core::CoordinateFault::None;
            dst[j] = static_cast<float>(v);
          }
        } else {
          std::memcpy(dst, child.values().data() + first * sizeof(float), out.dim * sizeof(float));
        }
        // Negative zero compares equal to 0.0f, so a vector of mixed zeros counts as all zero. The
        // mark matters only under cosine; a Euclidean search keeps the zero vector as an ordinary
        // point.
        bool zero = true;
        for (std::uint64_t j = 0; j < out.dim; ++j) {
          if (out_of_range || !std::isfinite(dst[j])) {
            // Keep the first row that fails.
            std::uint64_t seen = bad.load(std::memory_order_relaxed);
            while (base + r < seen && !bad.compare_exchange_weak(seen, base + r)) {
            }
            break;
          }
          zero = zero && dst[j] == 0.0f;
        }
        if (cosine && zero) excluded[base + r] = 1;
      }
    });
    // Tested after each batch, so the first batch with a bad row ends the copy and the row named
    // is the lowest in the table. Subtracting `base` gives the row within the batch, which
    // bad_component needs to find the values.
    if (auto const row = bad.load(); row != std::numeric_limits<std::uint64_t>::max())
      return std::unexpected(core::CoreError::validation(bad_component(column, row - base, out.dim, name, row)));
    base += batch.rows;
  }
  out.kept = out.n;
  // With nothing excluded the copy stays as it is and `rows` stays empty, which later means that
  // positions are already table rows.
  if (std::find(excluded.begin(), excluded.end(), std::uint8_t{1}) != excluded.end()) compact_vectors(out, excluded);
  return out;
}

// A missing ID column or a null ID fails here, before any work, naming the
// first null row (written as an empty ID it would fail the import later as a
// missing endpoint).
core::Status check_id_column(arrow::IpcFile const& table, KnnRequest const& request) {
  if (!request.id_column) return {};
  auto const field = field_index(table.schema, *request.id_column);
  if (!field) return std::unexpected(no_column(*request.id_column));
  std::uint64_t row = 0;
  for (auto const& batch : table.batches) {
    auto const& column = batch.columns[*field];
    // A batch without nulls is passed over without looking at its rows.
    if (column.null_count() > 0) {
      for (std::uint64_t r = 0; r < batch.rows; ++r)
        if (column.is_null(r))
          return std::unexpected(core::CoreError::validation(
              fmt::format("`{}` row {} is null; every node needs an ID", *request.id_column, row + r)));
    }
    row += batch.rows;
  }
  // Two rows with one ID would fail the import of the written tables, where
  // the rows are lines of a file the user never made: told here by the
  // table's own rows, as the null above.
  ORBEL_TRY(auto display, arrow::ValueDisplay::make(table.schema.fields[*field].type, ""));
  std::unordered_map<std::string, std::uint64_t> first_row;
  std::string cell;
  row = 0;
  for (auto const& batch : table.batches) {
    auto const& column = batch.columns[*field];
    for (std::uint64_t r = 0; r < batch.rows; ++r) {
      cell.clear();
      display.append(cell, column, r);
      // try_emplace leaves an existing entry alone, so `at` still holds the first row with this ID
      // when a later one meets it. IDs a, b, a give rows 1 and 3 in the message.
      auto [at, fresh] = first_row.try_emplace(cell, row + r);
      if (!fresh)
        return std::unexpected(core::CoreError::validation(
            fmt::format("`{}` rows {} and {} hold the same ID {}; every node needs its own ID", *request.id_column,
                        at->second + 1, row + r + 1, cell)));
    }
    row += batch.rows;
  }
  return {};
}

// What the first bytes of a table file show, when it can be read: the
// readers themselves would only say "bad magic" of a CSV.
std::optional<std::string> table_head(fs::path const& input) {
  std::ifstream in(input, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than 64 bytes sets the stream's fail state but still delivers what it has;
  // gcount cuts the text to that length, which is 0 for an empty file.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// Rules out inputs that no reader here can take, each with its own message, and then picks a
// reader. The one-pass test must come before the look at the first bytes, because reading those
// from a pipe would use them up.
core::Result<arrow::IpcFile> read_table(KnnRequest const& request) {
  // Both readers seek: a table's footer and column chunks are found from
  // its end.
  if (is_one_pass_input(request.input))
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{} is a pipe, standard input or a device: knn reads its Parquet or Arrow table by seeking in it, so give "
        "the table as a file",
        shown_input_name(request.input))));
  // A file that cannot be opened gives no head and goes on to the reader, whose error is then the
  // one returned. Either magic passes this test; which reader runs is decided below by the file's
  // extension.
  if (auto head = table_head(request.input); head && !head->starts_with("PAR1") && !head->starts_with("ARROW1")) {
    // Control characters other than tab, line feed and carriage return mark the file as not being
    // text. Bytes of 0x80 and above are accepted, so UTF-8 text still counts, while an empty file
    // does not.
    bool const text = !head->empty() && std::none_of(head->begin(), head->end(), [](char c) {
      auto const u = static_cast<unsigned char>(c);
      return u < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{}: knn reads Arrow IPC (.arrow, .feather) and Parquet (.parquet) tables, whose vector column holds a list "
        "of floats in each row; {}",
        core::path_text(request.input),
        text ? "this is a text file, and a CSV table cannot hold such a column (write the table as Parquet, as "
               "pandas' to_parquet does)"
             : "this file is neither")));
  }
  if (knn_input_is_parquet(request.input)) return read_parquet_file(request.input, std::nullopt, &request.budget);
  return arrow::read_ipc_file(request.input, std::nullopt, &request.budget);
}

// ---- the index ---------------------------------------------------------------

// The larger similarity; a NaN never replaces a number, a stored NaN is
// replaced (so the result does not depend on the order the pair's two
// candidates come in).
float merge_similarity(float stored, float candidate) {
  // So 0.7 and 0.9 give 0.9 in either order, a NaN and 0.4 give 0.4, and only two NaNs leave a
  // NaN.
  if (std::isnan(stored)) return candidate;
  if (std::isnan(candidate)) return stored;
  return std::max(stored, candidate);
}

void stage(std::optional<core::ProgressCell> const& progress, std::string_view text,
           std::optional<std::uint64_t> total = std::nullopt) {
  // The unit is given only together with a total; a stage without one, such as reading the table,
  // has nothing to count.
  if (progress) core::set_progress_stage(*progress, text, total, total ? "rows" : "");
}

void advance(std::optional<core::ProgressCell> const& progress, std::uint64_t rows) {
  if (progress) core::add_progress_done(*progress, rows);
}

// Fills the neighbour lists that knn_neighbours has sized. `out.n`, `out.k` and the three arrays
// must be set before the call, with k already limited to n - 1. The whole index is built before
// the first search starts.
core::Status search_all(std::span<const float> vectors, std::uint64_t dim, KnnMetric metric, KnnNeighbours& out,
                        std::optional<core::ProgressCell> const& progress) {
  std::uint64_t const n = out.n, k = out.k;
  auto const distance = metric == KnnMetric::Cosine ? core::HnswDistance::Cosine : core::HnswDistance::Euclidean;
  ORBEL_TRY(auto index, core::HnswIndex::create(distance, static_cast<std::size_t>(dim), static_cast<std::size_t>(n),
                                                kKnnConnections, kKnnConstructionBreadth));
  stage(progress, "build index", n);
  ORBEL_TRY_VOID(index.insert_parallel(vectors.first(static_cast<std::size_t>(n * dim)), {},
                                       [&](std::uint64_t rows) { advance(progress, rows); }));

  // The breadth is index state: set once, before the searches share the index.
  index.set_breadth(static_cast<std::size_t>(std::max<std::uint64_t>(64, 4 * (k + 1))));
  stage(progress, "search neighbours", n);
  // Workers read `failed` without the lock to stop early. The error itself is written under the
  // lock, since several chunks may fail at once, and is read only after parallel_for has returned.
  std::atomic<bool> failed{false};
  std::optional<core::CoreError> failure;
  std::mutex failure_lock;
  core::parallel_for(0, static_cast<std::size_t>(n), 256, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::pair<std::uint64_t, float>> found;
    for (std::size_t i = lo; i < hi && !failed.load(std::memory_order_relaxed); ++i) {
      // One more than k is asked for because a stored point normally finds itself. With k = 3,
      // point 5 may get 5, 8, 2, 9 and keep 8, 2, 9; if it is not among its own results, the test
      // on `kept` still stops at three.
      if (auto searched = index.search(vectors.data() + i * dim, static_cast<std::size_t>(k + 1), found); !searched) {
        std::lock_guard guard(failure_lock);
        failure = std::move(searched).error();
        failed = true;
        return;
      }
      std::uint32_t kept = 0;
      // Each point owns the k slots from i * k on, so the workers write to separate places and
      // need no lock.
      std::uint32_t* targets = out.target.data() + i * k;
      float* similarities = out.similarity.data() + i * k;
      for (auto const& [j, d] : found) {
        if (kept == k) break;
        // Labels are compared with the point's own row number, so they have to be row numbers as
        // well. The bound keeps a label past the end from being used as an index later.
        if (j == i || j >= n) continue;
        targets[kept] = static_cast<std::uint32_t>(j);
        // Both forms grow as the distance shrinks. A cosine distance of 0.25 becomes 0.75; a
        // Euclidean distance of 3 becomes 0.25 and a distance of 0 becomes 1.
        similarities[kept] = metric == KnnMetric::Cosine ? 1.0f - d : 1.0f / (1.0f + d);
        ++kept;
      }
      // May be less than k when the search returns fewer points. The slots after it still hold
      // zeros, which must not be taken for links to row 0.
      out.count[i] = kept;
    }
    advance(progress, hi - lo);
  });
  if (failed) return std::unexpected(std::move(*failure));
  return {};
}

// ---- writing -----------------------------------------------------------------

core::Result<std::vector<arrow::ValueDisplay>> displays(arrow::Schema const& schema,
                                                        std::vector<PropertyColumn> const& columns) {
  // One display per kept column in the same order, so write_nodes can use a single index for both
  // lists.
  std::vector<arrow::ValueDisplay> out;
  out.reserve(columns.size());
  for (auto const& c : columns) {
    ORBEL_TRY(auto d, arrow::ValueDisplay::make(schema.fields[c.field].type, std::string(kNullToken)));
    out.push_back(std::move(d));
  }
  return out;
}

// Every row's ID as its CSV field, one text with row offsets.
struct IdFields {
  std::string text;
  // Row r runs from offsets[r] to offsets[r + 1]. IDs `a` and `bc` are stored as `abc` with
  // offsets 0, 1, 3.
  std::vector<std::uint64_t> offsets;  // n + 1
  std::string_view at(std::uint64_t row) const {
    return std::string_view(text).substr(offsets[row], offsets[row + 1] - offsets[row]);
  }
};

// The fields are quoted once here and used unchanged for nodes.csv and for both ends of each edge,
// so an endpoint is spelt exactly like its node. Without an ID column the IDs are the row numbers,
// counted from 0.
core::Result<IdFields> id_fields(arrow::IpcFile const& table, std::uint64_t n, KnnRequest const& request) {
  IdFields ids;
  ids.offsets.reserve(static_cast<std::size_t>(n + 1));
  ids.offsets.push_back(0);
  if (!request.id_column) {
    for (std::uint64_t i = 0; i < n; ++i) {
      fmt::format_to(std::back_inserter(ids.text), "{}", i);
      ids.offsets.push_back(ids.text.size());
    }
    return ids;
  }
  auto const field = field_index(table.schema, *request.id_column);
  if (!field) return std::unexpected(no_column(*request.id_column));
  ORBEL_TRY(auto display, arrow::ValueDisplay::make(table.schema.fields[*field].type, ""));
  std::string cell;
  for (auto const& batch : table.batches) {
    auto const& column = batch.columns[*field];
    for (std::uint64_t r = 0; r < batch.rows; ++r) {
      cell.clear();
      display.append(cell, column, r);
      core::append_table_csv_field(ids.text, cell);
      ids.offsets.push_back(ids.text.size());
    }
  }
  return ids;
}

core::Status write_nodes(fs::path const& dir, arrow::IpcFile const& table, IdFields const& ids,
                         std::vector<PropertyColumn> const& columns) {
  // Unlike the ID displays, these write nulls as the null token, which keeps a null apart from an
  // empty text.
  ORBEL_TRY(auto shown, displays(table.schema, columns));
  ORBEL_TRY(auto out, core::DurableStream::open(dir / "nodes.csv"));
  std::string line = "id";
  for (auto const& c : columns) {
    line += ',';
    core::append_table_csv_field(line, c.name);
  }
  line += '\n';
  ORBEL_TRY_VOID(out.write(line));
  // `row` runs through the whole table and picks the ID, while `r` starts again in each batch and
  // picks the cells.
  std::uint64_t row = 0;
  std::string cell;
  for (auto const& batch : table.batches) {
    for (std::uint64_t r = 0; r < batch.rows; ++r, ++row) {
      // assign overwrites the previous line but can reuse its storage. The cells follow in the
      // order of `columns`, as the header names did.
      line.assign(ids.at(row));
      for (std::size_t c = 0; c < columns.size(); ++c) {
        line += ',';
        cell.clear();
        shown[c].append(cell, batch.columns[columns[c].field], r);
        // The null token goes out as it is; so does a text that equals it.
        if (cell == kNullToken) line += cell;
        else core::append_table_csv_field(line, cell);
      }
      line += '\n';
      ORBEL_TRY_VOID(out.write(line));
    }
  }
  // Reached only when each line was written; an earlier failure returns without committing.
  return out.commit();
}

// Expects edges that already carry table row numbers, since `ids` has an entry for each table row
// and not only for those that were searched. The lower row is written as the source, which gives
// an undirected pair one fixed spelling.
core::Status write_edges(fs::path const& dir, std::vector<KnnEdge> const& edges, IdFields const& ids) {
  ORBEL_TRY(auto out, core::DurableStream::open(dir / "edges.csv"));
  ORBEL_TRY_VOID(out.write("source,target,similarity\n"));
  std::string line;
  for (auto const& e : edges) {
    line.assign(ids.at(e.lo));
    line += ',';
    line += ids.at(e.hi);
    line += ',';
    line += core::plain_decimal(e.similarity);
    line += '\n';
    ORBEL_TRY_VOID(out.write(line));
  }
  return out.commit();
}

// The elements of an initializer list are const, so the values are copied into the object and not
// moved.
json::Value object_of(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object o;
  for (auto const& [key, value] : members) o.set(std::string(key), value);
  return json::Value(std::move(o));
}

// Describes the two CSV files to the importer, so the file names, the column names and the null
// token here must stay in step with write_nodes and write_edges. The paths are bare file names, as
// all three files lie in one directory.
core::Status write_manifest(fs::path const& path, KnnRequest const& request,
                            std::vector<PropertyColumn> const& columns) {
  json::Object properties;
  for (auto const& c : columns) properties.set(c.name, object_of({{"type", json::Value(c.type)}}));
  json::Value const nodes = object_of({
      {"format", "csv"},
      {"id", object_of({{"field", "id"}, {"type", "utf8"}})},
      {"null_tokens", json::Value(json::Value::Array{json::Value(kNullToken)})},
      {"path", "nodes.csv"},
      {"properties", json::Value(std::move(properties))},
  });
  json::Value const edges = object_of({
      {"format", "csv"},
      {"path", "edges.csv"},
      {"properties", object_of({{"similarity", object_of({{"type", "float64"}})}})},
      {"roles", object_of({{"weight", object_of({{"field", "similarity"}, {"kind", "similarity"}})}})},
      {"source", "source"},
      {"target", "target"},
  });
  std::string_view const metric = request.metric == KnnMetric::Cosine ? "cosine" : "Euclidean";
  // The edges are declared undirected because symmetric_union leaves one row per pair. The name
  // and the method text give the requested k, even where a small table allowed fewer neighbours.
  json::Value const manifest = object_of({
      {"directed", false},
      {"duplicate_id_policy", "reject"},
      {"edges", edges},
      {"format", "property-graph-table-set"},
      {"format_version", std::uint64_t{1}},
      {"id_normalization", "none"},
      {"invalid_record_policy", "reject"},
      {"missing_endpoint_policy", "reject"},
      {"name", json::Value(knn_table_set_name(request.input, request.k))},
      {"nodes", nodes},
      {"provenance",
       object_of({{"derived_from", json::Value(core::path_text(request.input))},
                  {"method", json::Value(fmt::format("HNSW {}-nearest neighbours, {} distance, symmetric union",
                                                     request.k, metric))}})},
  });
  json::Writer w(json::Layout::Pretty);
  w.value(manifest);
  auto text = w.finish();
  if (!text) return std::unexpected(core::CoreError::message(fmt::format("manifest.json: {}", text.error().display())));
  return core::write_file_durable(path, std::string_view(*text));
}

}  // namespace

// Decides by the name alone, ignoring ASCII case: `T.PQ` and `t.parquet` give true, and a name
// without an extension gives false.
bool knn_input_is_parquet(fs::path const& input) {
  std::string const name = input.filename().string();
  auto const stop = extension_stop(name);
  if (!stop) return false;
  auto const ext = detail::ascii_lower(std::string_view(name).substr(*stop + 1));
  return ext == "pq" || ext == "parquet";
}

std::string knn_table_set_name(fs::path const& input, std::uint64_t k) {
  std::string const name = input.filename().string();
  auto const stop = extension_stop(name);
  // `items.parquet` with k = 10 gives `items kNN (k = 10)`. A stem that is not valid UTF-8 is
  // replaced, since the name goes into the JSON manifest.
  std::string stem = stop ? name.substr(0, *stop) : name;
  if (!core::is_valid_utf8(stem)) stem = "vectors";
  return fmt::format("{} kNN (k = {})", stem, k);
}

fs::path knn_tables_dir(fs::path const& out) {
  // Trailing slashes are removed first, because a path ending in one has an empty file name and
  // the extension would not join the directory's name. So `runs/demo/` gives
  // `runs/demo.knn-tables`, and an existing extension is replaced: `graph.bin` gives
  // `graph.knn-tables`. A lone `/` is left as it is.
  std::string text = out.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text).replace_extension("knn-tables");
}

// Returns flat lists of k slots per point together with the number of slots in use. The lists'
// reservation moves out with the result, while the one for the index ends with this call, as the
// index itself does.
core::Result<KnnNeighbours> knn_neighbours(std::span<const float> vectors, std::uint64_t n, std::uint64_t dim,
                                           std::uint64_t k, KnnMetric metric, core::MemoryBudget const& budget,
                                           std::optional<core::ProgressCell> const& progress) {
  // Dividing the size avoids the product n * dim, which could overflow and make a short array look
  // long enough. The test for a zero dimension has to come before the division.
  if (n < 2 || dim == 0 || vectors.size() / dim < n)
    return std::unexpected(core::CoreError::validation("knn needs at least two vectors of nonzero length"));
  KnnNeighbours out;
  out.n = n;
  out.k = std::min(k, n - 1);  // at most every other row; k + 1 cannot overflow
  // With n at least 2 this happens only when k = 0 was asked for. The counts are still filled in,
  // so symmetric_union finds n empty lists and gives no edges.
  if (out.k == 0) {
    out.count.assign(static_cast<std::size_t>(n), 0);
    return out;
  }

  // The index (vectors, level-0 links, label and level bookkeeping) and the
  // lists, before either is allocated.
  ORBEL_TRY(auto per_point, core::checked_array_bytes(dim, sizeof(float), "HNSW index"));
  ORBEL_TRY(auto index_bytes,
            core::checked_array_bytes(n, per_point + 2 * kKnnConnections * sizeof(std::uint32_t) + 64, "HNSW index"));
  ORBEL_TRY(auto slots, core::checked_array_bytes(n, out.k, "neighbour lists"));
  ORBEL_TRY(auto list_bytes,
            core::checked_array_bytes(slots, sizeof(std::uint32_t) + sizeof(float), "neighbour lists"));
  // Compares by subtraction, since the sum itself could wrap round and look small.
  if (index_bytes > std::numeric_limits<std::uint64_t>::max() - list_bytes)
    return std::unexpected(core::CoreError::limit("knn: the index and neighbour lists overflow u64"));
  ORBEL_TRY(auto index_hold, budget.reserve(index_bytes, kBudgetLabel));
  ORBEL_TRY(out.reservation, budget.reserve(list_bytes, kBudgetLabel));

  out.count.assign(static_cast<std::size_t>(n), 0);
  out.target.resize(static_cast<std::size_t>(slots));
  out.similarity.resize(static_cast<std::size_t>(slots));
  ORBEL_TRY_VOID(search_all(vectors, dim, metric, out, progress));
  return out;
}

// Makes one edge of each pair in which at least one point lists the other, sorted by lower and
// then higher row. Points without neighbours simply add nothing.
core::Result<std::vector<KnnEdge>> symmetric_union(KnnNeighbours const& neighbours, core::MemoryBudget const& budget) {
  std::uint64_t total = 0;
  for (auto c : neighbours.count) total += c;
  ORBEL_TRY(auto bytes, core::checked_array_bytes(total, sizeof(KnnEdge), "kNN edges"));
  ORBEL_TRY(auto hold, budget.reserve(bytes, kBudgetLabel));
  std::vector<KnnEdge> edges;
  edges.reserve(static_cast<std::size_t>(total));
  for (std::uint64_t i = 0; i < neighbours.n; ++i) {
    for (std::uint32_t e = 0; e < neighbours.count[i]; ++e) {
      std::uint64_t const slot = i * neighbours.k + e;
      auto const j = neighbours.target[slot];
      auto const row = static_cast<std::uint32_t>(i);
      // Ordering the ends makes both directions equal: 7 listing 3 and 3 listing 7 both become (3,
      // 7), which the sort then puts side by side.
      edges.push_back(KnnEdge{std::min(row, j), std::max(row, j), neighbours.similarity[slot]});
    }
  }
  // Similarity is not part of the order, so the two entries of a pair may come in either order;
  // merge_similarity gives the same result for both.
  core::parallel_sort(edges.begin(), edges.end(), [](KnnEdge const& a, KnnEdge const& b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
  });
  // Merges in place. `kept` never passes `i`, so no unread edge is overwritten. Entries (0,1) with
  // 0.9, (0,1) with 0.8 and (0,2) with 0.5 leave (0,1) with 0.9 and (0,2) with 0.5.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (kept > 0 && edges[kept - 1].lo == edges[i].lo && edges[kept - 1].hi == edges[i].hi)
      edges[kept - 1].similarity = merge_similarity(edges[kept - 1].similarity, edges[i].similarity);
    else
      edges[kept++] = edges[i];
  }
  edges.resize(kept);
  return edges;
}

namespace {

// Runs the steps in order and returns at the first failure. The output directory is created only
// after the graph and the IDs are complete, so a refused table leaves nothing on disk.
core::Result<KnnTables> knn_graph_unguarded(KnnRequest const& request) {
  stage(request.progress, "read table");
  ORBEL_TRY(auto table, read_table(request));
  // Catches a table without batches. One whose batches hold no rows gets past this and is refused
  // by extract_vectors for having fewer than two rows.
  if (table.batches.empty()) return std::unexpected(core::CoreError::validation("the table is empty"));
  auto const vector_field = field_index(table.schema, request.vector_column);
  if (!vector_field) return std::unexpected(no_column(request.vector_column));
  ORBEL_TRY_VOID(check_id_column(table, request));
  ORBEL_TRY(auto vectors, extract_vectors(table, *vector_field, request));
  // After the vector and ID checks, so that a clash does not hide them.
  std::vector<std::string> dropped;
  ORBEL_TRY(auto columns, property_columns(table.schema, request, dropped));

  std::vector<KnnEdge> edges;
  // With fewer than two usable vectors there is nothing to link. The run still succeeds and writes
  // all the nodes with an edges.csv that holds only its header.
  if (vectors.kept >= 2) {
    ORBEL_TRY(auto neighbours, knn_neighbours(vectors.values, vectors.kept, vectors.dim, request.k, request.metric,
                                              request.budget, request.progress));
    vectors.values = {};
    vectors.reservation.release();
    ORBEL_TRY(edges, symmetric_union(neighbours, request.budget));
  }
  vectors.values = {};
  vectors.reservation.release();
  // Kept vectors keep the table's row order, so the mapped pairs stay sorted.
  if (!vectors.rows.empty())
    for (auto& e : edges) {
      // With `rows` 0, 2, 3 the edge (1, 2) between kept vectors becomes (2, 3) in the table.
      e.lo = vectors.rows[e.lo];
      e.hi = vectors.rows[e.hi];
    }

  // Takes the count of all table rows, because rows left out of the search still get a line in
  // nodes.csv.
  ORBEL_TRY(auto ids, id_fields(table, vectors.n, request));

  stage(request.progress, "write tables");
  std::error_code ec;
  fs::create_directories(request.tables_dir, ec);
  if (ec) return std::unexpected(core::CoreError::io_at(request.tables_dir, core::SystemError::from_code(ec.value())));
  ORBEL_TRY_VOID(write_nodes(request.tables_dir, table, ids, columns));
  ORBEL_TRY_VOID(write_edges(request.tables_dir, edges, ids));
  // Written last, so a failure in either table returns before a manifest naming them is written.
  fs::path manifest = request.tables_dir / "manifest.json";
  ORBEL_TRY_VOID(write_manifest(manifest, request, columns));
  // The last number is how many rows had no usable vector; the dropped column names go along so
  // that the caller can report both.
  return KnnTables{std::move(manifest), vectors.n, vectors.dim, edges.size(), vectors.n - vectors.kept,
                   std::move(dropped)};
}

}  // namespace

core::Result<KnnTables> knn_graph(KnnRequest const& request) {
  // A failed allocation anywhere in the build is this call's error, as a
  // hostile table must not end the process.
  try {
    // Errors returned by the steps pass through unchanged. Only the two exception types below are
    // turned into errors; length_error is what a standard container throws when asked for more
    // than it can ever hold.
    return knn_graph_unguarded(request);
  } catch (std::bad_alloc const&) {
    return std::unexpected(core::CoreError::limit("building the nearest-neighbour graph ran out of memory"));
  } catch (std::length_error const&) {
    return std::unexpected(core::CoreError::limit("building the nearest-neighbour graph met a size too large to hold"));
  }
}

}  // namespace orbel::import
