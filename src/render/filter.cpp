/*
 * Evaluates node predicates and edge selections against a dataset, producing the bit masks the
 * renderer displays, and counts edge activity over time for a histogram. Node filtering starts
 * from one byte per node, all set to 1, and each predicate in turn clears the bytes of the nodes
 * that fail it, so predicates combine as a conjunction and an empty list keeps every node. A
 * predicate's values come from a property column, an analysis result or the degrees, and the row
 * loops all end in one parallel AND helper. The finished bytes are packed into 64-bit words only
 * once, after the last predicate. Failures travel up as error results, and the half-filtered bytes
 * are dropped with them.
 */
#include "render/filter.hpp"

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "analysis/graph_view.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "render/numeric_bound.hpp"
#include "render/source.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"

namespace orbel::render {

namespace {

using core::CoreError;
using Op = PredicateOp;
namespace arrow = store::arrow;

// Rows per parallel piece when predicates are applied to the byte flags.
constexpr std::size_t kNodeGrain = 1 << 15;
// Counted in 64-bit words, so one piece of the packing step covers 4096 * 64 = 262144 nodes.
constexpr std::size_t kWordGrain = 1 << 12;
constexpr std::size_t kEdgeGrain = 65536;  // histogram pieces; small datasets run in one
// The start time that marks an edge as having none; the histogram counts such edges apart from its
// bins.
constexpr std::int64_t kNullTime = std::numeric_limits<std::int64_t>::min();

// A categorical comparison value resolved to its dictionary code. When `found` is false the text
// is in no category and `code` means nothing: Eq then keeps no row, and Ne keeps every row that is
// not null.
struct Category {
  bool found = false;
  std::uint32_t code = 0;
};
using Value = std::variant<std::monostate, NumericBound, bool, std::string, Category>;

CoreError bad_value(std::string_view text, std::string_view kind) {
  return CoreError::validation(fmt::format("`{}` is not a valid {} for this comparison", text, kind));
}

// The result is a view into `s` and must not outlive it; text of nothing but whitespace gives an
// empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto const b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Null tests take no comparison value, so their value text is never parsed and cannot cause an
// error.
bool is_comparison(Op op) { return op != Op::IsNull && op != Op::NotNull; }

std::string_view op_symbol(Op op) {
  switch (op) {
    case Op::Lt: return "<";
    case Op::Le: return "≤";
    case Op::Gt: return ">";
    case Op::Ge: return "≥";
    case Op::Contains: return "contains";
    default: return "";
  }
}

// Row-wise comparison for booleans and text. Contains and the null tests fall to the default and
// give false, so callers must deal with them before coming here.
template <class T>
bool compare(Op op, T const& v, T const& x) {
  switch (op) {
    case Op::Eq: return v == x;
    case Op::Ne: return v != x;
    case Op::Lt: return v < x;
    case Op::Le: return v <= x;
    case Op::Gt: return v > x;
    case Op::Ge: return v >= x;
    default: return false;
  }
}

// Calls f with the comparison of op as a function object, so that the
// per-row loops do not branch on the operator.
template <class F>
void with_comparison(Op op, F&& f) {
  switch (op) {
    case Op::Eq: f(std::equal_to<>{}); break;
    case Op::Ne: f(std::not_equal_to<>{}); break;
    case Op::Lt: f(std::less<>{}); break;
    case Op::Le: f(std::less_equal<>{}); break;
    case Op::Gt: f(std::greater<>{}); break;
    case Op::Ge: f(std::greater_equal<>{}); break;
    default: f([](auto const&, auto const&) { return false; }); break;
  }
}

// keep[first + k] &= pass(k) for k below `rows`, cut at the end of `keep`.
template <class Pass>
void and_rows(std::span<std::uint8_t> keep, std::uint64_t first, std::uint64_t rows, Pass&& pass) {
  // Must come before the subtraction below, which would wrap around for a `first` past the end.
  if (first >= keep.size()) return;
  std::size_t const n = static_cast<std::size_t>(std::min<std::uint64_t>(rows, keep.size() - first));
  std::uint8_t* const out = keep.data() + first;
  // Flags are whole bytes rather than bits so that parallel pieces write separate memory
  // locations; packed bits would make neighbouring pieces race on a shared word.
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) out[k] &= static_cast<std::uint8_t>(pass(k));
  });
}

// keep[first + k] &= the row test of row k, whose value at(k) is read only
// where valid(k) holds (a null, or NaN in floating point, fails every test).
template <class T, class Valid, class At>
void and_tested_rows(std::span<std::uint8_t> keep, std::uint64_t first, std::uint64_t rows, RowTest<T> const& test,
                     Valid&& valid, At&& at) {
  using Kind = typename RowTest<T>::Kind;
  switch (test.kind) {
    case Kind::None: and_rows(keep, first, rows, [](std::size_t) { return false; }); return;
    // Even a test that every value passes still drops the null rows, hence `valid` as the
    // condition and not a constant true.
    case Kind::Any: and_rows(keep, first, rows, valid); return;
    case Kind::Compare:
      with_comparison(test.op, [&](auto cmp) {
        T const bound = test.at;
        and_rows(keep, first, rows, [&](std::size_t k) { return valid(k) && cmp(at(k), bound); });
      });
      return;
  }
}

core::Result<NumericBound> numeric_bound(Predicate const& p) {
  auto bound = parse_numeric_bound(p.value);
  if (!bound) return std::unexpected(bad_value(p.value, "number"));
  return *bound;
}

// The numeric predicate over one value per node; NaN is the null.
core::Status apply_numeric(std::span<double const> values, Predicate const& p, std::span<std::uint8_t> keep) {
  if (p.op == Op::IsNull || p.op == Op::NotNull) {
    bool const want_nan = p.op == Op::IsNull;
    // Only NaN differs from itself, so this is the null test; it relies on IEEE comparison and
    // would break under compiler options that assume there are no NaNs.
    and_rows(keep, 0, values.size(), [&](std::size_t i) { return (values[i] != values[i]) == want_nan; });
    return {};
  }
  // Contains compares nothing and so keeps no node, once its value reads as a number.
  ORBEL_TRY(NumericBound const bound, numeric_bound(p));
  // The validity check is what keeps NaN out of Ne, since NaN != x is true for every x.
  and_tested_rows(
      keep, 0, values.size(), double_row_test(p.op, bound), [&](std::size_t i) { return values[i] == values[i]; },
      [&](std::size_t i) { return values[i]; });
  return {};
}

// The comparison value of a property predicate, read by the field's type;
// every numeric type reads a number, compared in the column's own type.
core::Result<Value> property_value(store::PropertyTable const& table, std::size_t column, Predicate const& p) {
  using store::PropKind;
  // The empty value is safe to pass on because apply_column answers null tests before it looks at
  // the value.
  if (!is_comparison(p.op)) return Value{};
  std::string_view const t = trimmed(p.value);
  switch (table.fields()[column].type.kind) {
    case PropKind::Bool:
      // Only the exact lower-case words are accepted, after trimming; `True` or `1` is an error.
      if (t == "true" || t == "false") return Value{t == "true"};
      return std::unexpected(bad_value(p.value, "boolean"));
    case PropKind::I64:
    case PropKind::Timestamp:
    case PropKind::U64:
    case PropKind::F32:
    case PropKind::F64: {
      ORBEL_TRY(NumericBound bound, numeric_bound(p));
      return Value{bound};
    }
    // Text is taken untrimmed, so leading and trailing spaces take part in the comparison.
    case PropKind::Utf8: return Value{p.value};
    case PropKind::Categorical: {
      Category c;
      // The code is the position in the category list: with categories a, b, c the value `c` gives
      // code 2. A value that is not listed, or a column without a list, is no error and leaves
      // `found` false.
      if (auto const* names = table.categories(column)) {
        auto it = std::find(names->begin(), names->end(), p.value);
        if (it != names->end()) c = {true, static_cast<std::uint32_t>(it - names->begin())};
      }
      return Value{c};
    }
  }
  return Value{};
}

// Booleans and categories accept only equality and null tests, numbers and times everything but
// Contains, and text every operator. The first check catches Contains on booleans and categories
// too, so the second one is reached only for the numeric and time types.
core::Status check_operator(store::PropKind kind, Op op) {
  using store::PropKind;
  bool const ordering = op == Op::Lt || op == Op::Le || op == Op::Gt || op == Op::Ge;
  if ((kind == PropKind::Bool || kind == PropKind::Categorical) && (ordering || op == Op::Contains))
    return std::unexpected(
        CoreError::validation(fmt::format("operator {} is not defined for this property type", op_symbol(op))));
  if (op == Op::Contains && kind != PropKind::Utf8)
    return std::unexpected(CoreError::validation("`contains` applies to text properties"));
  return {};
}

// One column of one batch against the parsed value.
void apply_column(arrow::Column const& col, Value const& value, Op op, std::span<std::uint8_t> keep,
                  std::uint64_t first) {
  std::uint64_t const rows = col.length();
  // Nulls are those the column itself reports; NaN is not consulted here, unlike in apply_numeric.
  if (op == Op::IsNull || op == Op::NotNull) {
    bool const want_null = op == Op::IsNull;
    and_rows(keep, first, rows, [&](std::size_t k) { return col.is_null(k) == want_null; });
    return;
  }
  // The value's alternative was chosen from the declared field type, and the stored column type
  // has been checked against that declaration, so each branch reads the column with the matching
  // accessor.
  std::visit(
      [&]<class V>(V const& x) {
        if constexpr (std::is_same_v<V, NumericBound>) {
          auto const valid = [&](std::size_t k) { return !col.is_null(k); };
          switch (col.type().id) {
            case arrow::TypeId::UInt64:
              and_tested_rows(keep, first, rows, uint64_row_test(op, x), valid,
                              [&](std::size_t k) { return col.value_at<std::uint64_t>(k); });
              break;
            case arrow::TypeId::Float32:
            case arrow::TypeId::Float64: {
              auto const widened = [&]<class F>(F) {
                // Widening float to double is exact, so both floating types can share the double
                // test without changing any stored value.
                auto const at = [&](std::size_t k) { return static_cast<double>(col.value_at<F>(k)); };
                and_tested_rows(
                    keep, first, rows, double_row_test(op, x), [&](std::size_t k) { return valid(k) && at(k) == at(k); },
                    at);
              };
              if (col.type().id == arrow::TypeId::Float32) widened(float{});
              else widened(double{});
              break;
            }
            default:  // int64 and timestamps
              and_tested_rows(keep, first, rows, int64_row_test(op, x), valid,
                              [&](std::size_t k) { return col.value_at<std::int64_t>(k); });
              break;
          }
        } else if constexpr (std::is_same_v<V, bool>) {
          and_rows(keep, first, rows, [&](std::size_t k) { return !col.is_null(k) && compare(op, col.bool_at(k), x); });
        } else if constexpr (std::is_same_v<V, std::string>) {
          std::string_view const needle = x;
          and_rows(keep, first, rows, [&](std::size_t k) {
            if (col.is_null(k)) return false;
            std::string_view const text = col.text_at(k);
            // An empty needle is found in every text, so Contains with an empty value keeps all
            // rows that are not null.
            if (op == Op::Contains) return text.find(needle) != std::string_view::npos;
            // string_view compares bytes as unsigned characters, the shorter prefix first.
            return compare(op, text, needle);
          });
        } else if constexpr (std::is_same_v<V, Category>) {
          and_rows(keep, first, rows, [&](std::size_t k) {
            if (col.is_null(k)) return false;
            std::uint32_t const code = col.value_at<std::uint32_t>(k);
            if (op == Op::Eq) return x.found && code == x.code;
            return !x.found || code != x.code;  // Ne; ordering was refused before
          });
        }
      },
      value);
}

// Filters by a stored node property, found by exact name. The value is parsed before the operator
// is checked, so a predicate wrong in both ways reports the value. An error in a later shard
// leaves the effects of earlier batches in `keep`, so a caller must discard the flags on failure.
core::Status apply_property(store::Dataset const& dataset, Predicate const& p, std::span<std::uint8_t> keep) {
  auto const& table = dataset.node_props();
  auto const& fields = table.fields();
  auto it = std::find_if(fields.begin(), fields.end(), [&](store::FieldDef const& f) { return f.name == p.field.name; });
  if (it == fields.end())
    return std::unexpected(CoreError::validation(fmt::format("no node property `{}`", p.field.name)));
  auto const column = static_cast<std::size_t>(it - fields.begin());
  ORBEL_TRY(Value value, property_value(table, column, p));
  ORBEL_TRY_VOID(check_operator(it->type.kind, p.op));
  arrow::TypeId const declared = store::arrow_data_type(it->type).id;
  for (std::size_t s = 0; s < table.shards().size(); ++s) {
    ORBEL_TRY(auto file, store::dataset_property_shard(dataset, store::PropertyEntity::Nodes, s, column));
    // `r` is the node index of the batch's first row. It starts at the shard's own offset and
    // advances by each batch's rows, so batches must be visited in order.
    std::uint64_t r = table.shards()[s].row_start;
    for (auto const& batch : file.batches) {
      auto const& col = batch.columns[0];
      // apply_column picks its accessor from the stored type and treats any unlisted type as
      // 64-bit integers, so a mismatch has to stop here rather than be read as the wrong type.
      if (col.type().id != declared)
        return std::unexpected(CoreError::format(
            fmt::format("property `{}`: stored column type {} does not match its declared type {}", it->name,
                        col.type().name(), store::prop_type_message_text(it->type))));
      apply_column(col, value, p.op, keep, r);
      r += batch.rows;
    }
  }
  return {};
}

// The field name holds the result and the column, separated by a slash. Every value is converted
// to double, so these predicates compare as doubles with NaN as the null, whatever the column's
// stored type.
core::Status apply_analysis(store::Dataset const& dataset, Predicate const& p, std::span<std::uint8_t> keep) {
  auto const [result, column] = analysis::split_at_slash(p.field.name);
  ORBEL_TRY(auto loaded, analysis::load_result_column(dataset, result, column));
  if (loaded.column.entity != analysis::ColumnEntity::Node)
    return std::unexpected(CoreError::validation(fmt::format("`{}` is not a node column", p.field.name)));
  std::vector<double> const values = analysis::column_values_to_f64(loaded.values);
  return apply_numeric(values, p, keep);
}

// ceil(n / 64) words; bit j of word w set when keep[64 w + j] is set.
std::vector<std::uint64_t> pack_flags(std::span<std::uint8_t const> keep) {
  // Rounds up: 130 flags give (130 + 63) / 64 = 3 words, the last holding two nodes in bits 0 and
  // 1 and zeros above them. Each piece writes whole words, so no two pieces touch the same one.
  std::vector<std::uint64_t> words((keep.size() + 63) / 64, 0);
  core::parallel_for(0, words.size(), kWordGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      std::size_t const base = w * 64;
      std::size_t const end = std::min(keep.size(), base + 64);
      std::uint64_t word = 0;
      for (std::size_t i = base; i < end; ++i) word |= std::uint64_t{keep[i] != 0} << (i - base);
      words[w] = word;
    }
  });
  return words;
}

// Stops at the first predicate that fails, and returns its error instead of the flags.
core::Result<std::vector<std::uint8_t>> keep_flags(store::Dataset const& dataset, std::span<Predicate const> predicates) {
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(dataset.node_count()), 1);
  for (Predicate const& p : predicates) ORBEL_TRY_VOID(apply_predicate(dataset, p, keep));
  return keep;
}

// Returns a null handle when the selector yields no mask, so callers must test the handle before
// reading it.
core::Result<MaskHandle> edge_mask(store::Dataset const& dataset, std::optional<TimeWindow> window,
                                   std::optional<std::vector<std::string>> const& types) {
  analysis::EdgeSelector selector;
  selector.window = window;
  selector.types = types;
  ORBEL_TRY(auto mask, analysis::build_edge_mask(selector, dataset));
  if (!mask) return MaskHandle{};
  return std::make_shared<const analysis::BitSet>(std::move(*mask));
}

}  // namespace

// Makes the same check that apply_property makes, for callers that have a property type but no
// dataset at hand.
core::Status check_predicate_operator(store::PropKind kind, PredicateOp op) { return check_operator(kind, op); }

// ANDs one predicate into `keep`, one byte per node: a byte that is already 0 stays 0, so the
// order of predicates does not affect the surviving set.
core::Status apply_predicate(store::Dataset const& dataset, Predicate const& predicate, std::span<std::uint8_t> keep) {
  switch (predicate.field.kind) {
    case Field::Kind::Prop: return apply_property(dataset, predicate, keep);
    case Field::Kind::Analysis: return apply_analysis(dataset, predicate, keep);
    case Field::Kind::InDegree:
    case Field::Kind::OutDegree:
      // On an undirected dataset the stored orientation is the file's column
      // order; its one degree is what a condition on either direction means.
      if (dataset.directed()) {
        std::vector<double> const degrees = degree_values(dataset, predicate.field.kind == Field::Kind::InDegree);
        return apply_numeric(degrees, predicate, keep);
      }
      [[fallthrough]];
    case Field::Kind::Degree: return apply_numeric(total_degree_values(dataset), predicate, keep);
  }
  return {};
}

core::Result<DisplayMasks> evaluate_filter_mask(store::Dataset const& dataset, std::span<Predicate const> predicates,
                                                EdgeView const& edges, MaskHandle baseline_given,
                                                std::uint64_t generation) {
  ORBEL_TRY(auto keep, keep_flags(dataset, predicates));
  DisplayMasks out;
  out.generation = generation;
  out.node_mask = std::make_shared<const analysis::BitSet>(analysis::BitSet{pack_flags(keep), keep.size()});
  // Counted from the packed mask, so the number shown agrees with the mask that is stored.
  out.shown = bitset_count(*out.node_mask);
  ORBEL_TRY(out.edge_selection, edge_mask(dataset, edges.window, edges.types));
  // A baseline supplied by the caller wins over the baseline window in `edges`, which is then not
  // evaluated. A baseline built here uses the same edge types as the current selection, so the two
  // differ only in their time window.
  if (baseline_given) {
    out.baseline = std::move(baseline_given);
  } else if (edges.baseline) {
    ORBEL_TRY(out.baseline, edge_mask(dataset, edges.baseline, edges.types));
  }
  return out;
}

core::Result<analysis::BitSet> evaluate_predicate_bitset(store::Dataset const& dataset,
                                                         std::span<Predicate const> predicates) {
  ORBEL_TRY(auto keep, keep_flags(dataset, predicates));
  return analysis::BitSet{pack_flags(keep), keep.size()};
}

// Counts, for each time bin, the edges active in it; an edge spanning several bins counts in each,
// so the bins may add up to more than the number of edges. Gives nothing without start times,
// without a recorded time range or with zero bins, which would otherwise divide by zero.
std::optional<EdgeActivityHistogram> edge_activity_histogram(store::Dataset const& dataset, std::uint32_t bins) {
  auto const start = dataset.t0();
  auto const& time = dataset.manifest().edge_semantics.time;
  if (!start || !time || !time->min_us || !time->max_us || bins == 0) return std::nullopt;
  std::int64_t const lo = *time->min_us, hi = *time->max_us;
  // A maximum below the minimum would give a width of zero or less.
  if (hi < lo) return std::nullopt;
  __extension__ using i128 = __int128;
  // The difference of two 64-bit times can exceed 64 bits, hence the wider type.
  i128 const quotient = (static_cast<i128>(hi) - lo) / bins;
  // The quotient plus one keeps the maximum inside the last bin: for the range 0 to 100 in 10
  // bins, 100 / 10 + 1 = 11, and 100 / 11 = 9 is the last index. A plain width of 10 would put it
  // at index 10. Near the 64-bit limit the width saturates instead of overflowing.
  std::int64_t const width = quotient >= std::numeric_limits<std::int64_t>::max() - 1
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : static_cast<std::int64_t>(quotient) + 1;
  auto const end = dataset.t1();
  std::span<const std::int64_t> const s = *start;
  auto bin_of = [&](std::int64_t t) -> std::size_t {
    i128 const b = (static_cast<i128>(t) - lo) / width;  // truncates toward zero
    // Times outside the recorded range land in the first or last bin, which also keeps the index
    // within the difference array.
    return static_cast<std::size_t>(std::clamp<i128>(b, 0, bins - 1));
  };

  // Fixed pieces merged by addition: the counts do not depend on scheduling.
  std::size_t const pieces = std::max<std::size_t>(1, s.size() / kEdgeGrain);
  std::vector<std::vector<std::int64_t>> diff(pieces);
  std::vector<std::uint64_t> nulls(pieces, 0);
  core::parallel_pieces(s.size(), pieces, [&](std::size_t p, std::size_t a, std::size_t b) {
    // A difference array: an edge active in bins 2 to 4 adds 1 at index 2 and subtracts 1 at index
    // 5, so its cost does not grow with its length. The extra slot takes the subtraction of edges
    // that end in the last bin.
    std::vector<std::int64_t> d(bins + 1, 0);
    for (std::size_t e = a; e < b; ++e) {
      std::int64_t const t0 = s[e];
      if (t0 == kNullTime) {
        ++nulls[p];
        continue;
      }
      // An end before the start, kNullTime included, is raised to the start, as is a missing end;
      // such an edge counts in its start bin alone. This also keeps the subtraction behind the
      // addition.
      std::int64_t const t1 = end && e < end->size() ? std::max(t0, (*end)[e]) : t0;
      ++d[bin_of(t0)];
      --d[bin_of(t1) + 1];
    }
    diff[p] = std::move(d);
  });
  EdgeActivityHistogram out;
  out.origin = lo;
  out.width = width;
  out.counts.resize(bins);
  std::int64_t running = 0;
  for (std::uint32_t b = 0; b < bins; ++b) {
    // The running sum over all pieces turns the differences back into the number of active edges.
    // It carries over from bin to bin, so the bins must be visited in ascending order.
    for (std::size_t p = 0; p < pieces; ++p) running += diff[p][b];
    out.counts[b] = running < 0 ? 0 : static_cast<std::uint64_t>(running);
  }
  for (auto n : nulls) out.null_starts += n;
  return out;
}

}  // namespace orbel::render
