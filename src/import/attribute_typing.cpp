/*
 * Works out the type of an attribute column in two stages and builds node ID keys. First
 * observe_value narrows a detector's fit flags with each value, and merge_detectors joins
 * detectors filled apart. Then settle_value_type turns the flags into one type, and
 * convert_attribute_text reads each text as that type. The conversion relies on the same number
 * parsers and missing words as the observation, so a change to one side must be made on the other,
 * or a settled column may hold texts that fail to convert.
 */
#include "import/attribute_typing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/count_text.hpp"
#include "import/dialect.hpp"
#include "import/edge_lines.hpp"
#include "import/number_forms.hpp"
#include "import/numbers.hpp"
#include "import/text.hpp"

namespace orbel::import {

using store::PropKind;
using store::PropType;
using store::PropValue;

namespace {

// Narrower than declared_bool_value: only these spellings, untrimmed, make an undeclared column
// boolean, so `tRUE` or ` true` leaves it text.
bool is_bool_spelling(std::string_view v) {
  return v == "true" || v == "True" || v == "TRUE" || v == "false" || v == "False" || v == "FALSE";
}

// `lower` must already be in lower case, as only `v` is folded. Bytes outside A to Z are compared
// as they are.
bool equals_ascii_folded(std::string_view v, std::string_view lower) {
  if (v.size() != lower.size()) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The truth a declared boolean's trimmed text stands for, if any.
std::optional<bool> declared_bool_value(std::string_view t) {
  if (t == "1" || equals_ascii_folded(t, "true")) return true;
  if (t == "0" || equals_ascii_folded(t, "false")) return false;
  return std::nullopt;
}


// Most significant byte first, so that comparing keys byte by byte orders them as the numbers: 258
// ends in the bytes 01 02 and sorts after 255, which ends in 00 FF.
void append_u64_be(std::string& out, std::uint64_t u) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(u >> (8 * (7 - i)));
  out.append(b, 8);
}

}  // namespace

// The comparison is exact, case included; only the value is trimmed, not the words.
bool MissingWords::matches(std::string_view value) const {
  std::string_view const t = detail::trim_unicode(value);
  if (std::find(words.begin(), words.end(), t) == words.end()) return false;
  return !edge_list_float(t).has_value();
}

// A list that is given but empty still replaces the defaults, and then no value matches.
MissingWords missing_words_for(std::optional<std::vector<std::string>> const& user_words) {
  if (user_words) return MissingWords{*user_words, true};
  MissingWords out;
  for (auto w : missing_value_words()) out.words.emplace_back(w);
  return out;
}

// Needs the settled type, so it can be asked only once the whole column has been observed.
bool reads_missing_words(PropType const& type, MissingWords const& words) {
  return words.everywhere || (type.kind != PropKind::Utf8 && type.kind != PropKind::Categorical);
}

// The detector counts missing words before the type is known, so a column that settles as text may
// have a count and still get no note.
std::optional<std::string> missing_words_note(std::string_view entity, std::string_view name,
                                              ValueTypeDetector const& d, PropType const& type,
                                              MissingWords const& words) {
  if (d.missing == 0 || !reads_missing_words(type, words)) return std::nullopt;
  return fmt::format("{} attribute `{}`: {} (`{}`{}) read as missing", entity, name,
                     core::count_text(d.missing, "missing-value word", "missing-value words"), d.first_missing,
                     d.missing == 1 ? "" : " first");
}

void observe_value(ValueTypeDetector& d, ValueKind kind, std::string_view value, MissingWords const* words) {
  // An empty plain value is no evidence of any type, but an empty quoted one is a string and rules
  // out numbers and booleans.
  if (value.empty() && kind != ValueKind::Quoted) return;
  if (words && (kind == ValueKind::Plain || kind == ValueKind::Quoted) && words->matches(value)) {
    // The count is tested before it grows, so only the first match stores its spelling, trimmed.
    if (d.missing++ == 0) d.first_missing = std::string(detail::trim_unicode(value));
    return;
  }
  ++d.count;
  // The fit flags start true and only ever fall, so each test is skipped once its flag is down.
  switch (kind) {
    case ValueKind::Plain: {
      if (d.bool_fit) d.bool_fit = is_bool_spelling(value);
      std::string_view trimmed = detail::trim_unicode(value);
      if (d.declared_bool_fit) d.declared_bool_fit = declared_bool_value(trimmed).has_value();
      if (d.canonical_int_fit) d.canonical_int_fit = canonical_int(trimmed).has_value();
      if (d.canonical_u64_fit) d.canonical_u64_fit = canonical_u64(trimmed).has_value();
      // Optional sign and digits, leading zeros allowed.
      if (d.int_fit) d.int_fit = parse_i64_text(trimmed).has_value();
      if (d.u64_fit) d.u64_fit = parse_u64_text(trimmed).has_value();
      if (d.float_fit) d.float_fit = edge_list_float(value).has_value();
      if (d.integer_text_fit) d.integer_text_fit = is_integer_text(trimmed);
      if (d.integer_text_fit && !parse_i64_text(trimmed) && !parse_u64_text(trimmed)) d.past_64_bits = true;
      break;
    }
    case ValueKind::Quoted:
      // One quoted value is enough to keep an undeclared column text, even if it reads `12`.
      d.bool_fit = d.declared_bool_fit = d.canonical_int_fit = d.canonical_u64_fit = d.int_fit = d.u64_fit =
          d.float_fit = d.integer_text_fit = false;
      break;
    case ValueKind::Integer:
      // An integer literal may still be out of range.
      d.bool_fit = false;
      if (d.declared_bool_fit) d.declared_bool_fit = value == "0" || value == "1";
      if (d.int_fit) d.int_fit = parse_i64_text(value).has_value();
      if (d.u64_fit) d.u64_fit = parse_u64_text(value).has_value();
      // The syntax already says this is a number, so the range check alone decides here, without
      // the canonical form asked of plain text.
      if (d.canonical_u64_fit) d.canonical_u64_fit = parse_u64_text(value).has_value();
      // Must follow the int_fit step, whose result it takes over. The literal 9223372036854775808
      // clears both flags but leaves canonical_u64_fit, so the column can still settle as uint64.
      d.canonical_int_fit = d.canonical_int_fit && d.int_fit;
      if (d.integer_text_fit) d.integer_text_fit = is_integer_text(value);
      if (d.integer_text_fit && !parse_i64_text(value) && !parse_u64_text(value)) d.past_64_bits = true;
      break;
    case ValueKind::Real:
      // float_fit is left as it was, so 5 beside 2.5 settles as float64.
      d.bool_fit = d.declared_bool_fit = d.canonical_int_fit = d.canonical_u64_fit = d.int_fit = d.u64_fit =
          d.integer_text_fit = false;
      break;
    case ValueKind::Boolean:
      d.canonical_int_fit = d.canonical_u64_fit = d.int_fit = d.u64_fit = d.float_fit = d.integer_text_fit = false;
      break;
  }
  if (d.overflow) return;
  // Bounds the memory a column of mostly unique texts takes. Once overflow is set the set stays
  // empty, so its size means nothing without that flag.
  if (d.distinct.size() > kDetectorDistinctLimit) {
    d.overflow = true;
    d.distinct = {};
    return;
  }
  d.distinct.emplace(value);
}

// Flags that speak of every value are and-ed, those that speak of some value or-ed. A detector
// that saw nothing has all fits true and changes nothing.
void merge_detectors(ValueTypeDetector& into, ValueTypeDetector const& from) {
  into.count += from.count;
  into.bool_fit = into.bool_fit && from.bool_fit;
  into.declared_bool_fit = into.declared_bool_fit && from.declared_bool_fit;
  into.canonical_int_fit = into.canonical_int_fit && from.canonical_int_fit;
  into.canonical_u64_fit = into.canonical_u64_fit && from.canonical_u64_fit;
  into.int_fit = into.int_fit && from.int_fit;
  into.u64_fit = into.u64_fit && from.u64_fit;
  into.float_fit = into.float_fit && from.float_fit;
  into.integer_text_fit = into.integer_text_fit && from.integer_text_fit;
  into.past_64_bits = into.past_64_bits || from.past_64_bits;
  into.overflow = into.overflow || from.overflow;
  // Must come before the counts are added, since a zero count is what shows that `into` has no
  // first word yet.
  if (into.missing == 0) into.first_missing = from.first_missing;
  into.missing += from.missing;
  if (into.overflow) {
    into.distinct = {};
    return;
  }
  for (auto const& v : from.distinct) into.distinct.insert(v);
  if (into.distinct.size() > kDetectorDistinctLimit) {
    into.overflow = true;
    into.distinct = {};
  }
}

SettledType settle_value_type(ValueTypeDetector const& d, std::optional<PropType> const& declared) {
  // Strictly fewer than one distinct value in five: of 100 values, 19 distinct ones pass (95 <
  // 100) and 20 do not.
  const bool few_distinct = !d.overflow && 5 * static_cast<std::uint64_t>(d.distinct.size()) < d.count;
  if (!declared) {
    // Has to come first: with no values every fit flag is still true, and the column would settle
    // as boolean.
    if (d.count == 0) return {PropType::of(PropKind::Utf8), false};
    if (d.bool_fit) return {PropType::of(PropKind::Bool), false};
    // Asked before uint64 and float64, because small non-negative integers fit those too.
    if (d.canonical_int_fit) return {PropType::of(PropKind::I64), false};
    // Integers past the int64 range stay exact as uint64 rather than turn
    // into floats (a declared int64 widens the same way below).
    if (d.canonical_u64_fit) return {PropType::of(PropKind::U64), false};
    // Integers past both 64-bit ranges, or negative ones beside ones past
    // the int64 range, stay text: as floats two of them could become one
    // value.
    if (d.integer_text_fit && (d.past_64_bits || (!d.int_fit && !d.u64_fit)))
      return {PropType::of(PropKind::Utf8), false, true};
    if (d.float_fit) return {PropType::of(PropKind::F64), false};
    if (few_distinct) return {PropType::of(PropKind::Categorical), false};
    return {PropType::of(PropKind::Utf8), false};
  }
  switch (declared->kind) {
    case PropKind::Categorical:
    // Taken without looking at the evidence, so a timestamp that is no integer shows up only when
    // convert_attribute_text fails on it.
    case PropKind::Timestamp:
      return {*declared, false};
    // Texts that all look like booleans, canonical integers or floats stay plain text however
    // often they repeat; other repeated texts become categorical.
    case PropKind::Utf8: {
      const bool categorical =
          d.count > 0 && !d.bool_fit && !d.canonical_int_fit && !d.float_fit && few_distinct;
      return {PropType::of(categorical ? PropKind::Categorical : PropKind::Utf8), false};
    }
    case PropKind::Bool:
    case PropKind::I64:
    case PropKind::U64:
    case PropKind::F32:
    case PropKind::F64: {
      const PropKind k = declared->kind;
      // A declaration is held to the looser flags, so leading zeros are no contradiction. A column
      // without values fits whatever was declared.
      const bool fits = k == PropKind::Bool  ? d.declared_bool_fit
                        : k == PropKind::I64 ? d.int_fit
                        : k == PropKind::U64 ? d.u64_fit
                                             : d.float_fit;
      if (fits) return {*declared, false};
      // Integers outside the declared range widen to the other integer kind
      // when every value fits it, else to float64: a valid file is kept.
      if (k == PropKind::I64 || k == PropKind::U64) {
        // A declared int64 holding 9223372036854775808 and no negative value becomes uint64.
        if (k == PropKind::I64 && d.u64_fit) return {PropType::of(PropKind::U64), true};
        if (k == PropKind::U64 && d.int_fit) return {PropType::of(PropKind::I64), true};
        // Integers that neither type holds stay text, each value exact.
        if (d.integer_text_fit) return {PropType::of(PropKind::Utf8), true, true};
        // Reached only when some value is not an integer, such as 2.5 in a declared int64 column.
        if (d.float_fit) return {PropType::of(PropKind::F64), true};
      }
      return {PropType::of(PropKind::Utf8), true};
    }
  }
  return {PropType::of(PropKind::Utf8), false};
}

std::expected<PropValue, std::string> convert_attribute_text(std::string_view text, PropType const& type,
                                                            MissingWords const* words) {
  // Comes before the text branch so that the user's words become null in text columns too.
  if (words && reads_missing_words(type, *words) && words->matches(text)) return PropValue(PropValue::Null{});
  // An empty text stays an empty string here, where the other types make it null.
  if (type.kind == PropKind::Utf8 || type.kind == PropKind::Categorical) {
    return PropValue(PropValue::Str{std::string(text)});
  }
  std::string_view t = detail::trim_unicode(text);
  if (t.empty()) return PropValue(PropValue::Null{});
  switch (type.kind) {
    case PropKind::Bool:
      if (auto b = declared_bool_value(t)) return PropValue(PropValue::Bool{*b});
      return std::unexpected(fmt::format("`{}` is not a boolean", text));
    case PropKind::I64:
    // A timestamp is carried as a plain signed integer.
    case PropKind::Timestamp:
      if (auto v = parse_i64_text(t)) return PropValue(PropValue::I64{*v});
      return std::unexpected(fmt::format("`{}` is not an integer", text));
    case PropKind::U64:
      if (auto v = parse_u64_text(t)) return PropValue(PropValue::U64{*v});
      return std::unexpected(fmt::format("`{}` is not an unsigned integer", text));
    case PropKind::F32:
    // Both widths give a 64-bit value; nothing is narrowed to F32 here.
    case PropKind::F64:
      if (auto v = edge_list_float(t)) return PropValue(PropValue::F64{*v});
      return std::unexpected(fmt::format("`{}` is not a number", text));
    default:
      break;
  }
  return PropValue(PropValue::Str{std::string(text)});
}

// `key` is cleared first, so after an error it is empty rather than left from the previous ID. The
// text is not trimmed.
std::expected<void, std::string> node_id_key(std::string_view text, store::IdType id_type, std::string& key) {
  key.clear();
  if (text.empty()) return std::unexpected(std::string("empty node ID"));
  switch (id_type) {
    case store::IdType::Utf8:
      key.assign(text);
      return {};
    case store::IdType::I64: {
      auto v = canonical_int(text);
      if (!v) return std::unexpected(fmt::format("node ID `{}` is not an integer", text));
      // Flipping the sign bit puts negative IDs before the others in byte order: -1 becomes 7F FF
      // ... FF, 0 becomes 80 00 ... 00 and 1 becomes 80 00 ... 01.
      append_u64_be(key, static_cast<std::uint64_t>(*v) ^ (1ull << 63));
      return {};
    }
    case store::IdType::U64: {
      auto v = parse_u64_text(text);
      if (!v) return std::unexpected(fmt::format("node ID `{}` is not an unsigned integer", text));
      append_u64_be(key, *v);
      return {};
    }
  }
  return {};
}

}  // namespace orbel::import
