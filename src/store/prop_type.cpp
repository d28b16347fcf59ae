#include "store/prop_type.hpp"

#include <array>

namespace orbel::store {

namespace {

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

std::optional<PropKind> prop_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i) {
    if (kKindTexts[i] == text) return static_cast<PropKind>(i);
  }
  return std::nullopt;
}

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
    case PropKind::Categorical: return {ArrowKind::UInt32};
    case PropKind::Timestamp: return {ArrowKind::Timestamp, timestamp_unit(type.unit), type.tz};
  }
  return {ArrowKind::LargeUtf8};
}

}  // namespace orbel::store
