/*
 * Turns values into JSON text appended to one string. Free functions format numbers and strings,
 * and the Writer adds separators and layout around them. Each value or key passes through
 * before_value(), which uses the stack of open containers and the after-key flag to choose a
 * comma, a line break or nothing. Compact trees are the exception: they take that step once and
 * then write their own commas. Begin and end calls must pair up, and finish() comes last.
 */
#include "core/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "core/error.hpp"
#include "core/unicode_space.hpp"

namespace orbel::json {

namespace {

// Shortest round-trip digits of a finite non-zero value and its decimal
// exponent E (value = d1.d2...dn x 10^E), from the scientific text of
// std::to_chars, which gives the shortest form at the argument's own width.
struct Digits {
  // Only the first n characters are set, with no terminator. Shortest text of a double needs at
  // most 17 digits, so the array has room.
  char digits[32];
  int n = 0;
  int exponent = 0;
  bool negative = false;
};

// For example, -1.5e-07 gives digits "15", n 2, exponent -7 and negative true. The value must be
// finite, since the parsing expects an 'e' followed by a sign.
template <class F>
Digits shortest(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.n++] = *p;
  // Exponent "e+16" / "e-07".
  ++p;
  const bool neg_exp = *p == '-';
  ++p;
  int e = 0;
  for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
  d.exponent = neg_exp ? -e : e;
  return d;
}

// The exponent against the digit count places the point. Digits "15" with exponent 3 take two
// zeros and ".0", giving 1500.0; "125" with exponent 1 is split into 12.5; "15" with exponent -3
// gets two zeros after "0.", giving 0.0015.
void append_plain(std::string& out, const Digits& d) {
  const int n = d.n;
  const int e = d.exponent;
  if (d.negative) out += '-';
  if (e >= n - 1) {
    out.append(d.digits, n);
    out.append(static_cast<std::size_t>(e - n + 1), '0');
    out += ".0";
  } else if (e >= 0) {
    out.append(d.digits, e + 1);
    out += '.';
    out.append(d.digits + e + 1, n - e - 1);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(d.digits, n);
  }
}

void append_exponent(std::string& out, const Digits& d, bool plus_sign) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.n > 1) {
    out += '.';
    out.append(d.digits + 1, d.n - 1);
  }
  out += 'e';
  if (d.exponent < 0) out += '-';
  else if (plus_sign) out += '+';
  // The exponent is printed again from the integer, so the padding of to_chars disappears: "1e-07"
  // comes out as "1e-7".
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, d.exponent < 0 ? -d.exponent : d.exponent);
  out.append(buf, r.ptr);
}

// Both lo and hi are inclusive bounds on the decimal exponent, not on the digit count. With hi at
// 15, 1e15 prints as 1000000000000000.0 and 1e16 as 1e+16.
template <class F>
void append_float(std::string& out, F v, int lo, int hi, bool plus_sign) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    // Negative zero compares equal to zero, so only signbit can tell which text to write.
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const Digits d = shortest(v);
  if (d.exponent >= lo && d.exponent <= hi) append_plain(out, d);
  else append_exponent(out, d, plus_sign);
}

constexpr char kHex[] = "0123456789abcdef";

// Bytes that a string cannot hold as they are: the quote, the backslash and
// the control characters.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_f64(std::string& out, double v) { append_float(out, v, -5, 15, true); }
// Formatting at float width keeps 0.1f as "0.1"; widened to double first, it would print as
// 0.10000000149011612.
void append_f32(std::string& out, float v) { append_float(out, v, -6, 12, true); }

std::string f64_text(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}
std::string f32_text(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

std::string f64_describe_text(double v) {
  std::string s;
  // Handled before append_float, which would write "null" for these values.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  append_float(s, v, -5, 15, false);
  return s;
}

std::string f64_describe_protocol(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  std::string s;
  // Bypasses the exponent limits of append_float, so the text grows with the magnitude: 1e300 has
  // 301 digits before the point.
  append_plain(s, shortest(v));
  return s;
}

void append_string(std::string& out, std::string_view s) {
  // Texts can come from foreign or damaged files; a JSON document must stay
  // UTF-8, so invalid sequences are written as U+FFFD.
  if (!core::is_valid_utf8(s)) {
    const std::string repaired = core::lossy_utf8(s);
    // The recursion ends after one step only if lossy_utf8 returns valid UTF-8.
    append_string(out, repaired);
    return;
  }
  out += '"';
  const char* run = s.data();
  const char* end = s.data() + s.size();
  for (const char* p = run; p < end; ++p) {
    // The unsigned cast matters where char is signed: bytes of multi-byte sequences would
    // otherwise be negative and count as control characters.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!needs_escape(c)) continue;
    // Copies the pending stretch of plain bytes in one go; run then restarts just after the
    // escaped byte.
    out.append(run, p);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
    run = p + 1;
  }
  out.append(run, end);
  out += '"';
}

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

Writer::Writer(Layout layout) : layout_(layout) { out_.reserve(128); }

void Writer::before_value() {
  // The key already wrote this entry's separator, so its value follows the colon directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // The outermost value has no container around it and needs no separator.
  if (first_.empty()) return;
  const bool first = first_.back();
  first_.back() = false;
  if (layout_ == Layout::Compact) {
    if (!first) out_ += ',';
    return;
  }
  out_ += first ? "\n" : ",\n";
  // Indentation follows the number of open containers: an entry two levels deep starts after four
  // spaces.
  out_.append(2 * first_.size(), ' ');
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}

void Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  // A flag still true means nothing was written inside, so the braces stay together as "{}".
  // Popping before indenting lines the closing brace up with the line that opened the object.
  const bool empty = first_.back();
  first_.pop_back();
  if (layout_ == Layout::Pretty && !empty) {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}

void Writer::end_array() {
  const bool empty = first_.back();
  first_.pop_back();
  if (layout_ == Layout::Pretty && !empty) {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }
  out_ += ']';
}

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void Writer::u64(std::uint64_t v) {
  before_value();
  append_u64(out_, v);
}
void Writer::i64(std::int64_t v) {
  before_value();
  append_i64(out_, v);
}
void Writer::f64(double v) {
  before_value();
  append_f64(out_, v);
}
void Writer::f32(float v) {
  before_value();
  append_f32(out_, v);
}
void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}
void Writer::raw(std::string_view json_text) {
  // Only the separator is added. The text goes in unchecked and is not indented again.
  before_value();
  out_ += json_text;
}

void Writer::value(const Value& v) {
  // Compact trees need a single separator here, before the root. Pretty ones recurse through the
  // public calls, so that first_ follows the depth and the indentation comes out right.
  if (layout_ == Layout::Compact) {
    before_value();
    compact_value(v);
    return;
  }
  switch (v.kind()) {
    case Value::Kind::Null: null(); break;
    case Value::Kind::Bool: boolean(*v.as_bool()); break;
    case Value::Kind::Unsigned: u64(*v.as_unsigned()); break;
    case Value::Kind::Signed: i64(*v.as_signed()); break;
    case Value::Kind::Float: f64(*v.as_float()); break;
    case Value::Kind::String: string(*v.as_string()); break;
    case Value::Kind::Array:
      begin_array();
      for (const Value& e : *v.as_array()) value(e);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, e] : *v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

// A whole tree in compact layout writes its own separators, without the
// open-container bookkeeping per value: large answers are mostly trees.
void Writer::compact_value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out_ += "null"; break;
    case Value::Kind::Bool: out_ += *v.as_bool() ? "true" : "false"; break;
    case Value::Kind::Unsigned: append_u64(out_, *v.as_unsigned()); break;
    case Value::Kind::Signed: append_i64(out_, *v.as_signed()); break;
    case Value::Kind::Float: append_f64(out_, *v.as_float()); break;
    case Value::Kind::String: append_string(out_, *v.as_string()); break;
    case Value::Kind::Array: {
      out_ += '[';
      bool first = true;
      for (const Value& e : *v.as_array()) {
        if (!first) out_ += ',';
        first = false;
        compact_value(e);
      }
      out_ += ']';
      break;
    }
    case Value::Kind::Object: {
      out_ += '{';
      bool first = true;
      for (const auto& [k, e] : *v.as_object()) {
        if (!first) out_ += ',';
        first = false;
        append_string(out_, k);
        out_ += ':';
        compact_value(e);
      }
      out_ += '}';
      break;
    }
  }
}

void Writer::fail(std::string message) {
  // The first message wins. Later calls may still append text, which finish() throws away.
  if (failed_) return;
  failed_ = true;
  error_ = std::move(message);
}

Result<std::string> Writer::finish() {
  if (failed_) {
    out_.clear();
    return std::unexpected(JsonError{std::move(error_)});
  }
  // Moving hands the buffer over without a copy. Open containers are not closed here, so the
  // caller must have ended them.
  return std::move(out_);
}

}  // namespace orbel::json
