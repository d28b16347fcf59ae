// Result builders and the JSON forms of meta.json and tables.json.
//
// Most records go through the JSON core's record descriptions. Two pieces
// need their own codecs: the statistic numbers, which keep NaN and the
// infinities through JSON ("null", "inf", "-inf"), and the column object,
// whose kind tag and kind fields stand among the column's own keys.

#include "analysis/result.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "analysis/edge_selector_json.hpp"
#include "analysis/result_json.hpp"
#include "core/json/json.hpp"

namespace orbel::analysis {

std::string_view column_entity_text(ColumnEntity entity) {
  switch (entity) {
    case ColumnEntity::Node: return "node";
    case ColumnEntity::Edge: return "edge";
    case ColumnEntity::Other: return "other";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "other";
}

namespace {
// Indexed by the variant's index, so the order has to follow the alternatives of ColumnKind. The
// names also have to match the tags in the ColumnKind description below, or columns written with
// one spelling could not be read back with the other.
constexpr std::array<std::string_view, 4> kKindNames = {"numeric", "categorical", "partition", "mask"};
// Indexed like the kind names, by the position of the held vector type in ColumnValues; reordering
// either side alone would mislabel stored columns.
constexpr std::array<std::string_view, 6> kDtypeNames = {"u8", "u32", "u64", "i64", "f32", "f64"};
}  // namespace

std::string_view column_kind_text(ColumnKind const& kind) { return kKindNames[kind.index()]; }

std::string_view column_values_dtype(ColumnValues const& values) { return kDtypeNames[values.index()]; }

std::size_t column_values_len(ColumnValues const& values) {
  return std::visit([](auto const& v) { return v.size(); }, values);
}

std::string residual_text(double residual) {
  // Shortest round-trip digits; a whole value keeps one decimal zero.
  if (std::isnan(residual)) return "NaN";
  // NaN and the infinities leave before the decimal test below: "inf" has neither a point nor an
  // "e" and would otherwise end as "inf.0".
  if (std::isinf(residual)) return residual > 0 ? "inf" : "-inf";
  std::string r = json::f64_describe_text(residual);
  // A text of "3" becomes "3.0", while "0.25" and "1e-9" already show that they are floating-point
  // and stay as they are.
  if (r.find_first_of(".e") == std::string::npos) r += ".0";
  return r;
}

// Dispatches to one overload per status alternative, so a new alternative without its own overload
// fails to compile instead of printing something misleading.
std::string result_status_text(ResultStatus const& status) {
  struct Visitor {
    std::string operator()(result_status::Completed const&) const { return "Completed"; }
    std::string operator()(result_status::NotConverged const& s) const {
      return "NotConverged { residual: " + residual_text(s.residual) + ", iterations: " + std::to_string(s.iterations) +
             " }";
    }
    std::string operator()(result_status::Partial const& s) const {
      std::string quoted = "\"";
      for (char c : s.reason) {
        // Backslashes are escaped along with quotes, so that an escape added here can be told from
        // a backslash in the reason: a"b prints as "a\"b" and a\b as "a\\b".
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      quoted += '"';
      return "Partial { reason: " + quoted + " }";
    }
  };
  return std::visit(Visitor{}, status);
}

// ---- Builders ---------------------------------------------------------------

AnalysisResult new_analysis_result(std::string_view name, std::string_view algorithm, std::string_view direction) {
  AnalysisResult r;
  // The stored name and the analysis name start out equal but are separate fields, so changing one
  // leaves the other alone. Metadata not set here keeps its defaults.
  r.meta.name = std::string(name);
  r.meta.analysis = std::string(name);
  r.meta.algorithm = std::string(algorithm);
  r.meta.direction = std::string(direction);
  return r;
}

void add_result_column(AnalysisResult& result, std::string_view name, ColumnEntity entity, ColumnKind kind,
                       std::string_view description, ColumnValues values) {
  ColumnMeta c;
  c.name = std::string(name);
  c.entity = entity;
  c.kind = std::move(kind);
  // The dtype and length are derived from the values rather than passed in, so they cannot
  // disagree with the data. Both have to be read before the values are moved away at the end of
  // the function.
  c.dtype = std::string(column_values_dtype(values));
  c.len = column_values_len(values);
  c.description = std::string(description);
  result.meta.columns.push_back(std::move(c));
  // Metadata and values are parallel lists: entry i of one describes entry i of the other. Code
  // that adds, removes or reorders columns has to change both together.
  result.values.push_back(std::move(values));
}

void add_result_table(AnalysisResult& result, Table table) {
  // The name is copied before the table is moved, since reading it afterwards would give an
  // unspecified string. The name list and the table list stay in the same order.
  result.meta.tables.push_back(table.name);
  result.tables.push_back(std::move(table));
}

// By-value form of add_result_column for chained building. Pass the result with std::move to avoid
// copying the columns it already holds.
AnalysisResult with_result_column(AnalysisResult result, std::string_view name, ColumnEntity entity,
                                  ColumnKind kind, std::string_view description, ColumnValues values) {
  add_result_column(result, name, entity, std::move(kind), description, std::move(values));
  return result;
}

AnalysisResult with_result_table(AnalysisResult result, Table table) {
  add_result_table(result, std::move(table));
  return result;
}

AnalysisResult with_stat(AnalysisResult result, std::string_view name, double value) {
  return with_stat_record(std::move(result), name, Stat{value, std::nullopt});
}

AnalysisResult with_stat_record(AnalysisResult result, std::string_view name, Stat stat) {
  // A repeated name replaces the earlier statistic instead of failing or keeping both, so the last
  // call wins.
  result.meta.stats.insert_or_assign(std::string(name), std::move(stat));
  return result;
}

Table group_sizes_table(std::span<const std::uint64_t> sizes, std::string_view first_header) {
  constexpr std::size_t kRows = 1000;
  Table table{"sizes", {std::string(first_header), "size"}, {}};
  // Rows follow the order of the sizes given, without sorting, and stop at the cap: 2500 sizes
  // give rows for groups 0 to 999, while three sizes give three rows. An empty list leaves just
  // the headers.
  for (std::size_t g = 0; g < std::min(sizes.size(), kRows); ++g)
    table.rows.push_back({json::Value(static_cast<std::uint64_t>(g)), json::Value(sizes[g])});
  return table;
}

json::Value json_value_list_of_numbers(std::span<const double> values) {
  json::Value::Array a;
  a.reserve(values.size());
  for (double v : values) a.emplace_back(v);  // non-finite values become null
  return json::Value(std::move(a));
}

json::Value json_value_list_of_counts(std::span<const std::uint64_t> values) {
  json::Value::Array a;
  a.reserve(values.size());
  for (std::uint64_t v : values) a.emplace_back(v);
  return json::Value(std::move(a));
}

json::Value json_value_list_of_texts(std::span<const std::string> values) {
  json::Value::Array a;
  a.reserve(values.size());
  for (auto const& v : values) a.emplace_back(v);
  return json::Value(std::move(a));
}

json::Value json_value_list_of_records(std::vector<json::Value> records) { return json::Value(std::move(records)); }

void json_object_insert(json::Value& object, std::string_view key, json::Value value) {
  // A value that is not an object, such as the null of a summary not yet filled, is replaced by an
  // empty object first. Whatever else it held is discarded, so callers should not pass an array or
  // text they want to keep.
  if (!object.as_object()) object = json::Value(json::Object{});
  object.as_object()->set(std::string(key), std::move(value));
}

// Keeps the first note as a plain text under "note" and collects later ones in the array "notes".
// Adding A, B and C in turn gives note = A and notes = [B, C]; the first note is never moved into
// the array.
void add_summary_note(json::Value& summary, std::string text) {
  if (!summary.find("note")) return json_object_insert(summary, "note", json::Value(std::move(text)));
  json::Value::Array notes;
  if (auto const* held = summary.find("notes"))
    if (auto const* list = held->as_array()) notes = *list;
  notes.emplace_back(std::move(text));
  json_object_insert(summary, "notes", json::Value(std::move(notes)));
}

// Returns an empty text when the asked value was used unchanged, which callers can take as no
// note. Asking for 500 within 1 to 100 and running with 100 reads "`name=500` is outside 1–100:
// ran with 100". A NaN request compares unequal to everything and so does yield a note.
std::string bound_note(std::string_view name, double asked, double used, double lo, std::optional<double> hi) {
  if (asked == used) return {};
  if (hi) return fmt::format("`{}={}` is outside {}–{}: ran with {}", name, asked, lo, *hi, used);
  return fmt::format("`{}={}` is below {}: ran with {}", name, asked, lo, used);
}

// Maps a double to an integer whose signed order is a total order over all bit patterns. Positive
// values already sort correctly as integers; negative ones sort backwards by magnitude, so their
// lower 63 bits are flipped. Thus +0.0 gives 0 and -0.0 gives -1, just below it, while a NaN lands
// beyond the infinity of its own sign.
std::int64_t total_order_key(double v) {
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

void sort_scored_nodes_desc(std::vector<ScoredNode>& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](ScoredNode const& a, ScoredNode const& b) {
    // Comparing keys instead of doubles keeps this a valid ordering when scores contain NaN, for
    // which plain comparisons would break the sort's precondition. A positive NaN ranks first;
    // equal keys fall back to the lower node index, which makes the order reproducible.
    auto ka = total_order_key(a.score), kb = total_order_key(b.score);
    if (ka != kb) return ka > kb;
    return a.node < b.node;
  });
}

}  // namespace orbel::analysis

// ---- JSON descriptions -----------------------------------------------------------

namespace orbel::analysis::detail {

using json::Reader;
using json::Result;
using json::Value;
using json::ValueRoute;
using json::Writer;

inline constexpr std::string_view kExtendedNumberMessage =
    "expected a number, null, \"inf\" or \"-inf\" for a statistic";

// A statistic figure: NaN as null, the infinities as "inf" / "-inf".
struct ExtendedF64Codec {
  // Only the two infinities have a text form. Any other string reads as NaN and raises no error,
  // so a quoted "1.5" is not taken as a number.
  static Result<double> from_string(std::string_view s) {
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Peeks at the next token to choose a form without consuming it, then reads that form from the
  // stream.
  static Result<double> read(Reader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(std::move(kind).error());
    switch (*kind) {
      case Reader::Kind::Null: {
        // The null has to be consumed although its value is already known; otherwise the reader
        // would still stand on it when the caller asks for the next key.
        auto n = r.read_null();
        if (!n) return std::unexpected(std::move(n).error());
        return std::numeric_limits<double>::quiet_NaN();
      }
      case Reader::Kind::Number: return r.read_f64("f64");
      case Reader::Kind::String: {
        auto s = r.read_string();
        if (!s) return std::unexpected(std::move(s).error());
        return from_string(*s);
      }
      default: {
        // The unsuitable value, a boolean, array or object, is read past before the error is
        // built. If it is itself malformed, that error is returned instead of the message about
        // the expected type.
        if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s).error());
        return std::unexpected(r.error_at_last(std::string(kExtendedNumberMessage)));
      }
    }
  }
  // Same mapping for a value already parsed. Integers are held apart from floats there, so a
  // figure written as 3 needs its own branches; integers beyond 2^53 may be rounded in the
  // conversion.
  static Result<double> read(Value const& v, ValueRoute const&) {
    if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
    if (auto* u = v.as_unsigned()) return static_cast<double>(*u);
    if (auto* i = v.as_signed()) return static_cast<double>(*i);
    if (auto* f = v.as_float()) return *f;
    if (auto* s = v.as_string()) return from_string(*s);
    return std::unexpected(json::JsonError{std::string(kExtendedNumberMessage)});
  }
  // JSON has no literal for NaN or the infinities, hence the substitutes. This and build below
  // have to choose the same forms as the two readers, so that NaN goes out as null and comes back
  // as NaN.
  static void write(Writer& w, double v) {
    if (std::isnan(v)) w.null();
    else if (std::isinf(v)) w.string(v > 0 ? "inf" : "-inf");
    else w.f64(v);
  }
  static Value build(double v) {
    if (std::isnan(v)) return Value();
    if (std::isinf(v)) return Value(v > 0 ? "inf" : "-inf");
    return Value(v);
  }
};

}  // namespace orbel::analysis::detail

namespace orbel::json {

template <>
struct Describe<orbel::analysis::column_kind::Categorical> {
  using T = orbel::analysis::column_kind::Categorical;
  // This describes only the fields a categorical kind adds. They are not nested in the file: the
  // column codec gathers them from among the column's own keys.
  static constexpr auto record = json::record<T>("Categorical", json::field("names", &T::names));
};

template <>
struct Describe<orbel::analysis::column_kind::Partition> {
  using T = orbel::analysis::column_kind::Partition;
  static constexpr auto record =
      json::record<T>("Partition", json::field("groups", &T::groups), json::field("level", &T::level));
};

template <>
struct Describe<orbel::analysis::ColumnKind> {
  // The tags stand in the order of the variant's alternatives and repeat kKindNames, which the
  // column writer uses. A new kind has to be added in both lists at the same position.
  static constexpr auto tagged = json::tagged<orbel::analysis::ColumnKind>(
                                     "ColumnKind", "kind", {"numeric", "categorical", "partition", "mask"})
                                     .allow_index_tag();
};

template <>
struct Describe<orbel::analysis::NullSummary> {
  using T = orbel::analysis::NullSummary;
  using X = orbel::analysis::detail::ExtendedF64Codec;
  // The three figures use the extended codec because a ratio such as z can be infinite or NaN, and
  // that has to survive storage. The model and replica count use the ordinary codecs.
  static constexpr auto record = json::record<T>(
      "NullSummary", json::field("model", &T::model), json::field("replicas", &T::replicas),
      json::field_with<X>("mean", &T::mean), json::field_with<X>("sd", &T::sd), json::field_with<X>("z", &T::z));
};

template <>
struct Describe<orbel::analysis::Stat> {
  using T = orbel::analysis::Stat;
  template <class M>
  static constexpr bool absent(M const& m) {
    // Tells the record to leave out the "null" key when a statistic has no null summary, so a
    // plain figure is written with its value alone.
    return !m.has_value();
  }
  static constexpr auto record = json::record<T>(
      "Stat", json::field_with<orbel::analysis::detail::ExtendedF64Codec>("value", &T::value),
      json::field("null", &T::null).array_or_default().skip_when(&absent));
};

template <>
struct Describe<orbel::analysis::Table> {
  using T = orbel::analysis::Table;
  static constexpr auto record = json::record<T>("Table", json::field("name", &T::name),
                                                 json::field("columns", &T::columns), json::field("rows", &T::rows));
};

// The column object: its own five keys, with the kind's tag and fields among
// them ("name", "entity", "kind" and the kind's fields, "dtype", "len",
// "description" when written).
template <>
struct Codec<orbel::analysis::ColumnMeta> {
  using T = orbel::analysis::ColumnMeta;
  using Kind = orbel::analysis::ColumnKind;
  static constexpr std::string_view kExpected = "struct ColumnMeta";

  // Reads a column from the stream in one pass. Its own five keys go straight into the members,
  // and all others are set aside until the object ends, because the kind's fields may come before
  // the tag that says how to read them. With "groups" ahead of "kind": "partition", both wait and
  // are decoded together.
  static Result<T> read(Reader& r) {
    if (auto s = r.begin_object(kExpected); !s) return std::unexpected(std::move(s).error());
    T out;
    std::array<bool, 5> seen{};
    // The order matters twice: the position selects the case of the switch below, and the first
    // four keys are required. The optional description therefore has to stay last.
    constexpr std::array<std::string_view, 5> own = {"name", "entity", "dtype", "len", "description"};
    Object rest;
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::unexpected(std::move(key).error());
      if (!*key) break;
      std::string const k(**key);
      auto it = std::find(own.begin(), own.end(), k);
      if (it == own.end()) {
        auto v = r.read_buffered();
        if (!v) return std::unexpected(std::move(v).error());
        rest.append(k, std::move(*v));
        continue;
      }
      auto i = static_cast<std::size_t>(it - own.begin());
      // A second occurrence of an own key is refused before its value is read, so it cannot
      // silently overwrite the first.
      if (seen[i]) return std::unexpected(r.error_at_key(msg::duplicate_field(k)));
      seen[i] = true;
      Status st;
      switch (i) {
        case 0: st = read_into(r, out.name); break;
        case 1: st = read_into(r, out.entity); break;
        case 2: st = read_into(r, out.dtype); break;
        case 3: st = read_into(r, out.len); break;
        default: st = read_into(r, out.description); break;
      }
      if (!st) return std::unexpected(std::move(st).error());
    }
    // Stops short of the description, which stays empty when the key is absent. If several keys
    // are missing, the first in the order of the list is the one reported.
    for (std::size_t i = 0; i < 4; ++i)
      if (!seen[i]) return std::unexpected(r.error_at_last(msg::missing_field(own[i])));
    // The kind is decoded from everything set aside, so a missing or unknown tag shows up here,
    // after the column's own keys have been checked.
    auto kind = Codec<Kind>::read(Value(std::move(rest)), kBufferedTextRoute);
    // The buffered decoding works on a value rather than on the stream, so its message is wrapped
    // again by the reader.
    if (!kind) return std::unexpected(r.error_at_last(std::move(kind).error().message));
    out.kind = std::move(*kind);
    return out;
  }

  // Applies the same rules to a parsed value. It has its own copy of the key list, switch and
  // checks, so a new column key has to be added in both readers, and in write and build as well.
  static Result<T> read(Value const& v, ValueRoute const& route) {
    auto* o = v.as_object();
    if (!o) return std::unexpected(value_invalid_type(v, kExpected, route));
    T out;
    Object rest;
    std::array<bool, 5> seen{};
    constexpr std::array<std::string_view, 5> own = {"name", "entity", "dtype", "len", "description"};
    for (auto const& [k, x] : *o) {
      auto it = std::find(own.begin(), own.end(), k);
      if (it == own.end()) {
        rest.append(k, x);
        continue;
      }
      auto i = static_cast<std::size_t>(it - own.begin());
      if (seen[i]) return std::unexpected(JsonError{msg::duplicate_field(k)});
      seen[i] = true;
      Status st;
      switch (i) {
        case 0: st = from(x, route, out.name); break;
        case 1: st = from(x, route, out.entity); break;
        case 2: st = from(x, route, out.dtype); break;
        case 3: st = from(x, route, out.len); break;
        default: st = from(x, route, out.description); break;
      }
      if (!st) return std::unexpected(std::move(st).error());
    }
    for (std::size_t i = 0; i < 4; ++i)
      if (!seen[i]) return std::unexpected(JsonError{msg::missing_field(own[i])});
    // The kind's fields now sit in a temporary object, so the route is marked as buffered, while
    // the caller's style is passed on unchanged.
    auto kind = Codec<Kind>::read(Value(std::move(rest)), ValueRoute{ValueRoute::Source::Buffered, route.style});
    if (!kind) return std::unexpected(std::move(kind).error());
    out.kind = std::move(*kind);
    return out;
  }

  static void write(Writer& w, T const& c) {
    w.begin_object();
    w.key("name");
    w.string(c.name);
    w.key("entity");
    w.string(orbel::analysis::column_entity_text(c.entity));
    w.key("kind");
    w.string(orbel::analysis::column_kind_text(c.kind));
    // Numeric and mask columns have no fields beyond the tag and fall through both branches.
    if (auto* cat = std::get_if<orbel::analysis::column_kind::Categorical>(&c.kind)) {
      w.key("names");
      Codec<std::vector<std::string>>::write(w, cat->names);
    } else if (auto* p = std::get_if<orbel::analysis::column_kind::Partition>(&c.kind)) {
      w.key("groups");
      w.u64(p->groups);
      w.key("level");
      w.u64(p->level);
    }
    w.key("dtype");
    w.string(c.dtype);
    w.key("len");
    w.u64(c.len);
    w.key("description");
    w.string(c.description);
    w.end_object();
  }

  // Builds as a value what write sends to a stream, with the same keys in the same order; the two
  // have to be changed together.
  static Value build(T const& c) {
    Object o;
    o.set("name", Value(c.name));
    o.set("entity", Value(orbel::analysis::column_entity_text(c.entity)));
    o.set("kind", Value(orbel::analysis::column_kind_text(c.kind)));
    if (auto* cat = std::get_if<orbel::analysis::column_kind::Categorical>(&c.kind))
      o.set("names", Codec<std::vector<std::string>>::build(cat->names));
    else if (auto* p = std::get_if<orbel::analysis::column_kind::Partition>(&c.kind)) {
      o.set("groups", Value(p->groups));
      o.set("level", Value(p->level));
    }
    o.set("dtype", Value(c.dtype));
    o.set("len", Value(c.len));
    o.set("description", Value(c.description));
    return Value(std::move(o));
  }

 private:
  // Picks the codec from the member's type and assigns only after a successful read, so on failure
  // the member keeps its previous value. The function from does the same for parsed values.
  template <class M>
  static Status read_into(Reader& r, M& member) {
    auto v = Codec<M>::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    member = std::move(*v);
    return {};
  }
  template <class M>
  static Status from(Value const& x, ValueRoute const& route, M& member) {
    auto v = Codec<M>::read(x, route);
    if (!v) return std::unexpected(std::move(v).error());
    member = std::move(*v);
    return {};
  }
};

template <>
struct Describe<orbel::analysis::Meta> {
  using T = orbel::analysis::Meta;
  // Status, columns and the other nested types are handled by their own codecs or descriptions.
  // The trailing fields, from tables on, carry settings for an absent key; a new field needs the
  // same decision, since stored results may lack it.
  static constexpr auto record = json::record<T>(
      "Meta", json::field("name", &T::name), json::field("analysis", &T::analysis),
      json::field("algorithm", &T::algorithm), json::field("version", &T::version),
      json::field("orbel_version", &T::orbel_version), json::field("dataset_id", &T::dataset_id),
      json::field("scope", &T::scope), json::field("edges", &T::edges).or_default().array_or_default(),
      json::field("direction", &T::direction), json::field("parameters", &T::parameters),
      json::field("seed", &T::seed), json::field("wall_seconds", &T::wall_seconds),
      json::field("status", &T::status), json::field("columns", &T::columns),
      json::field("tables", &T::tables).or_default().array_or_default(),
      json::field("stats", &T::stats).or_default().array_or_default(),
      json::field("summary", &T::summary).or_default().array_or_default(),
      json::field("made_from", &T::made_from).skip_when_absent().array_or_default(),
      json::field("lineage", &T::lineage).skip_when_absent().array_or_default());
};

}  // namespace orbel::json

namespace orbel::analysis {

json::Value result_status_to_value(ResultStatus const& status) { return json::to_value(status); }

// Figures pass through the Stat description, so a NaN statistic appears as null and an infinite
// one as text.
json::Value result_stats_to_value(StatMap const& stats) { return json::to_value(stats); }

core::Result<std::string> serialize_meta(Meta const& meta) {
  auto text = json::write_pretty(meta);
  // JSON errors are turned into the core error type here by their display text; the parse
  // functions below return theirs unconverted.
  if (!text) return std::unexpected(core::CoreError::message(text.error().display()));
  return std::move(*text);
}

// Writes into the caller's writer without finishing it, so the list can stand alone, as in
// serialize_tables, or form part of a larger document.
void write_table_list_json(std::vector<Table> const& tables, json::Writer& writer) {
  json::write(writer, tables);
}

core::Result<std::string> serialize_tables(std::vector<Table> const& tables) {
  json::Writer w(json::Layout::Pretty);
  write_table_list_json(tables, w);
  // Finishing yields either the text or the writer's error, so this one check also covers failures
  // while the tables were written.
  auto text = w.finish();
  if (!text) return std::unexpected(core::CoreError::message(text.error().display()));
  return std::move(*text);
}

json::Result<Meta> parse_meta_json(std::string_view bytes) { return json::read<Meta>(bytes); }

// Gives other stream readers the same number forms as stored statistics, including null and the
// infinities; it consumes exactly one value on success.
json::Result<double> read_extended_f64(json::Reader& reader) { return detail::ExtendedF64Codec::read(reader); }

json::Result<std::optional<NullSummary>> read_optional_null_summary(json::Reader& reader) {
  return json::Codec<std::optional<NullSummary>>::read(reader);
}

json::Result<std::vector<Table>> parse_tables_json(std::string_view bytes) {
  return json::read<std::vector<Table>>(bytes);
}

}  // namespace orbel::analysis
