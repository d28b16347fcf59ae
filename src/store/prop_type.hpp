#pragma once
// The type of one property column of nodes or of edges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace orbel::store {

// Variant order matters: it is the order in which the kind texts are listed
// in messages.
enum class PropKind : std::uint8_t { Bool, I64, U64, F32, F64, Utf8, Categorical, Timestamp };

inline constexpr int kPropKindCount = 8;

// "bool", "i64", ..., "timestamp": the manifest's "kind" texts.
std::string_view prop_kind_text(PropKind kind);
// Exact, case-sensitive match of a "kind" text.
std::optional<PropKind> prop_kind_from_text(std::string_view text);

struct PropType {
  PropKind kind = PropKind::Utf8;
  // Timestamp only. Both texts are kept exactly as read; the manifest reader
  // validates neither of them.
  std::string unit;
  std::optional<std::string> tz;

  static PropType of(PropKind kind) { return PropType{kind, {}, std::nullopt}; }
  static PropType timestamp(std::string unit, std::optional<std::string> tz = std::nullopt) {
    return PropType{PropKind::Timestamp, std::move(unit), std::move(tz)};
  }

  bool is_timestamp() const { return kind == PropKind::Timestamp; }
  bool operator==(PropType const& other) const {
    if (kind != other.kind) return false;
    return kind != PropKind::Timestamp || (unit == other.unit && tz == other.tz);
  }
};

// The name under which a type appears in messages: "Bool", "I64", ...,
// `Timestamp { unit: "ms", tz: None }`, `Timestamp { unit: "ms", tz: Some("UTC") }`.
std::string prop_type_message_text(PropType const& type);

// Time unit of a timestamp column: "s", "ms" and "us" name theirs; every other
// unit text (ns, the empty text, anything unknown) means nanoseconds.
enum class TimeUnit : std::uint8_t { Second, Millisecond, Microsecond, Nanosecond };
TimeUnit timestamp_unit(std::string_view unit);

// The Arrow column type that holds a property of this type.
enum class ArrowKind : std::uint8_t { Boolean, Int64, UInt64, Float32, Float64, LargeUtf8, UInt32, Timestamp };
struct ArrowColumnType {
  ArrowKind kind = ArrowKind::Boolean;
  TimeUnit unit = TimeUnit::Nanosecond;  // Timestamp only
  std::optional<std::string> tz;          // Timestamp only, handed on unchanged
  bool operator==(ArrowColumnType const&) const = default;
};
// Categorical columns hold the category code as UInt32.
ArrowColumnType arrow_type_for(PropType const& type);

// ---- manifest JSON form ---------------------------------------------------------
// {"kind": "timestamp", "unit": "us", "tz": null}; the tag may stand anywhere
// among the members, and the positional form ["timestamp", "us", null] is
// accepted too.

json::Result<PropType> read_prop_type(json::Reader& reader);
void write_prop_type(json::Writer& writer, PropType const& type);

}  // namespace orbel::store
