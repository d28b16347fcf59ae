// The text reader: syntax messages and positions, depth, skipping, numbers,
// strings, and the stream of buffers giving the same results as whole text.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace orbel::json {
namespace {

// Feeds `text` in pieces of `piece` bytes, each from its own heap copy so
// that a view kept past the next piece would read freed memory under ASan.
struct PieceSource {
  std::string text;
  std::size_t piece;
  std::size_t at = 0;
  std::string current;
  std::string_view operator()() {
    if (at >= text.size()) return {};
    current = text.substr(at, piece);
    at += piece;
    return current;
  }
};

Result<Value> parse_in_pieces(std::string_view text, std::size_t piece) {
  Reader r(ChunkSource(PieceSource{std::string(text), piece}));
  auto v = r.read_value();
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s).error());
  return v;
}

struct SyntaxCase {
  std::string_view text;
  std::string_view message;
  std::uint64_t line;
  std::uint64_t column;
};

// Every syntax message the reader itself can give, each at the byte where the
// reader stands; at end of input the column counts the bytes of the line read
// so far. "expected `\"`" is not the reader's (a key position that holds no
// string is "key must be a string"); the codec of index-keyed maps gives it.
const SyntaxCase kSyntaxCases[] = {
    {"", "EOF while parsing a value", 1, 0},
    {"  \n ", "EOF while parsing a value", 2, 1},
    {"[1,", "EOF while parsing a value", 1, 3},
    {"[1", "EOF while parsing a list", 1, 2},
    {"[[]", "EOF while parsing a list", 1, 3},
    {"{\"a\":1", "EOF while parsing an object", 1, 6},
    {"{\"a\"", "EOF while parsing an object", 1, 4},
    {"\"abc", "EOF while parsing a string", 1, 4},
    {"\"\\u12", "EOF while parsing a string", 1, 5},
    {"{\"a\" 1}", "expected `:`", 1, 6},
    {"[1 2]", "expected `,` or `]`", 1, 4},
    {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
    {"trux", "expected ident", 1, 4},
    {"nul", "EOF while parsing a value", 1, 3},
    {"{\n  \"a\": tru\n}", "expected ident", 2, 11},
    {"x", "expected value", 1, 1},
    {"[,1]", "expected value", 1, 2},
    {"{\"a\":}", "expected value", 1, 6},
    {"\"\\x\"", "invalid escape", 1, 3},
    {"\"\\u12g4\"", "invalid escape", 1, 6},
    {"01", "invalid number", 1, 2},
    {"-", "invalid number", 1, 1},
    {"-a", "invalid number", 1, 2},
    {"1.x", "invalid number", 1, 3},
    {"1.", "EOF while parsing a value", 1, 2},
    {"1e+", "EOF while parsing a value", 1, 3},
    {"1eq", "invalid number", 1, 3},
    {"[1e400]", "number out of range", 1, 6},
    {"-1e309", "number out of range", 1, 6},
    {"\"\xff\"", "invalid unicode code point", 1, 2},
    {"\"a\xc3(\"", "invalid unicode code point", 1, 4},
    {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 3},  // encoded surrogate
    {"\"\xc0\xaf\"", "invalid unicode code point", 1, 2},      // overlong
    {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"{1:2}", "key must be a string", 1, 2},
    {"{\"a\":1,2:3}", "key must be a string", 1, 8},
    {"\"\\udc00\"", "lone leading surrogate in hex escape", 1, 7},
    {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
    {"[1,]", "trailing comma", 1, 4},
    {"{\"a\":1,}", "trailing comma", 1, 8},
    {"1 2", "trailing characters", 1, 3},
    {"{}\n\n  x", "trailing characters", 3, 3},
    {"\"\\ud800x\"", "lone leading surrogate in hex escape", 1, 8},
    {"\"\\ud800\\n\"", "lone leading surrogate in hex escape", 1, 9},
    {"\"\\ud800\"", "lone leading surrogate in hex escape", 1, 8},
};

TEST(JsonReader, SyntaxErrorsGiveTheirMessageAndPosition) {
  for (const auto& c : kSyntaxCases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, c.message);
    EXPECT_EQ(v.error().line, c.line);
    EXPECT_EQ(v.error().column, c.column);
  }
}

TEST(JsonReader, OneBytePiecesGiveTheSameMessagesAsWholeText) {
  for (const auto& c : kSyntaxCases) {
    SCOPED_TRACE(c.text);
    auto whole = parse(c.text);
    auto pieces = parse_in_pieces(c.text, 1);
    ASSERT_FALSE(pieces.has_value());
    EXPECT_EQ(pieces.error(), whole.error());
  }
}

TEST(JsonReader, DisplayAppendsThePosition) {
  auto v = parse("[1 2]");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().display(), "expected `,` or `]` at line 1 column 4");
  EXPECT_EQ(JsonError{"missing field `a`"}.display(), "missing field `a`");
  EXPECT_EQ(v.error().to_core().display(), core::CoreError::format("expected `,` or `]` at line 1 column 4").display());
}

TEST(JsonReader, DepthLimitIs127OpenContainers) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
  EXPECT_EQ(v.error().column, 128u);
  // Objects count the same way.
  std::string objs;
  for (int i = 0; i < 128; ++i) objs += "{\"a\":";
  objs += "1" + std::string(128, '}');
  EXPECT_EQ(parse(objs).error().message, "recursion limit exceeded");
}

struct Small {
  std::uint32_t a = 0;
};

}  // namespace

template <>
struct Describe<Small> {
  static constexpr auto record = json::record<Small>("Small", json::field("a", &Small::a));
};

namespace {

TEST(JsonReader, UnknownKeyWithVeryDeepValueIsSkippedWithoutTheDepthLimit) {
  constexpr int kDepth = 100000;
  std::string text = "{\"skip\":";
  for (int i = 0; i < kDepth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += "null";
  for (int i = kDepth - 1; i >= 0; --i) text += i % 2 ? "}" : "]";
  text += ",\"a\":7}";
  auto r = read<Small>(text);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->a, 7u);

  // A fault deep inside the skipped value is still reported.
  std::string bad = "{\"skip\":" + std::string(kDepth, '[') + "1,]" ;
  auto e = read<Small>(bad);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "trailing comma");
  EXPECT_EQ(e.error().column, bad.size());
}

TEST(JsonReader, NumbersKeepTheirKindInTheValueTree) {
  auto v = parse("[0, 18446744073709551615, -9223372036854775808, 1.5, 1e2, 100000000000000000000, -0, "
                 "-9223372036854775809]");
  ASSERT_TRUE(v) << v.error().display();
  const auto& a = *v->as_array();
  EXPECT_EQ(a[0], Value(std::uint64_t{0}));
  EXPECT_EQ(*a[1].as_unsigned(), 18446744073709551615u);
  EXPECT_EQ(*a[2].as_signed(), INT64_MIN);
  EXPECT_EQ(*a[3].as_float(), 1.5);
  EXPECT_EQ(*a[4].as_float(), 100.0);  // an exponent makes a float
  EXPECT_EQ(*a[5].as_float(), 1e20);   // too wide for 64 bits: a float
  EXPECT_EQ(a[6], Value(std::uint64_t{0}));
  EXPECT_EQ(*a[7].as_float(), -9223372036854775809.0);
}

// Python's json writes NaN, Infinity and -Infinity bare: refused as JSON,
// read as null and counted where the reader is asked to, in values read and
// values skipped alike; in pieces of one byte too.
TEST(JsonReader, NonFiniteWordsReadAsNullWhereAsked) {
  std::string const text = R"({"a": NaN, "b": [Infinity, -Infinity, 1.5], "c": {"d": NaN}, "e": -1})";
  EXPECT_FALSE(parse(text));
  for (std::size_t piece : {text.size(), std::size_t{1}}) {
    Reader r(ChunkSource(PieceSource{text, piece}));
    r.read_non_finite_as_null(true);
    ASSERT_TRUE(r.begin_object());
    std::vector<std::string> got;
    for (;;) {
      auto key = r.next_key();
      ASSERT_TRUE(key) << key.error().display();
      if (!*key) break;
      std::string const name(**key);
      if (name == "c") {
        ASSERT_TRUE(r.skip_value());
        continue;
      }
      auto v = r.read_value();
      ASSERT_TRUE(v) << v.error().display();
      got.push_back(name + "=" + *write_compact(*v));
    }
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(got, (std::vector<std::string>{"a=null", "b=[null,null,1.5]", "e=-1"}));
    EXPECT_EQ(r.non_finite_read(), 3u);
  }
}

// Integers that no 64-bit type holds come back as their literals' text
// under the option, whole and in pieces of one byte, so that neighbours stay
// apart; reals and integers in range are numbers as always.
TEST(JsonReader, WideIntegersAsTextKeepTheirLiterals) {
  std::string const text =
      R"([18446744073709551616, 18446744073709551617, -9223372036854775809, -9223372036854775808,)"
      R"( 18446744073709551615, 1e30, 123456789012345678901234567890.5])";
  for (std::size_t piece : {text.size(), std::size_t{1}}) {
    Reader r(ChunkSource(PieceSource{text, piece}));
    r.read_wide_integers_as_text(true);
    auto v = r.read_value();
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(*write_compact(*v),
              R"(["18446744073709551616","18446744073709551617","-9223372036854775809",-9223372036854775808,)"
              R"(18446744073709551615,1e+30,1.2345678901234568e+29])");
    EXPECT_EQ(r.wide_integers_read(), 3u);
  }
  auto plain = parse("18446744073709551617");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->as_float());
}

TEST(JsonReader, StringsDecodeEveryEscape) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u0000x", "\ud83d\ude00", "é😀"])");
  ASSERT_TRUE(v) << v.error().display();
  const auto& a = *v->as_array();
  EXPECT_EQ(*a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].as_string(), std::string("\xc3\xa9\0x", 4));
  EXPECT_EQ(*a[2].as_string(), "\xf0\x9f\x98\x80");
  EXPECT_EQ(*a[3].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReader, ValueTreeKeepsTheLaterOfRepeatedKeysAndBufferedKeepsBoth) {
  auto tree = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->as_object()->size(), 2u);
  EXPECT_EQ(tree->as_object()->members()[0].first, "a");
  EXPECT_EQ(*tree->find("b"), Value(std::uint64_t{3}));
  auto buffered = parse_buffered(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(buffered);
  ASSERT_EQ(buffered->as_object()->size(), 3u);
  EXPECT_EQ(buffered->as_object()->members()[0].first, "b");
  EXPECT_EQ(*buffered->find("b"), Value(std::uint64_t{3}));
}

// An object of many keys in no sorted order, repeats among them, reads as
// the tree that inserting each member in turn builds (the reader once did
// those sorted inserts itself, quadratic in the keys: 160 000 keys took a
// minute).
TEST(JsonReader, AWideObjectIsTheTreeOfItsMembersInsertedInTurn) {
  std::string text = "{";
  std::map<std::string, std::uint64_t> want;
  for (std::uint64_t i = 0; i < 200000; ++i) {
    // Every seventh key repeats an earlier one with a new value.
    const std::uint64_t k = i % 7 == 6 ? i / 2 : i;
    const std::string key = "k" + std::to_string((k * 7919) % 200003);
    text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
    want[key] = i;
  }
  text += "}";
  auto tree = parse(text);
  ASSERT_TRUE(tree) << tree.error().display();
  ASSERT_NE(tree->as_object(), nullptr);
  ASSERT_EQ(tree->as_object()->size(), want.size());
  auto member = tree->as_object()->begin();
  for (auto const& [key, value] : want) {
    EXPECT_EQ(member->first, key);
    EXPECT_EQ(member->second, Value(value));
    ++member;
  }
  EXPECT_EQ(*tree->find("k" + std::to_string((3 * 7919) % 200003)), Value(std::uint64_t{6}));
}

TEST(JsonReader, DocumentInPiecesOfAnySizeReadsTheSame) {
  const std::string doc =
      "{\n  \"name\": \"caf\xc3\xa9 \\u00e9 \\ud83d\\ude00 \\\"q\\\"\",\n  \"n\": [1, -2, 3.25e-3, 18446744073709551615],\n"
      "  \"deep\": {\"x\": [true, false, null, {\"y\": \"\xf0\x9f\x98\x80\"}]},\n  \"k\": \"plain\"\n}  ";
  auto whole = parse(doc);
  ASSERT_TRUE(whole) << whole.error().display();
  for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
    SCOPED_TRACE(piece);
    auto v = parse_in_pieces(doc, piece);
    ASSERT_TRUE(v) << v.error().display();
    EXPECT_EQ(*v, *whole);
  }
  // The same with an error near the end: same message and position.
  const std::string bad = doc + "x";
  auto whole_err = parse(bad);
  ASSERT_FALSE(whole_err);
  EXPECT_EQ(whole_err.error().message, "trailing characters");
  EXPECT_EQ(whole_err.error().line, 6u);
  EXPECT_EQ(parse_in_pieces(bad, 1).error(), whole_err.error());
}

}  // namespace
}  // namespace orbel::json
