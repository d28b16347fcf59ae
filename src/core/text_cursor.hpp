#pragma once
// A left-to-right reader over the ASCII fields of date and time texts, shared
// by the import's timestamp reader and the view-command language's times.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orbel::core {

class TextCursor {
 public:
  explicit TextCursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ == s_.size(); }
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::optional<char> peek() const {
    if (i_ < s_.size()) return s_[i_];
    return std::nullopt;
  }
  bool peek_digit() const { return i_ < s_.size() && is_digit(s_[i_]); }
  // Between min and max digits (as many as there are, up to max).
  std::optional<std::int64_t> number(std::size_t min, std::size_t max) {
    std::size_t const b = i_;
    std::int64_t v = 0;
    while (i_ < s_.size() && i_ - b < max && is_digit(s_[i_])) v = v * 10 + (s_[i_++] - '0');
    if (i_ - b < min) return std::nullopt;
    return v;
  }
  // The digits of a fraction after its dot, in units of 10^-places: the
  // first `places` digits count, more are read and dropped; none is an error.
  std::optional<std::int64_t> fraction_digits(std::size_t places) {
    std::size_t const b = i_;
    std::int64_t v = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      if (i_ - b < places) v = v * 10 + (s_[i_] - '0');
      ++i_;
    }
    std::size_t const n = i_ - b;
    if (n == 0) return std::nullopt;
    for (std::size_t k = n; k < places; ++k) v *= 10;
    return v;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace orbel::core
