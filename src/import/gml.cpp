/*
 * Turns the text of a GML file into calls on a visitor, one for a node or an edge and further ones
 * for notes, direction and record lines. read_gml hands a GmlBody to the piece reader, which calls
 * parse on windows of the text; parse takes one item at a time through a Lexer, using top_item
 * until `graph [` is met and graph_item after that. Errors and end of input both depend on whether
 * the window was the last one, so parse must look at starved() before it believes any result. A
 * half-read item is given back by returning its start and dropping the calls it made. Line counts
 * are relative to the window and are placed in the file later.
 */
#include "import/gml.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/try.hpp"
#include "core/utf8.hpp"
#include "import/edge_lines.hpp"
#include "import/graph_file_pieces.hpp"
#include "import/number_forms.hpp"
#include "import/numbers.hpp"
#include "import/paths.hpp"
#include "import/text.hpp"

namespace orbel::import {

using core::CoreError;
using core::Status;

namespace {

enum class TokenType : std::uint8_t { Key, Int, Real, Str, Open, Close, Eof };

// The default type is Eof, so a fresh Token is what next() returns at the end. Open, Close and Eof
// carry no text; a Str holds its text without quotes and with entities decoded.
struct Token {
  TokenType type = TokenType::Eof;
  std::string text;
};


// The token as messages show it: Key("node"), Open, Str("a \"b\"").
std::string describe(Token const& t) {
  const char* name = "Eof";
  switch (t.type) {
    case TokenType::Key: name = "Key"; break;
    case TokenType::Int: name = "Int"; break;
    case TokenType::Real: name = "Real"; break;
    case TokenType::Str: name = "Str"; break;
    case TokenType::Open: return "Open";
    case TokenType::Close: return "Close";
    case TokenType::Eof: return "Eof";
  }
  std::string out = fmt::format("{}(\"", name);
  for (char ch : t.text) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and fall under the control
    // test below. Unsigned, it is copied through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\")";
  return out;
}

// Takes an int because peek() returns -1 at the end, which matches none of the ranges and so ends
// a word. Letters and digits are accepted together so that `12abc` is one word that fails as a
// number, not a number followed by a key.
bool is_word_byte(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
         c == '-' || c == '.';
}

bool is_scalar(Token const& t) {
  return t.type == TokenType::Int || t.type == TokenType::Real || t.type == TokenType::Str;
}

// Expects a token that passed is_scalar: whatever is neither Str nor Int comes out as Real.
ValueKind scalar_kind(Token const& t) {
  return t.type == TokenType::Str ? ValueKind::Quoted : t.type == TokenType::Int ? ValueKind::Integer : ValueKind::Real;
}

// Tokens of one window of the text. Past the window's bytes it reads as the
// end of input; when more input follows them it also marks itself starved,
// and whatever was read since the last element boundary does not count.
class Lexer {
 public:
  Lexer(PieceText const& text, std::size_t pos) : text_(text.bytes), pos_(pos), ends_input_(text.ends_input) {}

  // The error as a value: its line is counted from the lexer's start, and
  // the message is kept for the reader to place once the lines before the
  // piece are known.
  CoreError error(std::string_view message) {
    // The line is the one the lexer has reached, not where the token began: a string that is not
    // UTF-8 is reported on the line of its closing quote.
    failure_ = std::pair{line_, std::string(message)};
    return CoreError::format(std::string(message));
  }

  std::size_t pos() const { return pos_; }
  std::uint64_t lines() const { return line_; }
  bool starved() const { return starved_; }
  // Returned by reference so that parse can move the message out.
  std::optional<std::pair<std::uint64_t, std::string>>& failure() { return failure_; }
  // Back to an element boundary seen before.
  void rewind(std::size_t pos, std::uint64_t lines) {
    pos_ = pos;
    line_ = lines;
    starved_ = false;
    failure_.reset();
  }

  // Skips white space and comments.
  void skip_space() {
    for (;;) {
      const int c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        advance();
      } else if (c == '#') {
        for (;;) {
          // The window may end inside a comment. This peek() then marks the lexer starved, and the
          // item is read again with more text.
          const int d = peek();
          if (d < 0) break;
          advance();
          if (d == '\n') break;
        }
      } else {
        break;
      }
    }
  }

  // Eof and errors are provisional while starved() is set, because the window may simply have
  // ended within a token.
  core::Result<Token> next() {
    Token t;
    skip_space();
    int c = peek();
    if (c < 0) return t;
    if (c == '[' || c == ']') {
      advance();
      t.type = c == '[' ? TokenType::Open : TokenType::Close;
      return t;
    }
    if (c == '"') {
      advance();
      const std::size_t begin = pos_;
      // The next quote ends the string whatever stands before it; there is no backslash escape,
      // and a quote inside the text has to be written as an entity.
      const std::size_t close = text_.find('"', pos_);
      // Walking to the end through peek() counts the line feeds and, on the last call, marks the
      // lexer starved if more input follows. The error below then counts only when the input
      // really ends here.
      if (close == std::string_view::npos) {
        while (peek() >= 0) advance();
        return std::unexpected(error("unterminated string"));
      }
      const std::string_view raw = text_.substr(begin, close - begin);
      // The position jumps over the string without advance(), so its line feeds are added here;
      // otherwise later errors would name too early a line.
      line_ += static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '\n'));
      pos_ = close + 1;
      if (!detail::is_valid_utf8(raw)) return std::unexpected(error("string is not UTF-8"));
      t.type = TokenType::Str;
      t.text = decode_gml_entities(raw);
      return t;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool number = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (letter || number) {
      // No word byte is a line feed, so the loop can move the position without advance(). A word
      // that touches the window's end makes peek() mark the lexer starved, since `12` there may be
      // the start of `123`.
      const std::size_t begin = pos_;
      while (is_word_byte(peek())) ++pos_;
      const std::string_view w = text_.substr(begin, pos_ - begin);
      if (letter) {
        // These words begin with a letter but are values, as in `x NaN`. The price is that none of
        // them can serve as a key.
        const bool real_word = w == "NaN" || w == "NAN" || w == "nan" || w == "INF" || w == "inf" || w == "Inf";
        t.type = real_word ? TokenType::Real : TokenType::Key;
        t.text.assign(w);
        return t;
      }
      // Integers past the signed range up to the unsigned one are integers
      // too, so a column of them widens to uint64 rather than turn to floats.
      // Longer integers are integers too: typed as text, they stay apart.
      if (parse_i64_text(w) || parse_u64_text(w) || is_integer_text(w)) {
        t.type = TokenType::Int;
        // A leading plus is dropped, so `+7` reaches the visitor as `7`, the same text as a plain
        // 7.
        t.text.assign(w[0] == '+' ? w.substr(1) : w);
        return t;
      }
      // Signed infinities are listed here because their first byte is a sign, which keeps them out
      // of the letter branch.
      if (edge_list_float(w) || w == "-INF" || w == "+INF" || w == "-inf" || w == "+inf") {
        t.type = TokenType::Real;
        t.text.assign(w);
        return t;
      }
      return std::unexpected(error(fmt::format("`{}` is not a number", w)));
    }
    // A control byte (graph-tool writes a boolean as the raw byte 0x01) is
    // named by its value: between backticks it would not show.
    if (c < 0x20 || c == 0x7F) return std::unexpected(error(fmt::format("unexpected byte 0x{:02X}", c)));
    // A byte from 0x80 up is shown as the character with that code, 0xE9 as U+00E9, so the message
    // stays valid UTF-8 even when the input is not.
    std::string shown;
    core::append_utf8(shown, static_cast<char32_t>(c));
    return std::unexpected(error(fmt::format("unexpected character `{}`", shown)));
  }

  // Skips the value that `first` began: a whole list for Open.
  Status skip_value(Token const& first) {
    if (first.type != TokenType::Open) return {};
    // The opening bracket is already consumed, hence the start at 1. For `[ a [ b 1 ] c "]" ]` the
    // depth goes 1, 2, 1, 0: whole tokens are read, so the bracket in the string does not count. A
    // counter instead of recursion keeps deep nesting off the call stack.
    std::uint64_t depth = 1;
    while (depth > 0) {
      ORBEL_TRY(Token t, next());
      if (t.type == TokenType::Open) ++depth;
      if (t.type == TokenType::Close) --depth;
      if (t.type == TokenType::Eof) return std::unexpected(error("unterminated list"));
    }
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool ends_input_ = false;
  // Stays set once the window's end has been looked past, so one test after an item covers its
  // every token.
  bool starved_ = false;
  std::uint64_t line_ = 0;  // line feeds passed since the start
  // Held apart from the returned CoreError, which is built from the message alone and carries no
  // line.
  std::optional<std::pair<std::uint64_t, std::string>> failure_;

  int peek() {
    if (pos_ < text_.size()) return static_cast<unsigned char>(text_[pos_]);
    if (!ends_input_) starved_ = true;
    return -1;
  }
  // Consumes the byte peek() returned.
  void advance() {
    // Needs a position inside the text, which a peek() that did not return -1 has established.
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
};

struct Element {
  bool is_edge = false;
  // source and target are filled for edges only; on a node those keys are ordinary attributes.
  // When one of the three identifier fields repeats, the last value wins, unlike attributes, where
  // the first is kept.
  std::optional<std::string> id, source, target;
  std::vector<Attr> attrs;
  std::optional<Position> position;
};

// Called with the list's `[` consumed, and reads through its `]`.
Status read_graphics(Lexer& lex, Element& el) {
  // The last x and the last y count; a value that is not a number makes its
  // coordinate fail.
  double x = 0, y = 0;
  bool x_ok = false, y_ok = false;
  for (;;) {
    ORBEL_TRY(Token key, lex.next());
    if (key.type == TokenType::Close) break;
    if (key.type == TokenType::Eof) return std::unexpected(lex.error("unterminated graphics"));
    if (key.type != TokenType::Key) {
      return std::unexpected(lex.error(fmt::format("expected a key, found {}", describe(key))));
    }
    ORBEL_TRY(Token value, lex.next());
    if (key.text == "x" || key.text == "y") {
      // Stays empty for a string or a list, so `x 1 x "a" y 2` gives no position: the second x
      // clears x_ok.
      std::optional<double> v;
      if (value.type == TokenType::Int || value.type == TokenType::Real) v = edge_list_float(value.text);
      (key.text == "x" ? x_ok : y_ok) = v.has_value();
      (key.text == "x" ? x : y) = v.value_or(0);
    }
    // A scalar needs no skipping and returns at once. A nested list has to be passed whole, or its
    // keys would be read as keys of graphics.
    ORBEL_TRY_VOID(lex.skip_value(value));
  }
  if (x_ok && y_ok) el.position = Position{x, y};
  return {};
}

// Reads one node or edge whose `[` is consumed and calls the visitor only at the closing `]`,
// since the identifiers may stand anywhere in the list.
Status read_element(Lexer& lex, bool is_edge, GraphFileVisitor& visitor) {
  Element el;
  el.is_edge = is_edge;
  const char* what = is_edge ? "edge" : "node";
  for (;;) {
    ORBEL_TRY(Token key, lex.next());
    if (key.type == TokenType::Eof) return std::unexpected(lex.error("unterminated node or edge"));
    if (key.type == TokenType::Close) break;
    if (key.type != TokenType::Key) {
      return std::unexpected(lex.error(fmt::format("expected a key, found {}", describe(key))));
    }
    ORBEL_TRY(Token value, lex.next());
    const bool id_field = key.text == "id" || (is_edge && (key.text == "source" || key.text == "target"));
    if (id_field) {
      // An identifier must be a scalar: a list here would otherwise be read
      // as keys of this element.
      if (!is_scalar(value)) return std::unexpected(lex.error(fmt::format("key `{}` has no value", key.text)));
      auto& field = key.text == "id" ? el.id : key.text == "source" ? el.source : el.target;
      field = std::move(value.text);
      continue;
    }
    if (value.type == TokenType::Open) {
      if (!is_edge && key.text == "graphics") {
        ORBEL_TRY_VOID(read_graphics(lex, el));
        continue;
      }
      // Drawing lists are common and are dropped silently; other lists are dropped with a note. An
      // edge's graphics list takes this path too, as positions belong to nodes.
      if (key.text != "graphics" && key.text != "LabelGraphics") {
        visitor.note(fmt::format("{} key `{}` holds a list, which is skipped", what, key.text));
      }
      ORBEL_TRY_VOID(lex.skip_value(value));
      continue;
    }
    if (is_scalar(value)) {
      const bool repeated =
          std::any_of(el.attrs.begin(), el.attrs.end(), [&](Attr const& a) { return a.key == key.text; });
      if (repeated) {
        visitor.note(fmt::format("repeated key `{}`: the first value is kept", key.text));
      } else {
        // The kind tells later type detection whether the value was written in quotes, which the
        // text alone no longer shows.
        ValueKind kind = scalar_kind(value);
        el.attrs.push_back(Attr{std::move(key.text), std::move(value.text), kind});
      }
      continue;
    }
    // Reached when a bracket, another key or the end stands where the value should be, as in
    // `label ]`.
    return std::unexpected(lex.error(fmt::format("key `{}` has no value", key.text)));
  }
  if (is_edge) {
    if (!el.source || !el.target) return std::unexpected(lex.error("an edge lacks `source` or `target`"));
    std::optional<std::string_view> id;
    if (el.id) id = *el.id;
    // The edge carries no direction mark of its own; direction comes from the graph's `directed`
    // key. The arguments point into el, so they hold only during the call.
    return visitor.edge(*el.source, *el.target, id, el.attrs, kEdgeUnmarked);
  }
  if (!el.id) return std::unexpected(lex.error("a node has no `id`"));
  return visitor.node(*el.id, el.attrs, el.position);
}

}  // namespace

std::string decode_gml_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    // Looks at 12 bytes from the `&`, so a stray one costs a short search. The longest hexadecimal
    // form in range without padding, `&#x10FFFF;`, takes 10.
    const std::size_t semi = text.substr(i, 12).find(';');
    if (semi == std::string_view::npos) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - 1);
    std::optional<char32_t> code;
    std::string_view named;
    if (name == "lt") named = "<";
    else if (name == "gt") named = ">";
    else if (name == "amp") named = "&";
    else if (name == "quot") named = "\"";
    else if (name == "apos") named = "'";
    else if (name.size() > 1 && name[0] == '#') {
      // The size test above leaves at least one byte here, so reading digits[0] is in bounds.
      // `&#x;` ends up with no digits and is kept as text.
      std::string_view digits = name.substr(1);
      int radix = 10;
      if (digits[0] == 'x' || digits[0] == 'X') {
        radix = 16;
        digits.remove_prefix(1);
      }
      std::uint32_t v = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // Testing before the multiplication keeps v far below the 32-bit limit, however many
        // digits follow. The last digit can still carry v past 0x10FFFF, which is why the range is
        // tested again after the loop.
        if (d < 0 || v > 0x10FFFF) {
          ok = false;
          break;
        }
        v = v * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
      }
      if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) code = static_cast<char32_t>(v);
    }
    if (!named.empty()) {
      out.append(named);
    } else if (code) {
      core::append_utf8(out, *code);
    } else {
      // Only the `&` is copied and scanning resumes at the next byte, so an unknown `&foo;` comes
      // out whole.
      out.push_back(text[i++]);
      continue;
    }
    // Goes past the semicolon in the source. Since the output is not looked at again, `&amp;lt;`
    // becomes `&lt;` and not `<`.
    i += semi + 1;
  }
  return out;
}

namespace {

// The reader state between two top-level items: before the graph list, or
// inside it (where node and edge elements are cut points).
class GmlBody : public LineNumberedFile {
 public:
  explicit GmlBody(std::filesystem::path const& path) : LineNumberedFile(path) {}

  // in_graph_ is the only state this class adds, so two bodies that agree on it read the same
  // bytes as the same items.
  bool operator==(GmlBody const& other) const { return in_graph_ == other.in_graph_; }

  // The start of a `node [` or `edge [` that begins a line.
  std::size_t next_cut(std::string_view text, std::size_t from) const {
    // Works on bytes without tokenizing, so a string holding such a line matches as well: the
    // result is a candidate for a cut, not proof of an element boundary. The line holding `from`
    // is not considered, and the offset returned is that of the word, not of its indentation.
    for (std::size_t at = from; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      if (nl == std::string_view::npos) break;
      std::size_t i = nl + 1;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      at = i;
      const std::string_view word = text.substr(i, 4);
      if (word != "node" && word != "edge") continue;
      std::size_t j = i + 4;
      // The byte after the word must be a blank or `[`, so `nodes [` is no cut. Neither is a
      // `node` whose bracket is on the next line, though the lexer accepts that.
      if (j >= text.size() || !(text[j] == ' ' || text[j] == '\t' || text[j] == '[')) continue;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j < text.size() && text[j] == '[') return i;
    }
    return std::string_view::npos;
  }

  PieceEnd parse(PieceText const& text, std::size_t from, std::size_t stop, RecordedCalls& out) {
    Lexer lex(text, from);
    PieceEnd end;
    for (;;) {
      // An element boundary: where a failing read of more input rewinds to.
      const std::size_t mark_pos = lex.pos();
      const std::uint64_t mark_lines = lex.lines();
      const std::size_t mark_calls = out.size();
      // Done before the stop test so that a reported end is the first byte of an item, the same
      // kind of offset that next_cut returns.
      lex.skip_space();
      bool done = false;
      Status st;
      if (!lex.starved()) {
        if (lex.pos() >= stop) {
          end.end = lex.pos();
          end.lines = lex.lines();
          return end;
        }
        st = in_graph_ ? graph_item(lex, out, done) : top_item(lex);
      }
      // Tested before the status, because a failure or a closed end seen in a starved window may
      // vanish with more bytes. Truncating drops the notes and record lines of the unfinished
      // item, which would otherwise be repeated when it is read again.
      if (lex.starved()) {
        out.truncate(mark_calls);
        end.outcome = PieceEnd::Outcome::NeedMore;
        end.end = mark_pos;
        end.lines = mark_lines;
        return end;
      }
      // An error and the graph list's closing bracket both end the reading, so nothing after that
      // bracket is looked at. Only an error sets line_error.
      if (!st || done) {
        end.outcome = PieceEnd::Outcome::Finished;
        end.end = lex.pos();
        end.lines = lex.lines();
        if (!st && lex.failure()) {
          end.line_error = PieceEnd::LineError{lex.failure()->first, std::move(lex.failure()->second)};
        }
        return end;
      }
    }
  }

 private:
  bool in_graph_ = false;

  // One key and its value before the graph list.
  Status top_item(Lexer& lex) {
    ORBEL_TRY(Token t, lex.next());
    if (t.type == TokenType::Eof) return std::unexpected(lex.error("no `graph [ \u2026 ]`"));
    if (t.type != TokenType::Key) {
      return std::unexpected(lex.error(fmt::format("unexpected {} before `graph`", describe(t))));
    }
    ORBEL_TRY(Token value, lex.next());
    if (t.text == "graph") {
      if (value.type != TokenType::Open) return std::unexpected(lex.error("expected `[` after `graph`"));
      // Needs no undo in parse: once the lexer is starved no further token can be read, so an Open
      // here proves that the item was complete.
      in_graph_ = true;
      return {};
    }
    // Keys before the graph are passed over with their whole value.
    return lex.skip_value(value);
  }

  // One key and its value inside the graph list; `done` at its end.
  Status graph_item(Lexer& lex, GraphFileVisitor& visitor, bool& done) {
    // parse has already skipped to the key, so this counts the line feeds before the key itself: 3
    // for an element on the window's fourth line.
    const std::uint64_t begins = lex.lines();
    ORBEL_TRY(Token key, lex.next());
    if (key.type == TokenType::Close) {
      done = true;
      return {};
    }
    if (key.type == TokenType::Eof) return std::unexpected(lex.error("the graph list is not closed"));
    if (key.type != TokenType::Key) {
      return std::unexpected(lex.error(fmt::format("expected a key, found {}", describe(key))));
    }
    ORBEL_TRY(Token value, lex.next());
    // An integer other than `0` means directed. A quoted value is not an Int and is skipped like
    // an unknown key.
    if (key.text == "directed" && value.type == TokenType::Int) {
      visitor.declare_directed(value.text != "0", fmt::format("directed {}", value.text));
      return {};
    }
    if ((key.text == "node" || key.text == "edge") && value.type == TokenType::Open) {
      visitor.record_begins(begins);
      return read_element(lex, key.text == "edge", visitor);
    }
    // Unknown keys land here, and so does a `node` or `edge` whose value is not a list.
    return lex.skip_value(value);
  }
};

}  // namespace

Status read_gml(std::filesystem::path const& path, ByteCounter progress, GraphFileVisitor& visitor,
                GraphFileReadOptions const& options) {
  ORBEL_TRY(auto input, open_input(path, std::move(progress)));
  return read_graph_file_in_pieces(input, GmlBody(path), visitor, options.piece_bytes, options.budget);
}

}  // namespace orbel::import
