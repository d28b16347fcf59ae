#pragma once
// The in-memory JSON value: the value tree of the value builder and the
// buffered form into which a tagged record is read before its variant is known.
//
// Both are `Value`; they differ only in how objects are filled. A value tree
// keeps object keys unique and in ascending byte order (`Object::set` replaces
// a key already there); the buffered form keeps entries in input order,
// repeated keys included (`Object::append`), so that a record read from it
// still sees a duplicate field.
//
// Numbers are of three kinds: unsigned 64-bit, signed 64-bit (only negative
// values are held as signed) and 64-bit float (never NaN or infinite: the
// builder turns those into null).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orbel::json {

class Value;

class Object {
 public:
  using Member = std::pair<std::string, Value>;

  Object() = default;
  Object(const Object&);
  Object(Object&&) noexcept = default;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept = default;
  ~Object();

  // Sorted insert; an existing key's value is replaced. Keeps the value-tree order.
  Value& set(std::string key, Value value);
  // Input-order append, repeated keys kept (buffered form).
  void append(std::string key, Value value);
  // The value under key, or null when absent. Binary search when the object is
  // sorted (built by set only), linear scan otherwise; with repeated keys the
  // last one wins.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
  bool sorted_ = true;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::uint64_t u) : v_(u) {}
  Value(std::uint32_t u) : v_(std::uint64_t{u}) {}
  // Non-negative signed values become unsigned, so equal numbers compare equal.
  Value(std::int64_t i) {
    if (i >= 0) v_ = static_cast<std::uint64_t>(i); else v_ = i;
  }
  Value(std::int32_t i) : Value(std::int64_t{i}) {}
  // NaN and infinities become null.
  Value(double f);
  Value(float f) : Value(static_cast<double>(f)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(json::Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float; }

  // Checked access: null when the kind differs.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&v_); }
  const double* as_float() const { return std::get_if<double>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const json::Object* as_object() const { return std::get_if<json::Object>(&v_); }
  json::Object* as_object() { return std::get_if<json::Object>(&v_); }

  // Object member lookup; null when this is not an object or the key is absent.
  const Value* find(std::string_view key) const {
    auto* o = as_object();
    return o ? o->find(key) : nullptr;
  }

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, json::Object> v_;
};

}  // namespace orbel::json
