// Declarative records: reading from text and from values with their
// messages, the writers, defaults in both forms, unknown keys, and random
// write -> read -> write round trips.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace orbel::json {
namespace {

// Two records of the bundle manifest, as the store declares them.
struct FileEntry {
  std::uint64_t bytes = 0;
  std::uint64_t checksum = 0;
  // Whole-record equality lets a test compare an entry, or a vector or map of them, in one
  // expectation.
  bool operator==(const FileEntry&) const = default;
};

struct TopologyStats {
  // Six fields of one type: a swapped pair in the description would still compile, so the tests
  // fill them with the distinct values 1 to 6 to make a swap show.
  std::uint64_t self_loops = 0;
  std::uint64_t max_out_degree = 0;
  std::uint64_t max_in_degree = 0;
  std::uint64_t isolated_nodes = 0;
  std::uint64_t sym_arcs = 0;
  std::uint64_t max_sym_degree = 0;
  bool operator==(const TopologyStats&) const = default;
};

// A manifest-shaped record around them: a version, the stats and a file table.
struct Bundle {
  std::uint32_t format_version = 0;
  TopologyStats stats;
  std::map<std::string, FileEntry> files;
};

// Presence rules side by side: required, defaulted with and without an array
// default, optional with no array default.
struct Spec {
  std::string format;
  std::string normalization;
  std::vector<std::string> null_tokens;
  bool directed = false;
  // Absent and null both leave this empty in the object form, but the array form still needs an
  // element in its place.
  std::optional<std::string> name;
};

// A record that refuses unknown keys, read from value trees as the agent
// protocol does.
struct Pair2 {
  std::uint64_t a = 0;
  std::optional<bool> b;
};
struct NoFields {};

}  // namespace

// A specialization has to stand in a namespace that encloses the primary template, so the unnamed
// namespace is closed before these and opened again after. They must also come before the first
// read or write that would instantiate `Describe` for the type.
template <>
struct Describe<FileEntry> {
  // The order of the fields is part of the format: it gives the positions of the array form, so
  // `[3,4]` is bytes 3 and checksum 4, and the order in which the writers put the keys.
  static constexpr auto record = json::record<FileEntry>("FileEntry", json::field("bytes", &FileEntry::bytes),
                                                          json::field("checksum", &FileEntry::checksum));
};
template <>
struct Describe<TopologyStats> {
  // This order is deliberately not alphabetical in effect: a later test tells the writers'
  // declared order from the sorted order of a value tree by it.
  static constexpr auto record = json::record<TopologyStats>(
      "TopologyStats", json::field("self_loops", &TopologyStats::self_loops),
      json::field("max_out_degree", &TopologyStats::max_out_degree),
      json::field("max_in_degree", &TopologyStats::max_in_degree),
      json::field("isolated_nodes", &TopologyStats::isolated_nodes), json::field("sym_arcs", &TopologyStats::sym_arcs),
      json::field("max_sym_degree", &TopologyStats::max_sym_degree));
};
template <>
struct Describe<Bundle> {
  static constexpr auto record = json::record<Bundle>("Bundle", json::field("format_version", &Bundle::format_version),
                                                       json::field("stats", &Bundle::stats),
                                                       json::field("files", &Bundle::files));
};
template <>
struct Describe<Spec> {
  // The object form and the array form take their defaults from separate settings, so a field
  // needs both to be left out of both. The unary plus turns a lambda without captures into a plain
  // function pointer.
  static constexpr auto record = json::record<Spec>(
      "Spec", json::field("format", &Spec::format),
      json::field("normalization", &Spec::normalization)
          .defaults_to(+[] { return std::string("none"); })
          .array_default(+[] { return std::string("none"); }),
      json::field("null_tokens", &Spec::null_tokens).or_default().array_or_default(),
      json::field("directed", &Spec::directed), json::field("name", &Spec::name));
};
template <>
struct Describe<Pair2> {
  // Refusal of unknown keys is set on the record as a whole; records without it skip such keys
  // together with their values.
  static constexpr auto record =
      json::record<Pair2>("Pair2", json::field("a", &Pair2::a), json::field("b", &Pair2::b)).deny_unknown_fields();
};
template <>
struct Describe<NoFields> {
  static constexpr auto record = json::record<NoFields>("NoFields").deny_unknown_fields();
};

namespace {

struct ErrorCase {
  std::string_view text;
  std::string_view message;
  // The column is in bytes counted from 1; the cases that use this type are single-line texts, so
  // the line is not stored.
  std::uint64_t column;
};

TEST(JsonRecord, FileEntryFromTextWithMessagesAndPositions) {
  // The keys come in the opposite of the declared order, an unknown key with a nested value sits
  // between them, and the checksum is the largest 64-bit value, which must not pass through a
  // double.
  auto ok = read<FileEntry>(R"( {"checksum": 18446744073709551615, "note": {"x": [1, 2.5]}, "bytes": 12} )");
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(*ok, (FileEntry{12, 18446744073709551615u}));
  auto arr = read<FileEntry>("[3,4]");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, (FileEntry{3, 4}));

  // An error stands at the last byte the reader has taken. In `{"bytes":3.0` the number fills
  // columns 10 to 12, so the column is 12; a sequence in place of a number is passed whole, up to
  // its bracket at 16. A repeated key fails at its own closing quote, 18, before its value is
  // read, and a missing field is known only at the closing brace.
  const ErrorCase cases[] = {
      {R"({"bytes":1})", "missing field `checksum`", 11},
      {R"({"bytes":1,"bytes":1,"checksum":2})", "duplicate field `bytes`", 18},
      {R"({"bytes":3.0,"checksum":1})", "invalid type: floating point `3.0`, expected u64", 12},
      {R"({"bytes":-1,"checksum":1})", "invalid value: integer `-1`, expected u64", 11},
      {R"({"bytes":100000000000000000000,"checksum":1})", "invalid type: floating point `1e20`, expected u64", 30},
      {R"({"bytes":null,"checksum":1})", "invalid type: null, expected u64", 13},
      {R"({"bytes":"7","checksum":1})", "invalid type: string \"7\", expected u64", 12},
      {R"({"bytes":[1,[2]],"checksum":1})", "invalid type: sequence, expected u64", 16},
      {R"({"bytes":true,"checksum":1})", "invalid type: boolean `true`, expected u64", 13},
      {R"("x")", "invalid type: string \"x\", expected struct FileEntry", 3},
      {"[1]", "invalid length 1, expected struct FileEntry with 2 elements", 3},
      {"[]", "invalid length 0, expected struct FileEntry with 2 elements", 2},
      {"[1,2,3]", "trailing characters", 6},
      {"[1,2,]", "trailing comma", 6},
      {R"({"bytes":1,"checksum":2} {})", "trailing characters", 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<FileEntry>(c.text);
    // Stops here if the text reads, since there would be no error to look at below.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().line, 1u);
    EXPECT_EQ(r.error().column, c.column);
  }
}

// The rule runs one way: a literal with a fraction is refused by an integer field even when its
// value is whole, while a float field accepts an integer literal.
TEST(JsonRecord, IntegerFieldRefusesFloatLiteralWhileFloatFieldTakesInteger) {
  auto i = read<std::uint32_t>("3.0");
  ASSERT_FALSE(i);
  EXPECT_EQ(i.error().message, "invalid type: floating point `3.0`, expected u32");
  auto wide = read<std::uint32_t>("4294967296");
  EXPECT_EQ(wide.error().message, "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read<std::uint32_t>("4294967295").value(), 4294967295u);
  EXPECT_EQ(read<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(read<std::int64_t>("9223372036854775808").error().message,
            "invalid value: integer `9223372036854775808`, expected i64");
  // The codec given as second template argument changes the type name in the message to `usize`,
  // though the value is still held in 64 unsigned bits.
  EXPECT_EQ((read<std::uint64_t, UsizeCodec>("-2").error().message), "invalid value: integer `-2`, expected usize");
  auto d = read<double>("3");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, 3.0);
  // The fraction is written even for a whole value, so the output stays a floating point literal
  // when it is read again.
  EXPECT_EQ(write_compact(*d).value(), "3.0");
  EXPECT_EQ(read<float>("3").value(), 3.0f);
  EXPECT_EQ(read<double>("null").error().message, "invalid type: null, expected f64");
  EXPECT_EQ(read<double>("-0").value(), 0.0);
  // Negative zero compares equal to 0.0, so the line above would pass without the sign; the sign
  // bit has to be looked at by itself.
  EXPECT_TRUE(std::signbit(read<double>("-0").value()));
}

// Literals too small for a width read as zero, and those too large for the 32-bit field but not
// for a double read as infinity. That is why 1e300 succeeds in both columns here.
TEST(JsonRecord, FloatReadingAtBothWidths) {
  struct Case {
    const char* text;
    double f64;
    float f32;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"0.1", 0.1, 0.1f},
      {"1e-400", 0.0, 0.0f},
      {"1e300", 1e300, inf},
      {"-1e300", -1e300, -inf},
      {"3.4028235e38", 3.4028235e38, 3.4028235e38f},
      {"1e-46", 1e-46, 0.0f},
      // Just below the midpoint of two floats: the 32-bit field rounds the
      // literal once; rounding through the 64-bit value would land on the
      // midpoint and go up.
      {"1.0000001788139343261718749", 1.0000001788139343, 1.00000011920928955078125f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = read<double>(c.text);
    ASSERT_TRUE(d) << d.error().display();
    EXPECT_EQ(*d, c.f64);
    // Reads the literal afresh at 32 bits; converting `*d` instead would round twice and miss what
    // the last case checks.
    auto f = read<float>(c.text);
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(*f, c.f32);
  }
  // From the buffered form the same literal is rounded twice.
  auto buffered = parse_buffered("1.0000001788139343261718749");
  ASSERT_TRUE(buffered);
  // The first rounding gives a double exactly halfway between two floats, 1 + 1.5 × 2^-23. The tie
  // then goes to the even neighbour, 1 + 2 × 2^-23, one step above what the direct read gives.
  EXPECT_EQ(from_value<float>(*buffered, kBufferedTextRoute).value(), 1.0000002384185791015625f);
  // Past the range of a double the literal itself is refused, so a 32-bit field gives infinity for
  // 1e300 but an error for 1e400.
  EXPECT_EQ(read<float>("1e400").error().message, "number out of range");
  // From a value, magnitudes past the 32-bit range become infinite; those
  // below the rounding midpoint stay at the largest float.
  const float max = std::numeric_limits<float>::max();
  EXPECT_EQ(from_value<float>(Value(1e300)).value(), inf);
  EXPECT_EQ(from_value<float>(Value(-1e300)).value(), -inf);
  EXPECT_EQ(from_value<float>(Value(3.4028235e38)).value(), max);
  // The value lies above the largest float but just under the midpoint between it and 2^128, about
  // 3.4028235677973366e38, so it rounds down and stays finite.
  EXPECT_EQ(from_value<float>(Value(3.402823567797336e38)).value(), max);
  EXPECT_EQ(read<float>("3.402823567797336e38").value(), max);
  // This is above that midpoint, so the same route now gives infinity.
  EXPECT_EQ(read<float>("3.5e38").value(), inf);
}

TEST(JsonRecord, FileTableKeepsLaterRepeatedKeyAndWritesSorted) {
  // The text mixes the forms on purpose: the stats and one file entry are arrays, the other
  // entries are objects, and one path comes twice.
  const std::string text = R"({"format_version": 2, "stats": [1, 2, 3, 4, 5, 6],
    "files": {"topology/src.u32": {"bytes": 1, "checksum": 2}, "ids/node_sorted.u32": [3, 4],
              "topology/src.u32": {"bytes": 9, "checksum": 9}}})";
  auto b = read<Bundle>(text);
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(b->stats, (TopologyStats{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(b->files.size(), 2u);
  // The later entry {9, 9} replaces {1, 2} as a whole. Repeats are allowed here because these are
  // map keys; a repeated record field is an error.
  EXPECT_EQ(b->files.at("topology/src.u32"), (FileEntry{9, 9}));
  // Records are written as objects even when they were read from arrays. Record keys follow the
  // declared order, while the file paths follow the map's order, so "ids/" comes before
  // "topology/" although it was read second.
  EXPECT_EQ(write_pretty(*b).value(),
            "{\n"
            "  \"format_version\": 2,\n"
            "  \"stats\": {\n"
            "    \"self_loops\": 1,\n"
            "    \"max_out_degree\": 2,\n"
            "    \"max_in_degree\": 3,\n"
            "    \"isolated_nodes\": 4,\n"
            "    \"sym_arcs\": 5,\n"
            "    \"max_sym_degree\": 6\n"
            "  },\n"
            "  \"files\": {\n"
            "    \"ids/node_sorted.u32\": {\n"
            "      \"bytes\": 3,\n"
            "      \"checksum\": 4\n"
            "    },\n"
            "    \"topology/src.u32\": {\n"
            "      \"bytes\": 9,\n"
            "      \"checksum\": 9\n"
            "    }\n"
            "  }\n"
            "}");
  Bundle empty;
  EXPECT_EQ(write_compact(empty).value(),
            R"({"format_version":0,"stats":{"self_loops":0,"max_out_degree":0,"max_in_degree":0,)"
            R"("isolated_nodes":0,"sym_arcs":0,"max_sym_degree":0},"files":{}})");
  // A nested record's failure keeps its own position, on its own line.
  auto bad = read<Bundle>("{\"format_version\": 2,\n \"stats\": {\"self_loops\": 1}, \"files\": {}}");
  ASSERT_FALSE(bad);
  // Column 27 of the second line is the brace that closes the stats object, where the nested
  // record finds its field missing; the outer record adds no position of its own.
  EXPECT_EQ(bad.error().display(), "missing field `max_out_degree` at line 2 column 27");
}

TEST(JsonRecord, DefaultsDifferBetweenObjectAndArrayForms) {
  // Three keys are left out: two have an object default and the third is optional.
  auto obj = read<Spec>(R"({"format":"t","directed":true})");
  ASSERT_TRUE(obj) << obj.error().display();
  EXPECT_EQ(obj->normalization, "none");
  EXPECT_TRUE(obj->null_tokens.empty());
  EXPECT_FALSE(obj->name.has_value());

  // A defaulted key given null is read by its own reader and fails.
  EXPECT_EQ(read<Spec>(R"({"format":"t","directed":true,"null_tokens":null})").error().message,
            "invalid type: null, expected a sequence");
  // An optional key given null is absent.
  EXPECT_TRUE(read<Spec>(R"({"format":"t","directed":true,"name":null})").has_value());

  // Array form: positions 1 and 2 have array defaults; `directed` (3) does not,
  // and neither does the optional `name` (4).
  const ErrorCase cases[] = {
      {R"(["t"])", "invalid length 3, expected struct Spec with 5 elements", 5},
      {R"(["t","x",[],true])", "invalid length 4, expected struct Spec with 5 elements", 17},
      {R"([])", "invalid length 0, expected struct Spec with 5 elements", 2},
  };
  // The length in the message is the index of the first position that can't be filled, not the
  // number of elements given: `["t"]` has one element, positions 1 and 2 take their defaults, and
  // position 3 fails, hence "invalid length 3". The column is that of the closing bracket.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<Spec>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().column, c.column);
  }
  // The optional last field is empty, but its null has to be there; without it the array fails at
  // position 4.
  auto full = read<Spec>(R"(["t","x",["NA"],true,null])");
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->null_tokens, std::vector<std::string>{"NA"});

  // From a value tree the short array reports the same position; a long one
  // differs by route.
  auto tree = parse(R"(["t"])");
  EXPECT_EQ(from_value<Spec>(*tree).error().display(), "invalid length 3, expected struct Spec with 5 elements");
  // Six elements for five fields. Here the number in the message is the real count, and the route
  // picks the wording of the rest.
  auto longer = parse(R"(["t","x",[],true,null,1])");
  EXPECT_EQ(from_value<Spec>(*longer).error().message, "invalid length 6, expected fewer elements in array");
  EXPECT_EQ(from_value<Spec>(*longer, kBufferedProtocolRoute).error().message,
            "invalid length 6, expected 5 elements in sequence");
}

TEST(JsonRecord, UnknownKeysRefusedWhereTheRecordSaysSo) {
  // The error stands at the closing quote of the key, column 11, so the value 2 is not read first.
  EXPECT_EQ(read<Pair2>(R"({"a":1,"zz":2})").error().display(),
            "unknown field `zz`, expected `a` or `b` at line 1 column 11");
  EXPECT_EQ(read<NoFields>(R"({"q":1})").error().message, "unknown field `q`, there are no fields");
  EXPECT_TRUE(read<NoFields>("{}").has_value());
  // The two records here that refuse unknown keys have two fields and none, so the "one of"
  // wording for longer lists is checked by calling the message function directly.
  const std::string_view three[] = {"x", "y", "z"};
  EXPECT_EQ(msg::unknown_field("w", three), "unknown field `w`, expected one of `x`, `y`, `z`");
}

// The texts parse without fault; the failures come from fitting the tree to the record. Some
// wording differs from the text route: null is called a unit value, and a large float is written
// out in full digits instead of with an exponent.
TEST(JsonRecord, ValueTreeRouteMessagesCarryNoPosition) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"a":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"a":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"a":1e21})", "invalid type: floating point `1000000000000000000000.0`, expected u64"},
      {R"({"a":null})", "invalid type: unit value, expected u64"},
      {R"({"a":"q\"\\"})", R"(invalid type: string "q\"\\", expected u64)"},
      {R"({"b":true})", "missing field `a`"},
      {R"({"a":1,"c":0})", "unknown field `c`, expected `a` or `b`"},
      {R"({"a":1,"b":3})", "invalid type: integer `3`, expected a boolean"},
      {R"(7)", "invalid type: integer `7`, expected struct Pair2"},
      {R"([1,true,false])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto tree = parse(c.text);
    // The syntax has to be good, so that the error checked below can come from nothing but the
    // record.
    ASSERT_TRUE(tree);
    auto r = from_value<Pair2>(*tree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().line, 0u);
    EXPECT_EQ(r.error().display(), c.message);
  }
  // The buffered form of text keeps a repeated key, so it is still refused.
  auto buffered = parse_buffered(R"({"a":1,"a":2})");
  // `parse` would have kept the later 2 alone and the record would have read well; the repeat can
  // be refused because `parse_buffered` keeps both members.
  EXPECT_EQ(from_value<Pair2>(*buffered, kBufferedProtocolRoute).error().message, "duplicate field `a`");
}

// Both columns of the table must be kept apart, since the same fault is named by its length on one
// route and by its element on the other.
TEST(JsonRecord, FixedLengthGroupsByRoute) {
  // Tool arguments (buffered protocol route) decode the elements first and
  // count the surplus after; the other value routes count first.
  struct Case {
    std::string_view text;
    std::string_view tree;      // value-tree route
    std::string_view protocol;  // buffered protocol route
  };
  // `["x"]` shows the order of the checks: the tree route sees one element where two are needed
  // and stops, while the protocol route decodes "x" first and reports its type. In `[1,2,"x"]` the
  // surplus "x" is counted but not decoded, so both routes report a length.
  const Case arrays[] = {
      {"[1]", "invalid length 1, expected an array of length 2", "invalid length 1, expected an array of length 2"},
      {R"(["x"])", "invalid length 1, expected an array of length 2", R"(invalid type: string "x", expected f64)"},
      {R"([1,2,"x"])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"([1,"x",3])", "invalid length 3, expected fewer elements in array", R"(invalid type: string "x", expected f64)"},
      {"{}", "invalid type: map, expected an array of length 2", "invalid type: map, expected an array of length 2"},
  };
  for (const auto& c : arrays) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v);
    // The extra parentheses keep the comma in `std::array<double, 2>` from splitting the macro's
    // arguments; the alias `P` further down serves the same end.
    EXPECT_EQ((from_value<std::array<double, 2>>(*v).error().message), c.tree);
    EXPECT_EQ((from_value<std::array<double, 2>>(*v, kBufferedProtocolRoute).error().message), c.protocol);
  }
  // A pair follows the same order of checks as an array but calls itself a tuple in its message.
  const Case pairs[] = {
      {"[]", "invalid length 0, expected a tuple of size 2", "invalid length 0, expected a tuple of size 2"},
      {R"(["x"])", "invalid length 1, expected a tuple of size 2", R"(invalid type: string "x", expected u32)"},
      {R"([1,2,"x"])", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v);
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(from_value<P>(*v).error().message, c.tree);
    EXPECT_EQ(from_value<P>(*v, kBufferedProtocolRoute).error().message, c.protocol);
  }
  // A good input on the protocol route: the integer 1 is taken by a float element.
  EXPECT_EQ((from_value<std::array<float, 2>>(*parse("[1,2.5]"), kBufferedProtocolRoute).value()),
            (std::array<float, 2>{1.0f, 2.5f}));
}

TEST(JsonRecord, ObjectOfFreeFormValues) {
  // The repeated "b" changes type, from an array to a boolean, and the later one is kept; the keys
  // then come out sorted, not as read.
  auto o = read<Object>(R"({"b":[1,-2],"a":{"x":1.5},"b":true})");
  ASSERT_TRUE(o) << o.error().display();
  EXPECT_EQ(write_compact(*o).value(), R"({"a":{"x":1.5},"b":true})");
  EXPECT_EQ(read<Object>("[1]").error().display(), "invalid type: sequence, expected a map at line 1 column 3");
  // A default-made `Value` is null, which does not count as an empty object.
  EXPECT_EQ(from_value<Object>(Value(), kBufferedProtocolRoute).error().message,
            "invalid type: unit value, expected a map");
  // Signed values inside a free-form object must come through with their kind, so the result is
  // compared with the parsed object itself.
  EXPECT_EQ(from_value<Object>(*parse(R"({"k":-1})")).value(), *parse(R"({"k":-1})")->as_object());
}

TEST(JsonRecord, ErrorFormIsReadFromTheMessageOpening) {
  // The forms are told apart by how the message begins. Two cases quote "unknown field" further
  // in, within a variant name and within a string value, and would be misjudged by a search
  // through the whole text.
  const std::pair<std::string_view, ErrorForm> cases[] = {
      {"unknown field `x`, expected `a`", ErrorForm::UnknownField},
      {"unknown variant `unknown field`, expected `a`", ErrorForm::UnknownVariant},
      {"missing field `a`", ErrorForm::MissingField},
      {"duplicate field `a`", ErrorForm::DuplicateField},
      {"invalid type: string \"unknown field `x`\", expected u64", ErrorForm::InvalidType},
      {"invalid value: integer `-1`, expected u64", ErrorForm::InvalidValue},
      {"invalid length 3, expected 2 elements in sequence", ErrorForm::InvalidLength},
      {"trailing characters", ErrorForm::Syntax},
  };
  for (const auto& [text, form] : cases) EXPECT_EQ(JsonError{std::string(text)}.form(), form) << text;
}

// The same record gives two key orders, depending on whether it is written directly or built into
// a tree first.
TEST(JsonRecord, ValueBuilderSortsKeysWhileWritersKeepKeyOrder) {
  const TopologyStats s{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(write_compact(to_value(s)).value(),
            R"({"isolated_nodes":4,"max_in_degree":3,"max_out_degree":2,"max_sym_degree":6,"self_loops":1,"sym_arcs":5})");
  EXPECT_EQ(write_compact(s).value(),
            R"({"self_loops":1,"max_out_degree":2,"max_in_degree":3,"isolated_nodes":4,"sym_arcs":5,"max_sym_degree":6})");
  // Fields are matched by key, so the sorted order of the tree does no harm on the way back.
  EXPECT_EQ(from_value<TopologyStats>(to_value(s)).value(), s);
}

// ---- random round trips -----------------------------------------------------

struct Sample {
  // The fields cover the kinds of value a record can nest here: both float widths, signed and
  // unsigned integers, text, an optional, a vector, a fixed array, a map and a list of records. A
  // field added here also needs a line in the description, in `sample()` and in `expect_same()`,
  // or the round trip won't test it.
  double f64 = 0;
  float f32 = 0;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  bool flag = false;
  std::string text;
  std::optional<double> maybe;
  std::vector<float> list;
  std::array<double, 2> pair{};
  std::map<std::string, std::int64_t> table;
  std::vector<FileEntry> files;
};

}  // namespace

template <>
struct Describe<Sample> {
  static constexpr auto record = json::record<Sample>(
      "Sample", json::field("f64", &Sample::f64), json::field("f32", &Sample::f32), json::field("u", &Sample::u),
      json::field("i", &Sample::i), json::field("flag", &Sample::flag), json::field("text", &Sample::text),
      json::field("maybe", &Sample::maybe), json::field("list", &Sample::list), json::field("pair", &Sample::pair),
      json::field("table", &Sample::table), json::field("files", &Sample::files));
};

namespace {

// Compares the bytes because `==` takes 0.0 and -0.0 as equal, and a lost sign would go unseen.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Makes records from a seeded engine. The draws share one stream, so adding, removing or
// reordering a draw changes the values that come after it.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  // Reads 64 random bits as a double, which spreads the values over the whole range of exponents,
  // subnormals among them. NaN and infinity are drawn again, since JSON has no literal for them.
  double f64() {
    for (;;) {
      const std::uint64_t bits = rng_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // About one time in four the low 32 bits, taken as a signed integer, are divided by 8
      // instead. That gives short exact fractions, such as 12 / 8 = 1.5, which raw bits would
      // hardly ever produce.
      if (std::isfinite(d)) return pick(4) == 0 ? static_cast<double>(static_cast<std::int32_t>(bits)) / 8 : d;
    }
  }
  // The same rejection at 32 bits, using the low half of a draw.
  float f32() {
    for (;;) {
      const auto bits = static_cast<std::uint32_t>(rng_());
      float f;
      std::memcpy(&f, &bits, sizeof f);
      if (std::isfinite(f)) return f;
    }
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint64_t pick(std::uint64_t n) { return rng_() % n; }
  // The random shift of 0 to 63 bits varies the magnitude: a shift of 63 leaves 0 or 1, a shift of
  // 0 the full width. Without it nearly all values would have 19 or 20 digits.
  std::uint64_t u64() { return rng_() >> pick(64); }
  std::string text() {
    std::string s;
    // Between 0 and 11 code points, so empty strings occur, also as map keys.
    const std::size_t n = pick(12);
    for (std::size_t k = 0; k < n; ++k) {
      std::uint32_t cp;
      switch (pick(4)) {
        case 0: cp = static_cast<std::uint32_t>(pick(0x20)); break;  // control characters
        // Indexes a literal of five characters, among them the quote and the backslash that must
        // be escaped; `pick(5)` stops short of its terminating zero.
        case 1: cp = "\"\\/ae"[pick(5)]; break;
        // Runs from 0x80 to 0xd7ff, and the default case from 0xe000 to 0x10ffff. The gap between
        // them is the surrogates, which have no valid UTF-8 form and which the reader refuses.
        case 2: cp = 0x80 + static_cast<std::uint32_t>(pick(0xd800 - 0x80)); break;
        default: cp = 0xe000 + static_cast<std::uint32_t>(pick(0x110000 - 0xe000)); break;
      }
      append_cp(s, cp);
    }
    return s;
  }
  Sample sample() {
    Sample s;
    s.f64 = f64();
    s.f32 = f32();
    s.u = u64();
    s.i = static_cast<std::int64_t>(u64()) * (pick(2) ? -1 : 1);
    s.flag = pick(2);
    s.text = text();
    if (pick(2)) s.maybe = f64();
    // Draws 0 to 3 elements. The count is drawn once, before the loop, so the draws within it
    // don't change its length.
    for (std::size_t k = pick(4); k > 0; --k) s.list.push_back(f32());
    s.pair = {f64(), f64()};
    // Two equal keys share one entry and the later value stays, so the table can be smaller than
    // the count drawn.
    for (std::size_t k = pick(4); k > 0; --k) s.table[text()] = static_cast<std::int64_t>(u64());
    for (std::size_t k = pick(3); k > 0; --k) s.files.push_back({u64(), u64()});
    return s;
  }

 private:
  // Encodes one code point as UTF-8, with the length chosen by its range. It checks nothing
  // itself: the caller must not pass surrogates or values above 0x10ffff.
  static void append_cp(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // For 0xe9 the upper bits are 3, giving 0xc3, and the low six bits are 0x29, giving 0xa9.
      s += static_cast<char>(0xc0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xe0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      // For 0x1f600 the four bytes are f0 9f 98 80, the lead byte taking the bits above the lowest
      // 18.
      s += static_cast<char>(0xf0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }
  std::mt19937_64 rng_;
};

// Compares the floating point fields bit by bit and the others with `==`. A failed ASSERT returns
// from this helper alone, so the calling test goes on with its next step.
void expect_same(const Sample& a, const Sample& b) {
  EXPECT_TRUE(same_bits(a.f64, b.f64)) << a.f64 << " vs " << b.f64;
  EXPECT_TRUE(same_bits(a.f32, b.f32)) << a.f32 << " vs " << b.f32;
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.text, b.text);
  // Must hold before both optionals are dereferenced below.
  ASSERT_EQ(a.maybe.has_value(), b.maybe.has_value());
  if (a.maybe) {
    EXPECT_TRUE(same_bits(*a.maybe, *b.maybe));
  }
  // The sizes have to agree before the loop, which indexes both lists by the length of the first.
  ASSERT_EQ(a.list.size(), b.list.size());
  for (std::size_t k = 0; k < a.list.size(); ++k) EXPECT_TRUE(same_bits(a.list[k], b.list[k]));
  EXPECT_TRUE(same_bits(a.pair[0], b.pair[0]));
  EXPECT_TRUE(same_bits(a.pair[1], b.pair[1]));
  EXPECT_EQ(a.table, b.table);
  EXPECT_EQ(a.files, b.files);
}

TEST(JsonRecord, RandomRecordsRoundTripThroughEveryWriter) {
  // The seed is fixed, so a failure comes back on the next run with the same records.
  Gen gen(20261216);
  for (int n = 0; n < 300; ++n) {
    const Sample s = gen.sample();
    for (Layout layout : {Layout::Pretty, Layout::Compact}) {
      auto text = layout == Layout::Pretty ? write_pretty(s) : write_compact(s);
      ASSERT_TRUE(text);
      auto back = read<Sample>(*text);
      ASSERT_TRUE(back) << back.error().display() << "\n" << *text;
      expect_same(s, *back);
      auto again = layout == Layout::Pretty ? write_pretty(*back) : write_compact(*back);
      // Comparing the text too asks more than equal records do: writing what was read must give
      // the same bytes, in key order, number form and layout.
      ASSERT_EQ(*again, *text);
      // The same text in 1-byte pieces reads the same record.
      std::size_t at = 0;
      const std::string& t = *text;
      // Lives outside the lambda because the returned view points at it. The next call overwrites
      // it, so a reader that held on to an earlier piece would see the wrong byte.
      char one;
      auto streamed = read<Sample>(ChunkSource([&]() -> std::string_view {
        // An empty view tells the reader that the input has ended.
        if (at >= t.size()) return {};
        one = t[at++];
        return std::string_view(&one, 1);
      }));
      ASSERT_TRUE(streamed) << streamed.error().display();
      expect_same(s, *streamed);
    }
    // Through the value builder and back from the tree.
    auto tree_back = from_value<Sample>(to_value(s));
    ASSERT_TRUE(tree_back) << tree_back.error().display();
    expect_same(s, *tree_back);
  }
}

}  // namespace
}  // namespace orbel::json
