/*
 * Turns a comparison with a typed bound into a test that rows can be checked against in their own
 * type. The text is tried as a signed integer, then as an unsigned one, and last as a double.
 * round_into brackets that number between the closest values of the column's type below and above
 * it, and row_test picks the side the operator needs. Nothing is kept between calls; unreadable
 * text gives an empty optional, and a comparison that no value can satisfy gives a None or a
 * Compare test.
 */
#include "render/numeric_bound.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace orbel::render {

namespace {

using Op = PredicateOp;
// Holds every signed and unsigned 64-bit value, so the two kinds can be compared without a
// negative number wrapping.
__extension__ using i128 = __int128;

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  auto const b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

template <class T>
bool parse_whole(std::string_view s, T& out) {
  auto const [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The reader stops at the first character it cannot use, so the end is checked too: "12abc"
  // would otherwise read as 12.
  return ec == std::errc{} && end == s.data() + s.size();
}

// An optional sign (a "+" the standard reader does not take), then digits.
template <class T>
std::optional<T> parse_integer(std::string_view s) {
  bool const minus = s.starts_with('-');
  if (s.starts_with('+')) s.remove_prefix(1);
  if (minus && !std::is_signed_v<T>) return std::nullopt;
  std::string_view const digits = minus ? s.substr(1) : s;
  // Also rejects a second sign after a plus: in "+-5" the text left is "-5", which the reader
  // would accept for a signed type.
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  T v{};
  if (!parse_whole(s, v)) return std::nullopt;
  return v;
}

// Decimal notation with optional sign, fraction and exponent; inf, infinity
// and nan in any letter case.
std::optional<double> parse_number(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A second sign must fail here, or "--5" would have its inner minus taken by the reader and come
  // out as 5.
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  double v = 0;
  // The words are matched here and the character filter below admits only decimal notation. A
  // value out of a double's range, such as 1e999, fails in the reader and gives no number rather
  // than infinity.
  if (lower == "nan") v = std::numeric_limits<double>::quiet_NaN();
  else if (lower == "inf" || lower == "infinity") v = std::numeric_limits<double>::infinity();
  else if (lower.find_first_not_of("0123456789.eE+-") != std::string::npos ||
           !parse_whole(std::string_view(lower), v))
    return std::nullopt;
  return negative ? -v : v;
}

// The largest value of T at or below the bound and the smallest at or above
// it; none where T has no such value. Equal when T holds the bound exactly.
template <class T>
struct Rounded {
  // For a 64-bit integer type and the bound 19.5, below is 19 and above is 20.
  std::optional<T> below;
  std::optional<T> above;
  bool nan = false;
};

template <class T>
Rounded<T> round_integer(i128 b) {
  constexpr i128 lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  Rounded<T> r;
  // A side is left empty when the type has no value there. For an unsigned type, -5 gives no below
  // and 0 as above; for a signed one, 2^63 gives the largest value as below and no above.
  if (b >= lo) r.below = static_cast<T>(std::min(b, hi));
  if (b <= hi) r.above = static_cast<T>(std::max(b, lo));
  return r;
}

template <class T>
Rounded<T> round_into(NumericBound const& bound) {
  if constexpr (std::is_same_v<T, double>) {
    return std::visit(
        []<class B>(B b) {
          Rounded<double> r;
          if constexpr (std::is_same_v<B, double>) {
            r.nan = std::isnan(b);
            if (!r.nan) r.below = r.above = b;
          } else {
            // The nearest double, and its neighbour on the bound's other side
            // when it is not the bound itself. Integers of 64 bits convert
            // within 2^64, which 128 bits hold.
            double const d = static_cast<double>(b);
            // Converting back shows which way the double was rounded. 2^53 + 1 becomes 2^53, which
            // is less than the bound, so below stays 2^53 and above moves up to 2^53 + 2.
            i128 const back = static_cast<i128>(d), exact = static_cast<i128>(b);
            r.below = r.above = d;
            if (back < exact) r.above = std::nextafter(d, std::numeric_limits<double>::infinity());
            if (back > exact) r.below = std::nextafter(d, -std::numeric_limits<double>::infinity());
          }
          return r;
        },
        bound);
  } else {
    return std::visit(
        []<class B>(B b) {
          if constexpr (std::is_same_v<B, double>) {
            if (std::isnan(b)) return Rounded<T>{std::nullopt, std::nullopt, true};
            // The type's limits as doubles: the lower one exactly, the upper
            // one as 2^63 or 2^64, just above the largest value.
            constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
            constexpr double past = static_cast<double>(std::numeric_limits<T>::max());
            Rounded<T> r;
            double const f = std::floor(b), c = std::ceil(b);
            // The casts run only on values inside the type's range, since converting a double
            // outside it is undefined. Positive infinity gives the largest value as below and no
            // above; negative infinity gives the smallest as above and no below.
            if (f >= lo) r.below = f >= past ? std::numeric_limits<T>::max() : static_cast<T>(f);
            if (c < past) r.above = c <= lo ? std::numeric_limits<T>::min() : static_cast<T>(c);
            return r;
          } else {
            return round_integer<T>(static_cast<i128>(b));
          }
        },
        bound);
  }
}

template <class T>
RowTest<T> row_test(Op op, NumericBound const& bound) {
  using Kind = typename RowTest<T>::Kind;
  Rounded<T> const r = round_into<T>(bound);
  auto const none = RowTest<T>{Kind::None, op, T{}};
  auto const any = RowTest<T>{Kind::Any, op, T{}};
  auto const compare = [&](Op o, T at) { return RowTest<T>{Kind::Compare, o, at}; };
  // A NaN bound leaves both sides empty and so is not exact: Eq then keeps no row and Ne keeps
  // every one.
  bool const exact = r.below && r.above && *r.below == *r.above;
  switch (op) {
    case Op::Eq: return exact ? compare(Op::Eq, *r.below) : none;
    case Op::Ne: return exact ? compare(Op::Ne, *r.below) : any;
    // Ge and Lt both use the value above: for integers, >= 19.5 becomes >= 20 and < 19.5 becomes <
    // 20. No value above means the bound lies past the type's largest, so Ge keeps nothing and Lt
    // everything, except that NaN fails both.
    case Op::Ge: return r.above ? compare(Op::Ge, *r.above) : none;
    case Op::Lt: return r.above ? compare(Op::Lt, *r.above) : r.nan ? none : any;
    // Le and Gt mirror this with the value below: <= 19.5 becomes <= 19 and > 19.5 becomes > 19.
    // An unsigned column against -5 has no value below, so Le keeps nothing and Gt everything.
    case Op::Le: return r.below ? compare(Op::Le, *r.below) : none;
    case Op::Gt: return r.below ? compare(Op::Gt, *r.below) : r.nan ? none : any;
    default: return none;
  }
}

}  // namespace

std::optional<NumericBound> parse_numeric_bound(std::string_view text) {
  std::string_view const t = trimmed(text);
  // The order keeps integers exact: signed first, then unsigned for 2^63 up to 2^64 - 1. Larger
  // integer texts fall through to the double and are rounded.
  if (auto v = parse_integer<std::int64_t>(t)) return NumericBound{*v};
  if (auto v = parse_integer<std::uint64_t>(t)) return NumericBound{*v};
  if (auto v = parse_number(t)) return NumericBound{*v};
  return std::nullopt;
}

RowTest<std::int64_t> int64_row_test(PredicateOp op, NumericBound const& bound) {
  return row_test<std::int64_t>(op, bound);
}
RowTest<std::uint64_t> uint64_row_test(PredicateOp op, NumericBound const& bound) {
  return row_test<std::uint64_t>(op, bound);
}
RowTest<double> double_row_test(PredicateOp op, NumericBound const& bound) { return row_test<double>(op, bound); }

}  // namespace orbel::render
