#pragma once
// One property cell handed to the property writer (and to the dataset builder
// that feeds it). The store never converts a cell between types: an F64 cell
// only fits float columns, an I64 cell only i64 and timestamp columns.

#include <cstdint>
#include <string>
#include <variant>

namespace orbel::store {

class PropValue {
 public:
  struct Null {
    bool operator==(Null const&) const = default;
  };
  struct Bool {
    bool value = false;
    bool operator==(Bool const&) const = default;
  };
  struct I64 {
    std::int64_t value = 0;
    bool operator==(I64 const&) const = default;
  };
  struct U64 {
    std::uint64_t value = 0;
    bool operator==(U64 const&) const = default;
  };
  struct F64 {
    double value = 0;
    bool operator==(F64 const&) const = default;
  };
  struct Str {
    std::string value;
    bool operator==(Str const&) const = default;
  };
  using Variant = std::variant<Null, Bool, I64, U64, F64, Str>;

  PropValue() = default;
  PropValue(Null v) : v_(v) {}
  PropValue(Bool v) : v_(v) {}
  PropValue(I64 v) : v_(v) {}
  PropValue(U64 v) : v_(v) {}
  PropValue(F64 v) : v_(v) {}
  PropValue(Str v) : v_(std::move(v)) {}

  Variant const& variant() const { return v_; }
  bool is_null() const { return std::holds_alternative<Null>(v_); }
  template <class T>
  T const* get_if() const {
    return std::get_if<T>(&v_);
  }

  // Debug text used in messages: Null, Bool(true), I64(-3), U64(7), F64(1.0),
  // F64(1e16), F64(1.5e-5), F64(NaN), Str("a \"b\"").
  std::string debug_text() const;

  bool operator==(PropValue const&) const = default;

 private:
  Variant v_;
};

// The float part of the debug text: shortest round-trip digits with at least
// one fractional digit ("1.0", "2.5"), in exponent form ("1e16", "1.5e-5")
// when the magnitude is at least 1e16 or above zero and below 1e-4; NaN, inf,
// -inf.
std::string float_debug_text(double value);

}  // namespace orbel::store
