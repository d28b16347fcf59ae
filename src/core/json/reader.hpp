#pragma once
// The text reader: a pull reader over JSON text held whole in memory or
// arriving as a stream of buffers, with the fixed syntax messages and the
// position of every failure.
//
// Codecs drive it value by value (read_u64, begin_object/next_key, ...); every
// call either consumes exactly one value (or one container step) or fails.
// After a failure the reader is spent. Positions (line from 1, column = bytes
// of that line up to and including the byte) point at:
//   - a syntax error: the byte where the reader stands; at end of input the
//     column counts the bytes of the line read so far (an empty text fails
//     at line 1 column 0);
//   - an invalid type or value: the last byte of the offending value (the
//     closing bracket of a container, which is skipped to find it);
//   - a duplicate field: the last byte of the repeated key;
//   - a missing field or a short array: the closing brace or bracket.
//
// Streaming: given a ChunkSource the reader asks for the next buffer whenever
// it reaches the end of the current one; a token that spans buffers is
// gathered into an internal scratch buffer, so results and messages do not
// depend on where the text was split. String views handed out stay valid
// until the next call on the reader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace orbel::json {

// Returns the next piece of input; an empty view means end of input. A view
// must stay valid until the source is called again.
using ChunkSource = std::function<std::string_view()>;

inline constexpr int kMaxDepth = 127;

class Reader {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  explicit Reader(std::string_view text);
  explicit Reader(ChunkSource source);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The kind of the next value (white space skipped, nothing consumed).
  Result<Kind> peek();

  // Scalars. `expected` is the expectation text of the invalid-type and
  // invalid-value messages ("u32", "f64", "a string", ...).
  Result<bool> read_bool(std::string_view expected = "a boolean");
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  Result<std::int64_t> read_signed(std::int64_t min, std::int64_t max, std::string_view expected);
  Result<double> read_f64(std::string_view expected = "f64");
  Result<float> read_f32(std::string_view expected = "f32");
  Result<std::string_view> read_string(std::string_view expected = "a string");
  // Consumes a null and returns true, or returns false leaving the value.
  Result<bool> read_null();

  // Containers. begin_* fails with the invalid-type message when the next
  // value is of another kind (the value is skipped first to find its end).
  Status begin_array(std::string_view expected = "a sequence");
  // True when an element follows (read it next); false once "]" is consumed.
  Result<bool> next_element();
  Status begin_object(std::string_view expected = "a map");
  // The next key (":" consumed, read its value next), or none once "}" is consumed.
  Result<std::optional<std::string_view>> next_key();
  // After the last element a fixed-length array or a record's array form
  // takes: "]" ends it; anything else is "trailing characters" ("trailing
  // comma" when a comma stands before the closing bracket).
  Status end_fixed_array();
  // Object or array for a record's two forms; invalid type otherwise.
  Result<Kind> begin_record(std::string_view expected);

  // Walks one value of any depth without building it and without recursion;
  // the depth limit does not apply.
  Status skip_value();
  // The next value as a value tree (sorted keys, a repeated key keeps the
  // later value) or in the buffered form (entries in input order).
  Result<Value> read_value();
  Result<Value> read_buffered();

  // After the top-level value: only white space may follow.
  Status finish();

  // Failures at the positions listed above.
  JsonError error_here(std::string_view message);     // byte where the reader stands
  JsonError error_at_last(std::string message);        // last byte consumed
  JsonError error_at_key(std::string message);         // last byte of the last key read
  // The expected-kind failure for the next value: skips it and reports it.
  JsonError invalid_type_next(std::string_view expected);

  // Bytes consumed so far.
  std::uint64_t offset() const;
  // The line (from 1) the next byte read is on; after peek, the line the
  // next value begins on.
  std::uint64_t line() const { return line_; }

  // Python's json module writes NaN, Infinity and -Infinity bare, which JSON
  // has no words for: with this set, read_value reads them as null (and
  // counts them) and skip_value passes them, rather than refuse the text.
  void read_non_finite_as_null(bool on) { non_finite_as_null_ = on; }
  std::uint64_t non_finite_read() const { return non_finite_read_; }
  // Integers that no 64-bit type holds (past 2^64, or below -2^63; Python
  // writes them so) are doubles by default, where neighbours become one
  // number: with this set, read_value gives their literal as a string
  // value, and counts them.
  void read_wide_integers_as_text(bool on) { wide_integers_as_text_ = on; }
  std::uint64_t wide_integers_read() const { return wide_integers_read_; }

 private:
  friend struct ChoiceAccess;  // the one-key object form of named choices

  struct Pos {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
  };
  struct Number {
    bool integer = false;    // a literal without fraction or exponent that fits 64 bits
    bool negative = false;
    std::uint64_t magnitude = 0;
    std::string_view text;   // the literal, for float conversion
    bool wide_integer = false;  // no fraction or exponent, but past the 64-bit ranges
    bool non_finite = false; // -Infinity, read under read_non_finite_as_null
  };

  bool fill();  // next non-empty chunk; false at end of input
  bool at_end() { return cur_ == end_ && !fill(); }
  Result<int> peek_byte_ws();  // next non-white-space byte, or -1 at end
  Status expect_literal(std::string_view rest);
  // At `N` or `I` under read_non_finite_as_null: consumes NaN or Infinity.
  bool at_non_finite_word(int c) const { return non_finite_as_null_ && (c == 'N' || c == 'I'); }
  Status take_non_finite_word();
  // `words`: -Infinity too, under read_non_finite_as_null.
  Result<Number> scan_number(bool words = false);
  Result<std::string_view> scan_string();  // after the opening quote
  Status skip_string();
  Status enter();
  Pos pos_here() const;
  JsonError error_at(Pos pos, std::string message) const;
  void close_container();
  Status expect_colon();
  Result<Found> read_found();  // consumes the next value and says what it was
  Result<Value> read_value_impl(bool buffered);
  Result<double> number_to_f64(const Number& n);

  ChunkSource source_;
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  const char* chunk_begin_ = nullptr;
  std::uint64_t chunk_offset_ = 0;  // absolute offset of chunk_begin_
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;    // absolute offset of the current line's first byte
  Pos last_;                         // last byte consumed
  Pos key_end_;                      // closing quote of the last key
  int depth_ = 0;
  std::string scratch_;
  std::string number_scratch_;
  bool streaming_ = false;
  bool non_finite_as_null_ = false;
  std::uint64_t non_finite_read_ = 0;
  bool wide_integers_as_text_ = false;
  std::uint64_t wide_integers_read_ = 0;
  std::vector<bool> skip_stack_;  // true: object, for skip_value
  // One entry per open container: whether it has received an element yet.
  std::vector<bool> first_;
};

}  // namespace orbel::json
