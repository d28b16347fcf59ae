/*
 * Reads JSON from a whole text or a stream of buffers and hands out typed values, strings,
 * container steps or whole value trees. Reads start in peek_byte_ws, which skips white space,
 * fetches buffers through fill and counts lines, then branch on the byte it returns without
 * consuming it. The cursor cur_ is shared by all readers, while last_ keeps the final byte of the
 * latest value so that type and range errors point at its end. An opened container must be walked
 * to its closing bracket with next_element, next_key or end_fixed_array, which keep depth_ and
 * first_ in step. Strings come back as views that later reads may overwrite, and finish comes last
 * to reject trailing content.
 */
#include "core/json/reader.hpp"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/unicode_space.hpp"

namespace orbel::json {

namespace {

// The magnitude of the smallest signed 64-bit integer, 9223372036854775808. It is one more than
// the largest positive value, so it has to be held unsigned.
constexpr std::uint64_t kI64MinMagnitude = std::uint64_t{1} << 63;

// Separates a value of the wrong type from a byte that cannot begin a value: typed readers answer
// the first with "invalid type" and the second with "expected value".
bool is_value_start(int c) {
  return c == 'n' || c == 't' || c == 'f' || c == '"' || c == '[' || c == '{' || c == '-' || (c >= '0' && c <= '9');
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one to four bytes, six payload bits in each continuation byte: U+20AC becomes 0xe2 0x82
// 0xac. The code point must not be a surrogate or exceed 0x10ffff; scan_string ensures this by
// joining surrogate pairs before it calls here.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Whether a decimal literal that std::from_chars found out of range is too
// large (rather than too small): its first significant digit stands at a
// non-negative power of ten.
bool literal_overflows(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long long int_digits = 0;  // significant digits before the point
  long long lead_zeros = 0;  // zeros after the point before the first significant digit
  bool seen_sig = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') seen_sig = true;
    // Leading zeros are not counted, so for 0.5 int_digits stays 0 and the fraction decides the
    // magnitude.
    if (seen_sig) ++int_digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (seen_sig) continue;
      if (text[i] == '0') ++lead_zeros;
      else seen_sig = true;
    }
  }
  long long exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Growth stops once the exponent reaches a billion, so a very long run of exponent digits
      // cannot overflow the counter.
      if (exp < 1'000'000'000) exp = exp * 10 + (text[i] - '0');
    }
    if (neg) exp = -exp;
  }
  // With no digit other than zero the number is zero whatever its exponent, so it cannot be too
  // large.
  if (!seen_sig) return false;
  // The power of ten at which the first significant digit stands: 123e-400 gives 3 - 1 - 400 =
  // -398, too small, and 0.001e400 gives -2 - 1 + 400 = 397, too large.
  const long long magnitude = int_digits > 0 ? int_digits - 1 + exp : -lead_zeros - 1 + exp;
  return magnitude >= 0;
}

}  // namespace

// The text is viewed, not copied, so it must outlive the reader and any view handed out of it.
// source_ stays empty, which makes fill report the end as soon as the text is used up.
Reader::Reader(std::string_view text)
    : cur_(text.data()), end_(text.data() + text.size()), chunk_begin_(text.data()) {}

// No buffer is fetched here; the first read finds the cursor at the end and calls fill.
Reader::Reader(ChunkSource source) : source_(std::move(source)), streaming_(true) {}

// Replaces the current buffer by the next one and returns false at the end of input. Whatever is
// left between cur_ and end_ is dropped, so callers use up the buffer first, and a caller holding
// a pointer into it must save those bytes beforehand.
bool Reader::fill() {
  if (!source_) return false;
  for (;;) {
    std::string_view chunk = source_();
    // The length of the outgoing buffer is added while the old pointers are still set, which keeps
    // offset() continuous from one buffer to the next.
    chunk_offset_ += static_cast<std::uint64_t>(end_ - chunk_begin_);
    if (chunk.empty()) {
      // An empty buffer means the end of the stream, so a source must not return one in between.
      // Dropping the source ensures that it is not called again after that.
      source_ = nullptr;
      chunk_begin_ = cur_ = end_ = nullptr;
      return false;
    }
    chunk_begin_ = cur_ = chunk.data();
    end_ = chunk.data() + chunk.size();
    return true;
  }
}

std::uint64_t Reader::offset() const { return chunk_offset_ + static_cast<std::uint64_t>(cur_ - chunk_begin_); }

// Columns start at 1 and count bytes, not characters, so a two-byte UTF-8 character moves the
// column by two.
Reader::Pos Reader::pos_here() const { return Pos{line_, offset() - line_start_ + 1}; }

JsonError Reader::error_at(Pos pos, std::string message) const { return JsonError{std::move(message), pos.line, pos.column}; }

JsonError Reader::error_here(std::string_view message) {
  // The position is of the byte under the cursor, which has not been consumed. For the input "[1"
  // the end is met at offset 2, so column 3 is lowered to 2.
  Pos p = pos_here();
  // At end of input the column counts the bytes of the line read so far:
  // none for the byte that is missing.
  if (at_end()) --p.column;
  return error_at(p, std::string(message));
}
// For errors found only after a value was consumed, when the cursor already stands behind it:
// reading 300 with a maximum of 255 reports column 3, the last digit.
JsonError Reader::error_at_last(std::string message) { return error_at(last_, std::move(message)); }
// key_end_ is the closing quote of the key read last. It survives the reading of a plain value,
// but a nested object's keys overwrite it.
JsonError Reader::error_at_key(std::string message) { return error_at(key_end_, std::move(message)); }

// Returns the next byte that is not white space, without consuming it, or -1 at the end of input.
// Callers may therefore peek repeatedly and see the same byte, and a caller that accepts it must
// advance cur_ itself.
Result<int> Reader::peek_byte_ws() {
  for (;;) {
    while (cur_ < end_) {
      const char c = *cur_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++cur_;
      } else if (c == '\n') {
        ++cur_;
        ++line_;
        // Taken after the newline is consumed, so the first byte of the new line gets column 1.
        // Counting lines here is enough because scan_string rejects a raw newline within a string.
        line_start_ = offset();
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    if (!fill()) return -1;
  }
}

// Classifies by the first byte alone and consumes nothing but white space, so a Bool answer for
// "tru" still fails when the value is read.
Result<Reader::Kind> Reader::peek() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  switch (*c) {
    case -1: return std::unexpected(error_here(syntax::kEofValue));
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) return Kind::Number;
      if (at_non_finite_word(*c)) return Kind::Null;  // read as null
      return std::unexpected(error_here(syntax::kExpectedValue));
  }
}

// Matches the rest of a word whose first letter the caller has consumed and recorded in last_. The
// input "nul" fails as an end of input, and "nulx" fails at the x.
Status Reader::expect_literal(std::string_view rest) {
  for (char want : rest) {
    if (at_end()) return std::unexpected(error_here(syntax::kEofValue));
    if (*cur_ != want) return std::unexpected(error_here(syntax::kExpectedIdent));
    last_ = pos_here();
    ++cur_;
  }
  return {};
}

// Reads a number literal, validating its grammar. Integers that do not fit
// 64 bits are floats, as are literals with a fraction or an exponent.
Status Reader::take_non_finite_word() {
  // The cursor must stand on N or I. That first letter chooses which of the two words has to
  // follow, and a misspelt one fails in expect_literal.
  last_ = pos_here();
  const bool nan = *cur_ == 'N';
  ++cur_;
  return expect_literal(nan ? "aN" : "nfinity");
}

// Checks the grammar and gathers the integer magnitude in the same pass, leaving the conversion of
// floats to number_to_f64. The cursor must stand on a minus sign, a digit or, after a minus sign,
// the word handled below.
Result<Reader::Number> Reader::scan_number(bool words) {
  Number n;
  const char* start = cur_;
  if (streaming_) number_scratch_.clear();
  auto take = [&] {
    last_ = pos_here();
    // A literal may be split between two buffers, so a stream copies its bytes, while a whole text
    // can be viewed in place.
    if (streaming_) number_scratch_ += *cur_;
    ++cur_;
  };
  auto peekc = [&]() -> int { return at_end() ? -1 : static_cast<unsigned char>(*cur_); };

  if (*cur_ == '-') {
    n.negative = true;
    take();
  }
  int c = peekc();
  // Accepts -Infinity when the caller passes words and the reader allows it; -NaN still ends as an
  // invalid number. The result carries no magnitude or text, so callers that pass words must test
  // non_finite before they convert.
  if (c == 'I' && words && non_finite_as_null_) {
    if (auto s = take_non_finite_word(); !s) return std::unexpected(std::move(s).error());
    n.non_finite = true;
    return n;
  }
  if (c < '0' || c > '9') return std::unexpected(error_here(syntax::kInvalidNumber));
  bool overflow = false;
  std::uint64_t m = 0;
  if (c == '0') {
    take();
    c = peekc();
    // A leading zero must stand alone: 01 fails at its second digit, while 0, 0.5 and 0e1 go on.
    if (c >= '0' && c <= '9') return std::unexpected(error_here(syntax::kInvalidNumber));
  } else {
    while (c >= '0' && c <= '9') {
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so m cannot wrap. With m at 1844674407370955161 a next digit of
      // 5 still fits and gives 18446744073709551615, while 6 sets overflow. Scanning goes on after
      // that to consume the entire literal.
      if (m > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else m = m * 10 + d;
      take();
      c = peekc();
    }
  }
  bool is_float = overflow;
  bool fraction_or_exponent = false;
  if (c == '.') {
    is_float = fraction_or_exponent = true;
    take();
    c = peekc();
    // At least one digit must follow the point. Input that stops here is reported as an end of
    // input, any other byte as an invalid number.
    if (c == -1) return std::unexpected(error_here(syntax::kEofValue));
    if (c < '0' || c > '9') return std::unexpected(error_here(syntax::kInvalidNumber));
    while (c >= '0' && c <= '9') {
      take();
      c = peekc();
    }
  }
  if (c == 'e' || c == 'E') {
    is_float = fraction_or_exponent = true;
    take();
    c = peekc();
    if (c == '+' || c == '-') {
      take();
      c = peekc();
    }
    if (c == -1) return std::unexpected(error_here(syntax::kEofValue));
    if (c < '0' || c > '9') return std::unexpected(error_here(syntax::kInvalidNumber));
    while (c >= '0' && c <= '9') {
      take();
      c = peekc();
    }
  }
  // -9223372036854775808 stays an integer, and -9223372036854775809 becomes a float. Without this
  // the negation done by callers would yield a wrong value.
  if (!is_float && n.negative && m > kI64MinMagnitude) is_float = true;
  n.integer = !is_float;
  // Marks a literal written as an integer that fits neither 64-bit form, so that read_value_impl
  // can keep its digits instead of rounding them.
  n.wide_integer = is_float && !fraction_or_exponent;
  // Meaningful only when integer is set: after an overflow or a fraction, m does not hold the
  // number's value.
  n.magnitude = m;
  // For a stream the view points into number_scratch_, which the next number overwrites.
  n.text = streaming_ ? std::string_view(number_scratch_) : std::string_view(start, static_cast<std::size_t>(cur_ - start));
  return n;
}

Result<double> Reader::number_to_f64(const Number& n) {
  if (n.integer) {
    // Converts the unsigned magnitude first and applies the sign afterwards, which also gives -0.0
    // for the literal -0. Magnitudes above 2^53 may be rounded.
    const double v = static_cast<double>(n.magnitude);
    return n.negative ? -v : v;
  }
  double v = 0;
  auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars leaves v unchanged when out of range and does not say in which direction, so the
    // literal itself is examined: 1e400 fails, while -1e-400 becomes -0.0.
    if (literal_overflows(n.text)) return std::unexpected(error_at_last(std::string(syntax::kNumberOutOfRange)));
    return n.negative ? -0.0 : 0.0;
  }
  if (res.ec != std::errc{} || !std::isfinite(v))
    return std::unexpected(error_at_last(std::string(syntax::kNumberOutOfRange)));
  return v;
}

// After the opening quote. Plain runs are handed out in place when the whole
// string lies in one buffer without escapes; otherwise they are gathered.
Result<std::string_view> Reader::scan_string() {
  // run marks the start of bytes not yet copied, and gathered says that scratch_ holds the earlier
  // part of the string. The returned view may point into scratch_, so it must be used or copied
  // before another string is scanned.
  scratch_.clear();
  bool gathered = false;
  const char* run = cur_;
  auto refill = [&]() -> bool {
    // The open run has to be saved before fill, which replaces the buffer that run points into.
    scratch_.append(run, cur_);
    gathered = true;
    if (!fill()) return false;
    run = cur_;
    return true;
  };
  for (;;) {
    if (cur_ == end_ && !refill()) return std::unexpected(error_here(syntax::kEofString));
    const unsigned char c = static_cast<unsigned char>(*cur_);
    if (c == '"') {
      std::string_view out;
      if (gathered) {
        scratch_.append(run, cur_);
        out = scratch_;
      } else {
        out = std::string_view(run, static_cast<std::size_t>(cur_ - run));
      }
      // Errors about the finished string point at its closing quote, and next_key copies this
      // position for errors about the key.
      last_ = pos_here();
      ++cur_;
      return out;
    }
    if (c == '\\') {
      // Saves the plain bytes before the backslash. From here until run is set again, the escape
      // code writes straight into scratch_.
      scratch_.append(run, cur_);
      gathered = true;
      ++cur_;
      if (at_end()) return std::unexpected(error_here(syntax::kEofString));
      const char e = *cur_;
      switch (e) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        // Nothing is appended yet; the four hex digits are read below, once the letter u has been
        // consumed.
        case 'u': break;
        default: return std::unexpected(error_here(syntax::kInvalidEscape));
      }
      last_ = pos_here();
      ++cur_;
      if (e == 'u') {
        // Reads exactly four hex digits, upper or lower case, testing for the end of input before
        // each one. Afterwards last_ is the final digit, where the surrogate errors below are
        // reported.
        auto hex4 = [&]() -> Result<std::uint32_t> {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (at_end()) return std::unexpected(error_here(syntax::kEofString));
            const int d = hex_digit(static_cast<unsigned char>(*cur_));
            if (d < 0) return std::unexpected(error_here(syntax::kInvalidEscape));
            v = v * 16 + static_cast<std::uint32_t>(d);
            last_ = pos_here();
            ++cur_;
          }
          return v;
        };
        auto n1 = hex4();
        if (!n1) return std::unexpected(std::move(n1).error());
        std::uint32_t cp = *n1;
        // A trailing surrogate without a leading one before it gets the same message as a leading
        // one left alone.
        if (cp >= 0xdc00 && cp <= 0xdfff) {
          return std::unexpected(error_at_last(std::string(syntax::kLoneLeadingSurrogate)));
        }
        if (cp >= 0xd800 && cp <= 0xdbff) {
          // A leading surrogate must be followed by an escaped trailing one;
          // anything else leaves it alone, which is what the message says.
          if (at_end()) return std::unexpected(error_here(syntax::kEofString));
          if (*cur_ != '\\') return std::unexpected(error_here(syntax::kLoneLeadingSurrogate));
          last_ = pos_here();
          ++cur_;
          if (at_end()) return std::unexpected(error_here(syntax::kEofString));
          if (*cur_ != 'u') return std::unexpected(error_here(syntax::kLoneLeadingSurrogate));
          last_ = pos_here();
          ++cur_;
          auto n2 = hex4();
          if (!n2) return std::unexpected(std::move(n2).error());
          if (*n2 < 0xdc00 || *n2 > 0xdfff)
            return std::unexpected(error_at_last(std::string(syntax::kLoneLeadingSurrogate)));
          cp = 0x10000 + ((cp - 0xd800) << 10) + (*n2 - 0xdc00);
        }
        append_utf8(scratch_, cp);
      }
      // The next plain run starts behind the escape, so that none of its raw bytes are copied.
      run = cur_;
      continue;
    }
    // Raw control characters, newline and tab among them, must be written as escapes. The byte
    // 0x7f is above this limit and passes as plain text.
    if (c < 0x20) return std::unexpected(error_here(syntax::kControlCharacter));
    if (c < 0x80) {
      ++cur_;
      continue;
    }
    // A multi-byte UTF-8 sequence: lead byte, then 1 to 3 continuation bytes.
    const core::Utf8Lead lead = core::utf8_lead(c);
    const int n = lead.continuations;
    if (n == 0) return std::unexpected(error_here(syntax::kInvalidUnicode));
    // These bounds hold for the first continuation byte only, and the loop widens them to 0x80 to
    // 0xbf afterwards. UTF-8 narrows that first byte after some leads: 0xe0 needs at least 0xa0,
    // which keeps overlong forms out.
    unsigned char lo = lead.lo, hi = lead.hi;
    ++cur_;
    for (int i = 0; i < n; ++i) {
      // A character may be split between two buffers; refill keeps its first bytes in scratch_
      // along with the rest of the run.
      if (cur_ == end_ && !refill()) return std::unexpected(error_here(syntax::kEofString));
      const unsigned char cc = static_cast<unsigned char>(*cur_);
      if (cc < lo || cc > hi) return std::unexpected(error_here(syntax::kInvalidUnicode));
      lo = 0x80;
      hi = 0xbf;
      ++cur_;
    }
  }
}

// Runs the full scan, so a skipped string is held to the same rules as one that is read. It also
// overwrites scratch_, and with it a key view that next_key may have returned.
Status Reader::skip_string() {
  auto s = scan_string();
  if (!s) return std::unexpected(std::move(s).error());
  return {};
}

// Called before the opening bracket is consumed, so the recursion error points at that bracket.
// After a success the caller must push an entry onto first_, because close_container takes back
// both.
Status Reader::enter() {
  if (depth_ >= kMaxDepth) return std::unexpected(error_here(syntax::kRecursionLimit));
  ++depth_;
  return {};
}

// The cursor must stand on the closing bracket. Recording it in last_ makes an error about the
// whole container point at its end.
void Reader::close_container() {
  last_ = pos_here();
  ++cur_;
  --depth_;
  first_.pop_back();
}

Status Reader::expect_colon() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == ':') {
    ++cur_;
    return {};
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofObject));
  return std::unexpected(error_here(syntax::kExpectedColon));
}

// Consumes the next value of any kind and says what it was; containers are
// skipped, ending at their closing bracket.
Result<Found> Reader::read_found() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  switch (*c) {
    case -1: return std::unexpected(error_here(syntax::kEofValue));
    case 'n':
      last_ = pos_here();
      ++cur_;
      if (auto s = expect_literal("ull"); !s) return std::unexpected(std::move(s).error());
      return Found::null();
    case 't':
      last_ = pos_here();
      ++cur_;
      if (auto s = expect_literal("rue"); !s) return std::unexpected(std::move(s).error());
      return Found::of_bool(true);
    case 'f':
      last_ = pos_here();
      ++cur_;
      if (auto s = expect_literal("alse"); !s) return std::unexpected(std::move(s).error());
      return Found::of_bool(false);
    case '"': {
      ++cur_;
      auto s = scan_string();
      if (!s) return std::unexpected(std::move(s).error());
      // The view is not copied here. invalid_type_next turns it into message text before anything
      // else is read.
      return Found::of_string(*s);
    }
    case '[':
    case '{': {
      const bool obj = *c == '{';
      // The bracket has only been peeked at, so skip_value sees it again and checks the container
      // as a whole.
      if (auto s = skip_value(); !s) return std::unexpected(std::move(s).error());
      return obj ? Found::object() : Found::array();
    }
    default: {
      if (at_non_finite_word(*c)) {
        if (auto s = take_non_finite_word(); !s) return std::unexpected(std::move(s).error());
        ++non_finite_read_;
        return Found::null();
      }
      if (!(*c == '-' || (*c >= '0' && *c <= '9'))) return std::unexpected(error_here(syntax::kExpectedValue));
      auto n = scan_number(true);
      if (!n) return std::unexpected(std::move(n).error());
      if (n->non_finite) {
        ++non_finite_read_;
        return Found::null();
      }
      if (n->integer) {
        // The literal -0 counts as the unsigned integer 0, as it does in the value tree.
        if (!n->negative || n->magnitude == 0) return Found::of_unsigned(n->magnitude);
        // Subtracting in unsigned arithmetic wraps and the cast yields the negative number: 3
        // becomes 2^64 - 3 and then -3. It also works for 2^63, whose negation would overflow in a
        // signed type.
        return Found::of_signed(static_cast<std::int64_t>(0 - n->magnitude));
      }
      auto f = number_to_f64(*n);
      if (!f) return std::unexpected(std::move(f).error());
      return Found::of_float(*f);
    }
  }
}

// Consumes the unwanted value first, so a syntax error within it is reported in place of the type
// error. If a bool is expected and {"a":1} is found, the error stands at column 7, the closing
// brace.
JsonError Reader::invalid_type_next(std::string_view expected) {
  auto f = read_found();
  if (!f) return std::move(f).error();
  return error_at_last(msg::invalid_type(*f, expected, Style::Text));
}

Result<bool> Reader::read_bool(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == 't' || *c == 'f') {
    last_ = pos_here();
    ++cur_;
    if (auto s = expect_literal(*c == 't' ? "rue" : "alse"); !s) return std::unexpected(std::move(s).error());
    return *c == 't';
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
  return std::unexpected(invalid_type_next(expected));
}

// Returns true after consuming null. For any other byte it returns false with the value left
// unread, so the caller can go on with the reader for the actual type.
Result<bool> Reader::read_null() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == 'n') {
    last_ = pos_here();
    ++cur_;
    if (auto s = expect_literal("ull"); !s) return std::unexpected(std::move(s).error());
    return true;
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  return false;
}

Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (!(*c == '-' || (*c >= '0' && *c <= '9'))) {
    if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
    if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
    return std::unexpected(invalid_type_next(expected));
  }
  auto n = scan_number();
  if (!n) return std::unexpected(std::move(n).error());
  if (n->integer) {
    // -0 is accepted as 0. Other negative integers and those above max are an invalid value,
    // whereas 1.0 or an integer too wide for 64 bits is an invalid type, described as a float.
    if (!n->negative || n->magnitude == 0) {
      if (n->magnitude <= max) return n->magnitude;
      return std::unexpected(error_at_last(msg::invalid_value(Found::of_unsigned(n->magnitude), expected, Style::Text)));
    }
    return std::unexpected(error_at_last(
        msg::invalid_value(Found::of_signed(static_cast<std::int64_t>(0 - n->magnitude)), expected, Style::Text)));
  }
  auto f = number_to_f64(*n);
  if (!f) return std::unexpected(std::move(f).error());
  return std::unexpected(error_at_last(msg::invalid_type(Found::of_float(*f), expected, Style::Text)));
}

Result<std::int64_t> Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (!(*c == '-' || (*c >= '0' && *c <= '9'))) {
    if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
    if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
    return std::unexpected(invalid_type_next(expected));
  }
  auto n = scan_number();
  if (!n) return std::unexpected(std::move(n).error());
  if (n->integer) {
    if (!n->negative || n->magnitude == 0) {
      // The cast needs max to be non-negative; a negative one would turn into a huge unsigned
      // limit.
      if (n->magnitude <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(n->magnitude);
      return std::unexpected(error_at_last(msg::invalid_value(Found::of_unsigned(n->magnitude), expected, Style::Text)));
    }
    const auto v = static_cast<std::int64_t>(0 - n->magnitude);
    // Only negative numbers get here, so min is the one bound left to test: with a min of -128,
    // -129 is an invalid value.
    if (v >= min) return v;
    return std::unexpected(error_at_last(msg::invalid_value(Found::of_signed(v), expected, Style::Text)));
  }
  auto f = number_to_f64(*n);
  if (!f) return std::unexpected(std::move(f).error());
  return std::unexpected(error_at_last(msg::invalid_type(Found::of_float(*f), expected, Style::Text)));
}

Result<double> Reader::read_f64(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (!(*c == '-' || (*c >= '0' && *c <= '9'))) {
    if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
    if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
    return std::unexpected(invalid_type_next(expected));
  }
  auto n = scan_number();
  if (!n) return std::unexpected(std::move(n).error());
  if (n->integer && n->negative && n->magnitude == 0) return -0.0;
  return number_to_f64(*n);
}

// The nearest 32-bit value of the literal, rounded once (not through the
// nearest 64-bit value); literals beyond the 64-bit range still fail.
Result<float> Reader::read_f32(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (!(*c == '-' || (*c >= '0' && *c <= '9'))) {
    if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
    if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
    return std::unexpected(invalid_type_next(expected));
  }
  auto n = scan_number();
  if (!n) return std::unexpected(std::move(n).error());
  if (n->integer) {
    const float v = static_cast<float>(n->magnitude);
    return n->negative ? -v : v;
  }
  // Run for its range check alone, and the 64-bit result is discarded: 1e400 fails here, while
  // 1e39 goes on and becomes infinity below.
  if (auto f = number_to_f64(*n); !f) return std::unexpected(std::move(f).error());
  float v = 0;
  auto res = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    const float inf = std::numeric_limits<float>::infinity();
    if (literal_overflows(n->text)) return n->negative ? -inf : inf;
    // Literals too small for 32 bits, such as 1e-60, become a zero that keeps the sign.
    return n->negative ? -0.0f : 0.0f;
  }
  return v;
}

Result<std::string_view> Reader::read_string(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == '"') {
    ++cur_;
    return scan_string();
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
  return std::unexpected(invalid_type_next(expected));
}

Status Reader::begin_array(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == '[') {
    // Checked before the cursor moves or first_ grows, so a refused array leaves the reader's
    // state as it was.
    if (auto s = enter(); !s) return s;
    ++cur_;
    first_.push_back(true);
    return {};
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
  return std::unexpected(invalid_type_next(expected));
}

// True leaves the cursor at the next element, which the caller must read or skip completely before
// calling again. False means that the closing bracket has been consumed; a further call would then
// act on the enclosing container.
Result<bool> Reader::next_element() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == -1) return std::unexpected(error_here(syntax::kEofList));
  if (*c == ']') {
    close_container();
    return false;
  }
  // The first element has no comma before it. For [,1] this returns true, and the element's reader
  // then fails at the comma with "expected value".
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  if (*c != ',') return std::unexpected(error_here(syntax::kExpectedListCommaOrEnd));
  ++cur_;
  auto d = peek_byte_ws();
  if (!d) return std::unexpected(std::move(d).error());
  if (*d == ']') return std::unexpected(error_here(syntax::kTrailingComma));
  if (*d == -1) return std::unexpected(error_here(syntax::kEofValue));
  return true;
}

// Closes an array after the caller has read as many elements as it wants. For [1,2,3] read as a
// pair, the comma is consumed and the error points at the 3.
Status Reader::end_fixed_array() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == ']') {
    close_container();
    return {};
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofList));
  if (*c == ',') {
    ++cur_;
    auto d = peek_byte_ws();
    if (!d) return std::unexpected(std::move(d).error());
    if (*d == ']') return std::unexpected(error_here(syntax::kTrailingComma));
  }
  return std::unexpected(error_here(syntax::kTrailingCharacters));
}

Status Reader::begin_object(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == '{') {
    if (auto s = enter(); !s) return s;
    ++cur_;
    first_.push_back(true);
    return {};
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
  return std::unexpected(invalid_type_next(expected));
}

// Returns the key with its colon already consumed, so the caller must read or skip one value next.
// An empty optional means that the closing brace has been consumed.
Result<std::optional<std::string_view>> Reader::next_key() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == -1) return std::unexpected(error_here(syntax::kEofObject));
  if (*c == '}') {
    close_container();
    return std::optional<std::string_view>{};
  }
  if (first_.back()) {
    first_.back() = false;
  } else {
    if (*c != ',') return std::unexpected(error_here(syntax::kExpectedObjectCommaOrEnd));
    ++cur_;
    // c is replaced by the byte after the comma, so the quote test below serves the first key and
    // later ones alike.
    c = peek_byte_ws();
    if (!c) return std::unexpected(std::move(c).error());
    if (*c == '}') return std::unexpected(error_here(syntax::kTrailingComma));
    if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  }
  if (*c != '"') return std::unexpected(error_here(syntax::kKeyMustBeString));
  ++cur_;
  auto key = scan_string();
  if (!key) return std::unexpected(std::move(key).error());
  // Saved now because reading the value moves last_ on.
  key_end_ = last_;
  // Looking for the colon may move to the next buffer; a key still pointing
  // into the current one is kept in the scratch buffer instead.
  if (streaming_ && key->data() != scratch_.data()) {
    scratch_.assign(key->data(), key->size());
    key = std::string_view(scratch_);
  }
  if (auto s = expect_colon(); !s) return std::unexpected(std::move(s).error());
  return std::optional<std::string_view>{*key};
}

// Opens a record written either as an object or as an array. The returned kind tells the caller
// whether to continue with next_key or with the element methods.
Result<Reader::Kind> Reader::begin_record(std::string_view expected) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c == '{' || *c == '[') {
    if (auto s = enter(); !s) return std::unexpected(std::move(s).error());
    ++cur_;
    first_.push_back(true);
    return *c == '{' ? Kind::Object : Kind::Array;
  }
  if (*c == -1) return std::unexpected(error_here(syntax::kEofValue));
  if (!is_value_start(*c)) return std::unexpected(error_here(syntax::kExpectedValue));
  return std::unexpected(invalid_type_next(expected));
}

// Iterative walk with an explicit stack of container kinds, so that no depth
// of nesting can exhaust the call stack.
Status Reader::skip_value() {
  // A skip that ended in an error may have left entries behind. In this stack true stands for an
  // object and false for an array.
  skip_stack_.clear();
  for (;;) {
    // A value is expected here.
    auto c = peek_byte_ws();
    if (!c) return std::unexpected(std::move(c).error());
    switch (*c) {
      case -1: return std::unexpected(error_here(syntax::kEofValue));
      case '{': {
        ++cur_;
        auto d = peek_byte_ws();
        if (!d) return std::unexpected(std::move(d).error());
        // An empty object is complete at once and is not pushed; the break leads to the code that
        // handles the end of a value.
        if (*d == '}') {
          last_ = pos_here();
          ++cur_;
          break;
        }
        if (*d == -1) return std::unexpected(error_here(syntax::kEofObject));
        if (*d != '"') return std::unexpected(error_here(syntax::kKeyMustBeString));
        ++cur_;
        if (auto s = skip_string(); !s) return s;
        if (auto s = expect_colon(); !s) return s;
        // Pushed after the first key and colon, so the next turn of the outer loop starts at that
        // key's value.
        skip_stack_.push_back(true);
        continue;
      }
      case '[': {
        ++cur_;
        auto d = peek_byte_ws();
        if (!d) return std::unexpected(std::move(d).error());
        if (*d == ']') {
          last_ = pos_here();
          ++cur_;
          break;
        }
        if (*d == -1) return std::unexpected(error_here(syntax::kEofList));
        skip_stack_.push_back(false);
        continue;
      }
      case '"':
        ++cur_;
        if (auto s = skip_string(); !s) return s;
        break;
      case 'n':
      case 't':
      case 'f': {
        const std::string_view rest = *c == 'n' ? "ull" : *c == 't' ? "rue" : "alse";
        last_ = pos_here();
        ++cur_;
        if (auto s = expect_literal(rest); !s) return s;
        break;
      }
      default:
        if (at_non_finite_word(*c)) {
          if (auto s = take_non_finite_word(); !s) return s;
          break;
        }
        if (!(*c == '-' || (*c >= '0' && *c <= '9'))) return std::unexpected(error_here(syntax::kExpectedValue));
        // Only the grammar is checked, with no conversion, so 1e999 can be skipped although
        // reading it as a number fails.
        if (auto n = scan_number(true); !n) return std::unexpected(std::move(n).error());
        break;
    }
    // After a value: close containers or move to the next entry.
    for (;;) {
      // The outermost value is complete. For {"a":[1]} the stack grows to two entries, and ] and }
      // each remove one before this returns.
      if (skip_stack_.empty()) return {};
      const bool obj = skip_stack_.back();
      auto d = peek_byte_ws();
      if (!d) return std::unexpected(std::move(d).error());
      if (*d == -1) return std::unexpected(error_here(obj ? syntax::kEofObject : syntax::kEofList));
      if (*d == (obj ? '}' : ']')) {
        last_ = pos_here();
        ++cur_;
        skip_stack_.pop_back();
        // A closed container is itself a finished value of its parent, so the same checks run
        // again one level up.
        continue;
      }
      if (*d != ',') {
        return std::unexpected(
            error_here(obj ? syntax::kExpectedObjectCommaOrEnd : syntax::kExpectedListCommaOrEnd));
      }
      ++cur_;
      auto e = peek_byte_ws();
      if (!e) return std::unexpected(std::move(e).error());
      if (*e == (obj ? '}' : ']')) return std::unexpected(error_here(syntax::kTrailingComma));
      if (*e == -1) return std::unexpected(error_here(syntax::kEofValue));
      if (obj) {
        if (*e != '"') return std::unexpected(error_here(syntax::kKeyMustBeString));
        ++cur_;
        if (auto s = skip_string(); !s) return s;
        if (auto s = expect_colon(); !s) return s;
      }
      // Leaves the inner loop with the comma, and for an object also the key and colon, consumed;
      // the outer loop then reads the next value.
      break;
    }
  }
}

Result<Value> Reader::read_value() { return read_value_impl(false); }
Result<Value> Reader::read_buffered() { return read_value_impl(true); }

// Recursion here is bounded by the depth limit.
namespace {

// The sorted object of members in input order, as inserting them one by one
// with Object::set builds it (a repeated key keeps its last value), in
// O(n log n) rather than the O(n^2) of one sorted insert per key.
Object sorted_object(std::vector<Object::Member> members) {
  // The sort must be stable: equal keys keep their input order, and the loop below relies on the
  // latest being last in its run.
  std::stable_sort(members.begin(), members.end(), [](Object::Member const& a, Object::Member const& b) {
    return std::string_view(a.first) < std::string_view(b.first);
  });
  // Of each run of one key, the last (the latest in the input) stays.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // For the keys b=1, a=2, b=3 the sorted order is a=2, b=1, b=3. b=1 is passed over because the
    // same key follows it, which leaves a=2 and b=3.
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    // The test avoids moving an element onto itself, which could lose its content.
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  Object o;
  o.members() = std::move(members);
  return o;
}

}  // namespace

Result<Value> Reader::read_value_impl(bool buffered) {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  switch (*c) {
    case -1: return std::unexpected(error_here(syntax::kEofValue));
    case '[': {
      // begin_array peeks at the same bracket again and applies the depth limit, which bounds the
      // recursion below.
      if (auto s = begin_array(); !s) return std::unexpected(std::move(s).error());
      Value::Array arr;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) break;
        auto e = read_value_impl(buffered);
        if (!e) return e;
        arr.push_back(std::move(*e));
      }
      return Value(std::move(arr));
    }
    case '{': {
      if (auto s = begin_object(); !s) return std::unexpected(std::move(s).error());
      // Members in input order, sorted once at the end: an object of many
      // keys stays O(n log n).
      std::vector<Object::Member> members;
      for (;;) {
        auto k = next_key();
        if (!k) return std::unexpected(std::move(k).error());
        if (!*k) break;
        // Copied before the value is read, because the view may lie in scratch_ and the next
        // string would overwrite it.
        std::string key(**k);
        auto e = read_value_impl(buffered);
        if (!e) return e;
        members.emplace_back(std::move(key), std::move(*e));
      }
      if (!buffered) return Value(sorted_object(std::move(members)));
      Object obj;
      // The buffered form passes each member to append in input order, without the sorting and
      // removal of repeated keys done above.
      for (auto& [key, value] : members) obj.append(std::move(key), std::move(value));
      return Value(std::move(obj));
    }
    case '"': {
      ++cur_;
      auto s = scan_string();
      if (!s) return std::unexpected(std::move(s).error());
      return Value(std::string(*s));
    }
    case 'n':
    case 't':
    case 'f': {
      // These letters can yield only null, a bool or an error, so the test on kind below covers
      // each successful result.
      auto f = read_found();
      if (!f) return std::unexpected(std::move(f).error());
      if (f->kind == Found::Kind::Null) return Value();
      return Value(f->boolean);
    }
    default: {
      if (at_non_finite_word(*c)) {
        if (auto s = take_non_finite_word(); !s) return std::unexpected(std::move(s).error());
        ++non_finite_read_;
        return Value();
      }
      if (!(*c == '-' || (*c >= '0' && *c <= '9'))) return std::unexpected(error_here(syntax::kExpectedValue));
      auto n = scan_number(true);
      if (!n) return std::unexpected(std::move(n).error());
      // Tested before the number is used, since -Infinity comes back without a magnitude or text.
      // Each such word is counted and read as null.
      if (n->non_finite) {
        ++non_finite_read_;
        return Value();
      }
      if (n->integer) {
        if (!n->negative || n->magnitude == 0) return Value(n->magnitude);
        return Value(static_cast<std::int64_t>(0 - n->magnitude));
      }
      // With the option on, 18446744073709551616 is kept as a string of its digits and counted;
      // otherwise it becomes the nearest double. Literals with a fraction or an exponent do not
      // qualify.
      if (n->wide_integer && wide_integers_as_text_) {
        ++wide_integers_read_;
        return Value(std::string(n->text));
      }
      auto f = number_to_f64(*n);
      if (!f) return std::unexpected(std::move(f).error());
      return Value(*f);
    }
  }
}

// Accepts white space up to the end of input, and on a stream keeps fetching buffers until the
// source ends. Call it after the top-level value has been read completely.
Status Reader::finish() {
  auto c = peek_byte_ws();
  if (!c) return std::unexpected(std::move(c).error());
  if (*c != -1) return std::unexpected(error_here(syntax::kTrailingCharacters));
  return {};
}

}  // namespace orbel::json
