/*
 * Converts the edge role enumerations to and from their texts, and reads and writes the summary of
 * edge roles as JSON. The text arrays are shared by the lookups, the readers and the writer, so an
 * accepted text and a written one cannot drift apart. Reading descends from the whole record
 * through an optional role to that role's own record, and errors pass straight back up. Writing
 * follows the same key order by hand, and the compact text is that same output without whitespace.
 */
#include "store/edge_semantics.hpp"

#include <array>

#include "core/json/codec.hpp"
#include "store/detail/record_json.hpp"

namespace orbel::store {

namespace {

// A text's position is its enumerator's numeric value: "distance" at 3 stands for
// WeightKind::Distance. Reordering an enum or its array alone would silently change what stored
// texts mean, and a text left out would leave an empty one at the end, since the sizes are fixed.
constexpr std::array<std::string_view, 5> kWeightKindTexts = {"count", "similarity", "strength", "distance", "cost"};
constexpr std::array<std::string_view, 3> kDistanceTexts = {"inverse", "neg-log-share", "identity"};
constexpr std::array<std::string_view, 5> kTimeSemanticsTexts = {"event", "valid-interval", "observed-first",
                                                                 "observed-interval", "unknown"};

// Relies on position and enumerator value being equal: "neg-log-share" is found at 1 and becomes
// NegLogShare. A text without an exact match gives none, so the caller decides how to report it.
template <class E, std::size_t N>
std::optional<E> find_text(std::array<std::string_view, N> const& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

// `kind` must be a declared enumerator, because its value indexes the array directly.
std::string_view weight_kind_text(WeightKind kind) { return kWeightKindTexts[static_cast<std::size_t>(kind)]; }
std::optional<WeightKind> weight_kind_from_text(std::string_view text) {
  return find_text<WeightKind>(kWeightKindTexts, text);
}
std::string_view distance_conversion_text(DistanceConversion conv) {
  return kDistanceTexts[static_cast<std::size_t>(conv)];
}
std::optional<DistanceConversion> distance_conversion_from_text(std::string_view text) {
  return find_text<DistanceConversion>(kDistanceTexts, text);
}
std::string_view time_semantics_text(TimeSemantics sem) {
  return kTimeSemanticsTexts[static_cast<std::size_t>(sem)];
}
std::optional<TimeSemantics> time_semantics_from_text(std::string_view text) {
  return find_text<TimeSemantics>(kTimeSemanticsTexts, text);
}

// Count, Similarity and Strength reach the default branch, and so would a kind added later unless
// it gets its own case.
DistanceConversion default_distance_conversion(WeightKind kind) {
  switch (kind) {
    case WeightKind::Distance:
    case WeightKind::Cost: return DistanceConversion::Identity;
    default: return DistanceConversion::Inverse;
  }
}

// ---- JSON -----------------------------------------------------------------------

namespace {

// The order of each key list fixes three things at once: the case numbers in the matching reader's
// switch, the bits of its required mask, and the positions of the array form. Moving a key means
// changing all of them together.
constexpr std::array<std::string_view, 4> kTypeKeys = {"field", "names", "counts", "nulls"};
constexpr std::array<std::string_view, 6> kWeightKeys = {"field", "kind", "distance", "nulls", "min", "max"};
constexpr std::array<std::string_view, 6> kTimeKeys = {"start", "end", "semantics", "nulls", "min_us", "max_us"};
constexpr std::array<std::string_view, 3> kRoleKeys = {"type", "weight", "time"};

// The index lies below N, so the cast yields a declared enumerator as long as array and enum
// agree. `out` is written only on success.
template <class E, std::size_t N>
json::Status read_enum(json::Reader& r, std::array<std::string_view, N> const& texts, E& out) {
  auto i = detail::read_enum_index(r, texts);
  if (!i) return std::unexpected(std::move(i).error());
  out = static_cast<E>(*i);
  return {};
}

json::Result<EdgeTypeInfo> read_type_info(json::Reader& r) {
  EdgeTypeInfo out;
  // All four bits are set and four positions are needed, so neither form may leave a member out.
  auto s = detail::read_record(r, {"EdgeTypeInfo", kTypeKeys, 0b1111, 4}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, out.field);
      case 1: return detail::read_into(rr, out.names);
      case 2: return detail::read_into(rr, out.counts);
      default: return detail::read_into(rr, out.nulls);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

json::Result<WeightInfo> read_weight_info(json::Reader& r) {
  WeightInfo out;
  // Bits 0 to 3 require field, kind, distance and nulls; min and max may be missing from an object
  // and then stay absent. The array form needs all six positions. The conversion is taken as
  // stored and not derived again from the kind, so a record may hold a pair that differs from the
  // default.
  auto s = detail::read_record(r, {"WeightInfo", kWeightKeys, 0b001111, 6}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, out.field);
      case 1: return read_enum(rr, kWeightKindTexts, out.kind);
      case 2: return read_enum(rr, kDistanceTexts, out.distance);
      case 3: return detail::read_into(rr, out.nulls);
      case 4: return detail::read_into(rr, out.min);
      default: return detail::read_into(rr, out.max);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

json::Result<TimeInfo> read_time_info(json::Reader& r) {
  TimeInfo out;
  // Bits 0, 2 and 3 require start, semantics and nulls. Bit 1 is clear because end is optional, as
  // are min_us and max_us in bits 4 and 5. The array form still needs six positions.
  auto s = detail::read_record(r, {"TimeInfo", kTimeKeys, 0b001101, 6}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return detail::read_into(rr, out.start);
      case 1: return detail::read_into(rr, out.end);
      case 2: return read_enum(rr, kTimeSemanticsTexts, out.semantics);
      case 3: return detail::read_into(rr, out.nulls);
      case 4: return detail::read_into(rr, out.min_us);
      default: return detail::read_into(rr, out.max_us);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

// An optional role: null or missing is absent.
template <class T, class F>
json::Status read_role(json::Reader& r, std::optional<T>& out, F&& read_one) {
  // Tried first because the role readers expect a record. When the value is not null, `read_one`
  // goes on to read that same value.
  auto null = r.read_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) {
    out.reset();
    return {};
  }
  auto v = read_one(r);
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

// The caller has already written the key, so an absent value must still produce something; null
// keeps the object well formed.
void write_optional_f64(json::Writer& w, std::optional<double> v) {
  if (v) {
    w.f64(*v);  // not finite: null
  } else {
    w.null();
  }
}

void write_optional_i64(json::Writer& w, std::optional<std::int64_t> v) {
  if (v) {
    w.i64(*v);
  } else {
    w.null();
  }
}

}  // namespace

json::Result<WeightKind> read_weight_kind(json::Reader& r) {
  // The initial value is only a placeholder: a failed read returns the error and never this
  // enumerator.
  WeightKind out{};
  if (auto s = read_enum(r, kWeightKindTexts, out); !s) return std::unexpected(std::move(s).error());
  return out;
}

json::Result<TimeSemantics> read_time_semantics(json::Reader& r) {
  TimeSemantics out{};
  if (auto s = read_enum(r, kTimeSemanticsTexts, out); !s) return std::unexpected(std::move(s).error());
  return out;
}

json::Result<EdgeSemantics> read_edge_semantics(json::Reader& r) {
  EdgeSemantics out;
  // No role is required and the shortest array has no positions, so {} and [] both read as a
  // record without roles. An array [null, w] sets only the weight, and time keeps its absent
  // default.
  auto s = detail::read_record(r, {"EdgeSemantics", kRoleKeys, 0, 0}, [&](json::Reader& rr, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return read_role(rr, out.type, read_type_info);
      case 1: return read_role(rr, out.weight, read_weight_info);
      default: return read_role(rr, out.time, read_time_info);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

// Key order is part of the result, because the compact form's bytes must be equal for equal
// records. A new member needs its key here and in the reader's key list, in the same place.
void write_edge_semantics(json::Writer& w, EdgeSemantics const& sem) {
  w.begin_object();
  if (sem.type) {
    w.key("type");
    w.begin_object();
    w.key("field");
    w.string(sem.type->field);
    w.key("names");
    json::Codec<std::vector<std::string>>::write(w, sem.type->names);
    w.key("counts");
    json::Codec<std::vector<std::uint64_t>>::write(w, sem.type->counts);
    w.key("nulls");
    w.u64(sem.type->nulls);
    w.end_object();
  }
  if (sem.weight) {
    auto const& x = *sem.weight;
    w.key("weight");
    w.begin_object();
    w.key("field");
    w.string(x.field);
    w.key("kind");
    w.string(weight_kind_text(x.kind));
    w.key("distance");
    w.string(distance_conversion_text(x.distance));
    w.key("nulls");
    w.u64(x.nulls);
    w.key("min");
    write_optional_f64(w, x.min);
    w.key("max");
    write_optional_f64(w, x.max);
    w.end_object();
  }
  if (sem.time) {
    auto const& x = *sem.time;
    w.key("time");
    w.begin_object();
    w.key("start");
    w.string(x.start);
    w.key("end");
    json::Codec<std::optional<std::string>>::write(w, x.end);
    w.key("semantics");
    w.string(time_semantics_text(x.semantics));
    w.key("nulls");
    w.u64(x.nulls);
    w.key("min_us");
    write_optional_i64(w, x.min_us);
    w.key("max_us");
    write_optional_i64(w, x.max_us);
    w.end_object();
  }
  w.end_object();
}

// Shares the writer above, so only the layout differs from the manifest's form. A record without
// roles gives "{}".
std::string edge_semantics_compact_json(EdgeSemantics const& sem) {
  json::Writer w(json::Layout::Compact);
  write_edge_semantics(w, sem);
  // Only a path that is not UTF-8 can fail a writer; this record holds none.
  auto text = w.finish();
  // An empty result therefore means the writer failed; it cannot be mistaken for a record, whose
  // shortest text is "{}".
  return text ? std::move(*text) : std::string();
}

}  // namespace orbel::store
