/*
 * Reads the name part of choices and tagged records, from text or from an already parsed value,
 * for the codec templates to match against their alternatives. In text the work is split: the name
 * is read first, the codec then reads the value under it, and the closing step must follow for the
 * object form only. From a value, name and inner value come back together.
 */
#include "core/json/choice.hpp"

#include <fmt/format.h>

namespace orbel::json {

// The text forms of a named choice: "Name", or {"Name": value}.
struct ChoiceAccess {
  static Result<detail::ChoiceName> read_name(Reader& r) {
    auto c = r.peek_byte_ws();
    if (!c) return std::unexpected(std::move(c).error());
    if (*c == '"') {
      ++r.cur_;
      auto s = r.scan_string();
      if (!s) return std::unexpected(std::move(s).error());
      return detail::ChoiceName{std::string(*s), false};
    }
    if (*c == '{') {
      if (auto s = r.enter(); !s) return std::unexpected(std::move(s).error());
      ++r.cur_;
      auto d = r.peek_byte_ws();
      if (!d) return std::unexpected(std::move(d).error());
      if (*d == -1) return std::unexpected(r.error_here(syntax::kEofValue));
      if (*d != '"') {
        // A byte that can't begin a value is a syntax error, as in {} or {,}; one that can, as in
        // {5:1}, is reported as a wrong type for the name.
        if (!is_start(*d)) return std::unexpected(r.error_here(syntax::kExpectedValue));
        return std::unexpected(r.invalid_type_next("variant identifier"));
      }
      ++r.cur_;
      auto s = r.scan_string();
      if (!s) return std::unexpected(std::move(s).error());
      detail::ChoiceName name{std::string(*s), true};
      if (auto st = r.expect_colon(); !st) return std::unexpected(std::move(st).error());
      return name;
    }
    if (*c == -1) return std::unexpected(r.error_here(syntax::kEofValue));
    return std::unexpected(r.error_here(syntax::kExpectedValue));
  }

  // Accepts only the closing brace after the value, so a second key, as in {"A":null,"B":1}, fails
  // at the comma. Lowering the depth pairs with enter() in read_name.
  static Status close(Reader& r) {
    auto c = r.peek_byte_ws();
    if (!c) return std::unexpected(std::move(c).error());
    if (*c == '}') {
      r.last_ = r.pos_here();
      ++r.cur_;
      --r.depth_;
      return {};
    }
    if (*c == -1) return std::unexpected(r.error_here(syntax::kEofObject));
    return std::unexpected(r.error_here(syntax::kExpectedValue));
  }

  static bool is_start(int c) {
    return c == 'n' || c == 't' || c == 'f' || c == '"' || c == '[' || c == '{' || c == '-' || (c >= '0' && c <= '9');
  }
};

namespace detail {

JsonError unit_variant_needs_data() { return JsonError{"invalid type: unit variant, expected newtype variant"}; }

Result<ChoiceName> read_choice_name(Reader& r) { return ChoiceAccess::read_name(r); }
Status close_choice_object(Reader& r) { return ChoiceAccess::close(r); }

Status read_choice_unit(Reader& r) {
  auto n = r.read_null();
  if (!n) return std::unexpected(std::move(n).error());
  if (*n) return {};
  return std::unexpected(r.invalid_type_next("unit"));
}

// The result borrows its name and inner pointer from `v`, which must outlive it.
Result<ValueChoice> value_choice(const Value& v, const ValueRoute& route) {
  if (auto* s = v.as_string()) return ValueChoice{*s, nullptr};
  if (auto* o = v.as_object()) {
    if (o->size() != 1) return std::unexpected(JsonError{msg::invalid_value(Found::object(), "map with a single key", route.style)});
    const auto& m = o->members().front();
    return ValueChoice{m.first, &m.second};
  }
  return std::unexpected(value_invalid_type(v, "string or map", route));
}

Status value_choice_unit(const Value& inner, const ValueRoute& route) {
  if (inner.is_null()) return {};
  // So {"Linear":{}} passes on a buffered route, while any other source accepts null alone.
  if (route.source == ValueRoute::Source::Buffered) {
    if (auto* o = inner.as_object(); o && o->empty()) return {};
  }
  return std::unexpected(value_invalid_type(inner, "unit", route));
}

Result<std::size_t> tag_index(const Value& tag, std::span<const std::string_view> names, bool index_tag,
                              const ValueRoute& route) {
  if (auto* s = tag.as_string()) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *s) return i;
    return std::unexpected(JsonError{msg::unknown_variant(*s, names)});
  }
  // With three names, 2 selects the last and 3 is out of range. Without `index_tag` a number falls
  // through to the type error below.
  if (auto* u = tag.as_unsigned(); u && index_tag) {
    if (*u < names.size()) return static_cast<std::size_t>(*u);
    return std::unexpected(value_invalid_value(tag, fmt::format("variant index 0 <= i < {}", names.size()), route));
  }
  return std::unexpected(value_invalid_type(tag, "variant identifier", route));
}

}  // namespace detail

}  // namespace orbel::json
