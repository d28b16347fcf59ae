#pragma once
// The two text writers (pretty and compact) over one growing byte buffer, and
// the number text they share.
//
// Pretty layout: two spaces per open container, "key": value, every entry and
// every array element on its own line, "{}" and "[]" for empty containers, no
// line feed after the outermost value. Compact layout: no white space outside
// strings.
//
// A writer never throws. The one field that can fail to be expressed (a path
// that is not UTF-8) sets a sticky error; finish() then returns it and no
// partial text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace orbel::json {

enum class Layout : std::uint8_t { Pretty, Compact };

// Float text of the writers: NaN and infinities "null", zero "0.0"/"-0.0",
// otherwise the shortest round-trip digits at the value's own width, plain for
// decimal exponents -5..15 (64-bit) or -6..12 (32-bit), else "1.5e+16".
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
std::string f64_text(double v);
std::string f32_text(float v);
// Float text of error descriptions: shortest 64-bit digits, plain for
// exponents -5..15, else exponent form without "+" ("1e21", "1.5e-7").
std::string f64_describe_text(double v);
// Float text of protocol error descriptions: shortest digits, never an
// exponent, ".0" when there is no fraction ("1000000000000000000000.0").
std::string f64_describe_protocol(double v);
// A JSON string literal with the writers' escapes.
void append_string(std::string& out, std::string_view s);
void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

class Writer {
 public:
  explicit Writer(Layout layout);

  Layout layout() const { return layout_; }

  void begin_object();
  // The key of the next entry; the entry's value follows with one value call.
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);  // 64-bit rules
  void f32(float v);   // 32-bit rules
  void string(std::string_view s);
  // A value tree; its floats print by the 64-bit rules.
  void value(const Value& v);
  // Text already laid out by another writer of the same layout, placed as one value.
  void raw(std::string_view json_text);

  // Marks the output as failed with a message (for example kPathNotUtf8).
  void fail(std::string message);
  bool failed() const { return failed_; }

  // The text, or the first failure; the writer is spent afterwards.
  Result<std::string> finish();
  // Direct access for codecs that append pre-escaped text.
  std::string& buffer() { return out_; }

 private:
  void before_value();
  void compact_value(const Value& v);

  Layout layout_;
  bool failed_ = false;
  bool after_key_ = false;
  std::string out_;
  std::string error_;
  // One flag per open container: true until it has received its first entry.
  std::vector<bool> first_;
};

}  // namespace orbel::json
