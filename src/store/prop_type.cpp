/*
 * Translates property types between their JSON record, their wording in messages and the Arrow
 * column types. The kinds are looked up in tables indexed by the enum value. Reading accepts an
 * object or an array and has to know the kind before it can judge the other members, so these are
 * buffered first and checked afterwards. Writing produces the object form only.
 */
#include "store/prop_type.hpp"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "core/json/codec.hpp"
#include "store/detail/record_json.hpp"

namespace orbel::store {

namespace {

// Both tables are indexed by the PropKind value, so their order must be that of the enum. These
// texts are the ones stored in JSON; the names below serve messages only.
constexpr std::array<std::string_view, kPropKindCount> kKindTexts = {
    "bool", "i64", "u64", "f32", "f64", "utf8", "categorical", "timestamp"};
constexpr std::array<std::string_view, kPropKindCount> kKindNames = {
    "Bool", "I64", "U64", "F32", "F64", "Utf8", "Categorical", "Timestamp"};

// A text as a quoted debug literal: "UTC", with quotes and backslashes escaped.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string_view prop_kind_text(PropKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

// The match is exact, case included: "i64" is found, "I64" is not.
std::optional<PropKind> prop_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i) {
    if (kKindTexts[i] == text) return static_cast<PropKind>(i);
  }
  return std::nullopt;
}

// Kinds other than Timestamp give their bare name. A timestamp in milliseconds with a zone gives
// Timestamp { unit: "ms", tz: Some("UTC") }, and one without a zone ends in tz: None }.
std::string prop_type_message_text(PropType const& type) {
  std::string out(kKindNames[static_cast<std::size_t>(type.kind)]);
  if (type.kind != PropKind::Timestamp) return out;
  out += " { unit: ";
  append_quoted(out, type.unit);
  out += ", tz: ";
  if (type.tz) {
    out += "Some(";
    append_quoted(out, *type.tz);
    out += ")";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

// Every text other than "s", "ms" and "us" counts as nanoseconds, so an unknown unit raises no
// error here.
TimeUnit timestamp_unit(std::string_view unit) {
  if (unit == "s") return TimeUnit::Second;
  if (unit == "ms") return TimeUnit::Millisecond;
  if (unit == "us") return TimeUnit::Microsecond;
  return TimeUnit::Nanosecond;
}

ArrowColumnType arrow_type_for(PropType const& type) {
  switch (type.kind) {
    case PropKind::Bool: return {ArrowKind::Boolean};
    case PropKind::I64: return {ArrowKind::Int64};
    case PropKind::U64: return {ArrowKind::UInt64};
    case PropKind::F32: return {ArrowKind::Float32};
    case PropKind::F64: return {ArrowKind::Float64};
    case PropKind::Utf8: return {ArrowKind::LargeUtf8};
    // The column type for categories is an unsigned integer, not text, so whoever reads such a
    // column gets numbers.
    case PropKind::Categorical: return {ArrowKind::UInt32};
    case PropKind::Timestamp: return {ArrowKind::Timestamp, timestamp_unit(type.unit), type.tz};
  }
  // Reached only by a value outside the enum, since the switch returns for each kind.
  return {ArrowKind::LargeUtf8};
}

// ---- JSON -----------------------------------------------------------------------

namespace {

constexpr std::string_view kTagExpected = "variant identifier";
constexpr std::string_view kTimestampArray = "struct variant PropType::Timestamp with 2 elements";

using json::JsonError;

struct Tag {
  PropKind kind;
  JsonError where;  // position of the tag text
};

// The tag value: a string naming one of the eight kinds.
json::Result<Tag> read_tag(json::Reader& r) {
  auto k = r.peek();
  if (!k) return std::unexpected(std::move(k).error());
  if (*k != json::Reader::Kind::String) return std::unexpected(r.invalid_type_next(kTagExpected));
  auto text = r.read_string(kTagExpected);
  if (!text) return std::unexpected(std::move(text).error());
  // Taken right after the tag text is read, while that is still the reader's last position;
  // reading on would lose the place.
  JsonError where = r.error_at_last({});
  auto kind = prop_kind_from_text(*text);
  if (!kind) {
    return std::unexpected(detail::error_at(where, json::msg::unknown_variant(*text, std::span(kKindTexts))));
  }
  return Tag{*kind, std::move(where)};
}

// Null is a valid answer, an empty optional; only a value that is neither null nor a string is an
// error. Callers keep the message and put it at the record's end.
json::Result<std::optional<std::string>> optional_text(json::Value const& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (auto* s = v.as_string()) return std::optional<std::string>{*s};
  return std::unexpected(json::value_invalid_type(v, "a string", json::kBufferedTextRoute));
}

}  // namespace

json::Result<PropType> read_prop_type(json::Reader& r) {
  auto form = r.begin_record("internally tagged enum PropType");
  if (!form) return std::unexpected(std::move(form).error());

  // The array form is positional, with the kind first: ["timestamp", "ms", null] is a timestamp in
  // milliseconds without a zone.
  if (*form == json::Reader::Kind::Array) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return std::unexpected(r.error_at_last(json::msg::missing_field("kind")));
    auto tag = read_tag(r);
    if (!tag) return std::unexpected(std::move(tag).error());
    std::vector<json::Value> rest;
    for (;;) {
      auto next = r.next_element();
      if (!next) return std::unexpected(std::move(next).error());
      if (!*next) break;
      auto v = r.read_buffered();
      if (!v) return std::unexpected(std::move(v).error());
      rest.push_back(std::move(*v));
    }
    JsonError const close = r.error_at_last({});
    // The array form is strict about extra elements: ["i64", 1] is refused, while the object form
    // ignores members that the kind does not use.
    if (tag->kind != PropKind::Timestamp) {
      if (!rest.empty()) {
        return std::unexpected(
            detail::error_at(close, json::msg::invalid_length(rest.size(), "fewer elements in array")));
      }
      return PropType::of(tag->kind);
    }
    // A timestamp needs exactly two elements after the kind, so the zone must be given here, if
    // only as null. The count is checked before rest[0] and rest[1] are touched.
    if (rest.size() < 2) return std::unexpected(detail::error_at(close, json::msg::invalid_length(rest.size(), kTimestampArray)));
    if (rest.size() > 2) {
      return std::unexpected(
          detail::error_at(close, json::msg::invalid_length(rest.size(), "fewer elements in array")));
    }
    auto const* unit = rest[0].as_string();
    if (!unit) {
      auto e = json::value_invalid_type(rest[0], "a string", json::kBufferedTextRoute);
      return std::unexpected(detail::error_at(close, std::move(e.message)));
    }
    auto tz = optional_text(rest[1]);
    if (!tz) return std::unexpected(detail::error_at(close, std::move(tz.error().message)));
    return PropType::timestamp(*unit, std::move(*tz));
  }

  std::optional<Tag> tag;
  // The kind may stand anywhere in the object, as in {"tz": "UTC", "unit": "ms", "kind":
  // "timestamp"}, so members met on the way are kept with their names until the end.
  std::vector<std::pair<std::string, json::Value>> rest;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    if (**key == "kind") {
      if (tag) return std::unexpected(r.error_at_key(json::msg::duplicate_field("kind")));
      auto t = read_tag(r);
      if (!t) return std::unexpected(std::move(t).error());
      tag = std::move(*t);
      continue;
    }
    std::string name(**key);
    auto v = r.read_buffered();
    if (!v) return std::unexpected(std::move(v).error());
    rest.emplace_back(std::move(name), std::move(*v));
  }
  JsonError const close = r.error_at_last({});
  if (!tag) return std::unexpected(detail::error_at(close, json::msg::missing_field("kind")));
  // For the other kinds the buffered members are dropped unread, so even a repeated or mistyped
  // "unit" is no error there.
  if (tag->kind != PropKind::Timestamp) return PropType::of(tag->kind);

  // The members set aside are read only now that the variant is known, so
  // their faults are reported at the record's closing brace.
  std::optional<std::string> unit;
  // The outer optional records that "tz" was seen, the inner one whether it held text. Without the
  // outer one, a null followed by a second "tz" would not be noticed as a repetition.
  std::optional<std::optional<std::string>> tz;
  for (auto const& [name, value] : rest) {
    if (name == "unit") {
      if (unit) return std::unexpected(detail::error_at(close, json::msg::duplicate_field("unit")));
      auto const* s = value.as_string();
      if (!s) {
        auto e = json::value_invalid_type(value, "a string", json::kBufferedTextRoute);
        return std::unexpected(detail::error_at(close, std::move(e.message)));
      }
      unit = *s;
    } else if (name == "tz") {
      if (tz) return std::unexpected(detail::error_at(close, json::msg::duplicate_field("tz")));
      auto t = optional_text(value);
      if (!t) return std::unexpected(detail::error_at(close, std::move(t.error().message)));
      tz = std::move(*t);
    }
  }
  // The unit is required, but a missing "tz" means the same as null: no zone.
  if (!unit) return std::unexpected(detail::error_at(close, json::msg::missing_field("unit")));
  return PropType::timestamp(std::move(*unit), tz ? std::move(*tz) : std::nullopt);
}

void write_prop_type(json::Writer& w, PropType const& type) {
  w.begin_object();
  w.key("kind");
  w.string(prop_kind_text(type.kind));
  // Only timestamps carry further members. The zone is written even when absent, as null, so a
  // written timestamp has both "unit" and "tz".
  if (type.kind == PropKind::Timestamp) {
    w.key("unit");
    w.string(type.unit);
    w.key("tz");
    if (type.tz) {
      w.string(*type.tz);
    } else {
      w.null();
    }
  }
  w.end_object();
}

}  // namespace orbel::store
