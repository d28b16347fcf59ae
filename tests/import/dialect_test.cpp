#include "import/dialect.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "test_paths.hpp"

namespace orbel::import {
namespace {

using store::IdType;
using store::PropKind;
using store::PropType;

std::string fixture(const char* name) {
  std::ifstream in(std::string(ORBEL_TEST_DATA) + "/import/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The texts of the guesses, in order.
std::vector<std::string> decision_texts(Dialect const& d) {
  std::vector<std::string> out;
  for (auto const& x : d.decisions) out.push_back(x.text);
  return out;
}

Dialect sniff(std::string_view text, std::string_view name = "edges.txt", SniffOptions options = {}) {
  auto d = sniff_dialect(text, name, options);
  EXPECT_TRUE(d) << d.error();
  return d ? *d : Dialect{};
}

std::string repeat(std::string_view line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST(DialectTest, WhitespacePairsWithACutLastLine) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "a" + std::to_string(i) + " b" + std::to_string(i) + (i < 99 ? "\n" : "");
  auto d = sniff(text);
  EXPECT_EQ(d.delimiter, Delimiter::Whitespace);
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.id_type, IdType::Utf8);
  EXPECT_FALSE(d.header);
  EXPECT_EQ(d.sampled_rows, 99u);
}

// A header with fewer names than the data has columns, asked for or found,
// leaves the columns past it unnamed: the check for row-ID columns must not
// read a name that is not there (a distinct third column once crashed it).
TEST(DialectTest, AHeaderShorterThanTheDataNamesOnlyItsColumns) {
  for (auto header : {HeaderOption::Yes, HeaderOption::Detect}) {
    for (std::string_view text : {"a,b\nx,y,1\ny,z,2\nz,x,3\nx,z,4\n", "a\nx,y,1\ny,z,2\nz,x,3\nx,z,4\n"}) {
      SCOPED_TRACE(text);
      SniffOptions options;
      options.header = header;
      auto d = sniff_dialect(text, "edges.csv", options);
      ASSERT_TRUE(d) << d.error();
      // A header one name short of every row is the row names' shape (R's
      // write.table, pandas' index_label=False): the first field is left
      // out and the names are the endpoints'. Found, `a,b` is no header
      // (names no rule knows) but an edge of a line one field short.
      bool const row_names = header == HeaderOption::Yes && text.starts_with("a,b\n");
      EXPECT_EQ(d->index_column, row_names);
      EXPECT_EQ(d->width, row_names ? 2u : 3u);
      EXPECT_EQ(d->source_field, 0u);
      EXPECT_EQ(d->target_field, 1u);
    }
  }
}

TEST(DialectTest, SmallIntegersNeedNoHeader) {
  auto d = sniff("1,2\n2,3\n3,1\n");
  EXPECT_EQ(d.delimiter, Delimiter::Comma);
  EXPECT_FALSE(d.header);
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.id_type, IdType::I64);
  EXPECT_EQ(d.source_name, "source");
  EXPECT_EQ(d.target_name, "target");
  EXPECT_TRUE(d.extra.empty());
  EXPECT_FALSE(d.directed_hint);
  EXPECT_FALSE(d.weight_hint);
  EXPECT_EQ(dialect_json(d),
            R"({"delimiter":"comma","comments":[],"header":null,"skip_lines":0,"quoted":false,"width":2,)"
            R"("id_type":"int64","source_name":"source","target_name":"target","extra":[],"directed_hint":null,)"
            R"("sampled_rows":3,"notes":[]})");
}

TEST(DialectTest, HeaderByNumericEvidence) {
  auto d = sniff("source,target,weight\n1,2,0.5\n2,3,1.5\n");
  ASSERT_TRUE(d.header);
  EXPECT_EQ(*d.header, (std::vector<std::string>{"source", "target", "weight"}));
  ASSERT_EQ(d.extra.size(), 1u);
  EXPECT_EQ(d.extra[0], (ExtraColumn{"weight", PropType::of(PropKind::F64)}));
  EXPECT_EQ(d.weight_hint, (WeightHint{"weight", store::WeightKind::Strength}));
  EXPECT_EQ(d.sampled_rows, 2u);
  EXPECT_EQ(d.id_type, IdType::I64);
}

TEST(DialectTest, HeaderByEndpointNames) {
  auto d = sniff("From;To\nalice;bob\nbob;carol\n");
  EXPECT_EQ(d.delimiter, Delimiter::Semicolon);
  ASSERT_TRUE(d.header);
  EXPECT_EQ(d.source_name, "From");
  EXPECT_EQ(d.target_name, "To");
  EXPECT_EQ(d.id_type, IdType::Utf8);

  // A comment right above the rows whose words the header rules take is the
  // header (numpy's savetxt writes it so); it stays no data line.
  auto c = sniff("# Source Target\nalice bob\nbob carol\n");
  ASSERT_TRUE(c.header);
  EXPECT_TRUE(c.header_in_comment);
  EXPECT_EQ(c.lines_before_rows(), 0u);
  EXPECT_EQ(c.comments, "#");
  EXPECT_EQ(c.source_name, "Source");
  EXPECT_EQ(c.sampled_rows, 2u);

  // Header options override the evidence.
  auto yes = sniff("a b\nc d\n", "x", SniffOptions{HeaderOption::Yes, {}});
  EXPECT_EQ(yes.source_name, "a");
  auto no = sniff("source,target\n1,2\n", "x", SniffOptions{HeaderOption::No, {}});
  EXPECT_FALSE(no.header);
  EXPECT_EQ(no.id_type, IdType::Utf8);
}

TEST(DialectTest, KonectAndMatrixMarketBanners) {
  auto k = sniff(fixture("konect_sym.txt"), "out.konect");
  EXPECT_EQ(k.comments, "%");
  EXPECT_EQ(k.directed_hint, (DirectedHint{false, "KONECT header `% sym`"}));
  EXPECT_EQ(k.sampled_rows, 6u);
  EXPECT_EQ(k.id_type, IdType::I64);

  EXPECT_FALSE(k.bipartite);

  auto a = sniff("% asym positive\n1 2\n");
  EXPECT_EQ(a.directed_hint, (DirectedHint{true, "KONECT header `% asym`"}));
  EXPECT_FALSE(a.bipartite);

  // The sides' vertex numbers become text IDs with the side's prefix.
  auto b = sniff(fixture("konect_bip.txt"), "out.konect");
  EXPECT_TRUE(b.bipartite);
  // KONECT's format has bipartite networks undirected.
  EXPECT_EQ(b.directed_hint, (DirectedHint{false, "KONECT header `% bip`, a bipartite graph"}));
  ASSERT_EQ(b.decisions.size(), 1u);
  EXPECT_EQ(b.decisions[0].kind, "direction");
  EXPECT_EQ(b.decisions[0].option, "--directed");
  EXPECT_EQ(b.id_type, IdType::Utf8);
  EXPECT_EQ(b.width, 2u);
  EXPECT_NE(dialect_json(b).find(R"("bipartite":true)"), std::string::npos) << dialect_json(b);
  // `bip` only as KONECT's first banner word.
  EXPECT_FALSE(sniff("% the bip dataset\n1 2\n2 3\n").bipartite);
  EXPECT_FALSE(sniff("# bip unweighted\n1 2\n2 3\n").bipartite);

  auto mm = sniff(fixture("road.mtx"), "road.mtx");
  EXPECT_EQ(mm.skip_lines, 1u);
  EXPECT_EQ(mm.directed_hint, (DirectedHint{false, "Matrix Market header says `symmetric`"}));
  EXPECT_EQ(mm.width, 2u);  // the size line of three counts is not a row
  EXPECT_EQ(mm.sampled_rows, 5u);
  EXPECT_TRUE(mm.extra.empty());

  auto general = sniff("%%MatrixMarket matrix coordinate real general\n3 3 2\n1 2 0.5\n2 3 1.5\n");
  EXPECT_EQ(general.directed_hint, (DirectedHint{true, "Matrix Market header says `general`"}));
  EXPECT_EQ(general.width, 3u);
}

TEST(DialectTest, DirectionFromCommentsAndName) {
  struct Case {
    const char* text;
    const char* name;
    std::optional<DirectedHint> hint;
  };
  const Case cases[] = {
      {"# Undirected graph: roads\n1 2\n", "x.txt", DirectedHint{false, "header comment `Undirected graph: roads`"}},
      // SNAP's heading: its first word decides, whatever follows it.
      {"# Directed graph (each unordered pair of nodes is saved once): Wiki-Vote.txt\n1 2\n", "x.txt",
       DirectedHint{true,
                    "header comment `Directed graph (each unordered pair of nodes is saved once): Wiki-Vote.txt`"}},
      {"# Undirected graph (each unordered pair of nodes is saved once): com-amazon.ungraph.txt\n1 2\n", "x.txt",
       DirectedHint{false, "header comment `Undirected graph (each unordered pair of nodes is saved once): "
                           "com-amazon.ungraph.txt`"}},
      // A comment's first word names a direction before a word further in;
      // where none begins so, the first `directed` or `undirected` does.
      {"# Graph of roads; each unordered pair once\n1 2\n", "x.txt", std::nullopt},
      {"# not a directed graph\n1 2\n", "x.txt", std::nullopt},
      {"# An undirected graph\n1 2\n", "x.txt", DirectedHint{false, "header comment `An undirected graph`"}},
      {"# Graph: undirected\n1 2\n", "x.txt", DirectedHint{false, "header comment `Graph: undirected`"}},
      {"# Network (undirected)\n1 2\n", "x.txt", DirectedHint{false, "header comment `Network (undirected)`"}},
      {"# Wiki-Vote\n# A directed network, each undirected pair once\n1 2\n", "x.txt",
       DirectedHint{true, "header comment `A directed network, each undirected pair once`"}},
      {"# a non-directed graph\n1 2\n", "x.txt", std::nullopt},
      {"# made from undirected data\n# Directed, one line per arc\n1 2\n", "x.txt",
       DirectedHint{true, "header comment `Directed, one line per arc`"}},
      {"#  % Directed graph  \n1 2\n", "x.txt", DirectedHint{true, "header comment `Directed graph`"}},
      {"% bip unweighted\n% directed edges\n1 2\n", "x.txt", DirectedHint{false, "KONECT header `% bip`, a bipartite graph"}},
      {"# nodes: 3\n1 2\n", "roadNet-ungraph.txt", DirectedHint{false, "the file name `roadNet-ungraph.txt`"}},
      {"# nodes: 3\n1 2\n", "x.txt", std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(sniff(c.text, c.name).directed_hint, c.hint) << c.text;
}

// Blank lines and rows of nothing but delimiters are no lines of the
// sample: a run of them longer than it leaves the rows below it in.
TEST(DialectTest, BlankAndEmptyRowsDoNotFillTheSample) {
  for (std::string_view filler : {"\n", ",\n", " ; \r\n"}) {
    SCOPED_TRACE(filler);
    auto d = sniff("source,target,w\n" + repeat(filler, 25'000) + "a,b,1\nb,c,2\n");
    ASSERT_TRUE(d.header);
    EXPECT_EQ(d.sampled_rows, 2u);
    ASSERT_EQ(d.extra.size(), 1u);
    EXPECT_EQ(d.extra[0].ty, PropType::of(PropKind::I64));
  }
}

TEST(DialectTest, HashAsDataWhenMostLinesStartWithIt) {
  auto d = sniff(repeat("#a #b\n", 10));
  EXPECT_EQ(d.comments, "");
  EXPECT_EQ(decision_texts(d),
            (std::vector<std::string>{"most lines start with `#`, so it is read as data, not as a comment",
                                      "line 1 `#a #b` is read as an edge, as its words name no column this reader "
                                      "knows; pass --header if it names the columns"}));
  EXPECT_EQ(d.sampled_rows, 10u);

  auto few = sniff_dialect(repeat("#a #b\n", 4), "x", {});
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error(), "the file has only comment lines");
}

TEST(DialectTest, UnixTimeThirdColumnIsNoWeight) {
  auto d = sniff("1 2 1600000000\n2 3 1600000100\n3 1 1600000200\n");
  ASSERT_EQ(d.extra.size(), 1u);
  EXPECT_EQ(d.extra[0], (ExtraColumn{"col3", PropType::of(PropKind::I64)}));
  EXPECT_EQ(decision_texts(d),
            (std::vector<std::string>{"column 3 looks like Unix times, so it is the property `col3`, not a weight; "
                                      "pass --weight col3:strength to weigh the edges by it"}));
  EXPECT_FALSE(d.weight_hint);

  // Named columns: time words give no hint, weight words give their kind.
  struct Case {
    const char* header;
    std::optional<store::WeightKind> kind;
  };
  const Case cases[] = {
      {"Time", std::nullopt},
      {"created_at", std::nullopt},
      {"dist", store::WeightKind::Distance},
      {"Count", store::WeightKind::Count},
      {"sim", store::WeightKind::Similarity},
      {"cost", store::WeightKind::Cost},
      {"capacity", std::nullopt},  // unknown word over Unix-time values
  };
  for (auto const& c : cases) {
    auto h = sniff(std::string("a b ") + c.header + "\n1 2 1600000000\n2 3 1600000100\n");
    ASSERT_TRUE(h.header) << c.header;
    if (c.kind) {
      EXPECT_EQ(h.weight_hint, (WeightHint{c.header, *c.kind})) << c.header;
    } else {
      EXPECT_FALSE(h.weight_hint) << c.header;
    }
    EXPECT_TRUE(h.notes.empty()) << c.header;
  }
  auto other = sniff("a b capacity\n1 2 3\n2 3 4\n");
  EXPECT_EQ(other.weight_hint, (WeightHint{"capacity", store::WeightKind::Strength}));
}

// Where the endpoints stand when the first columns are no endpoints: names
// of an end with what it holds (`source_node`, `from_account`, `:START_ID`),
// travel words, a column named as a row ID. Names and position place them,
// never how often values recur or their range; every placement no name
// forces is a decision naming --source and --target.
TEST(DialectTest, EndpointsAfterRowIdsAndByTheirNames) {
  struct Case {
    char const* text;
    std::size_t source, target;
    char const* weight;   // the weight guess, empty for none
    char const* guess;    // the decision kind expected, empty for none
  };
  Case const cases[] = {
      {"id,source_node,target_node,weight\n1,a,b,1.5\n2,b,c,2\n3,c,a,1\n4,a,c,3\n", 1, 2, "weight", ""},
      {"trip_id,origin,destination,flow\n11,a,b,1.5\n12,b,c,2\n13,c,a,1\n14,a,c,3\n", 1, 2, "flow", ""},
      {"transaction_id,from_account,to_account,amount\n7,a,b,10\n8,b,c,20\n9,c,a,5\n10,a,c,1\n", 1, 2, "amount",
       ""},
      {"edge_id,from_node,to_node\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", ""},
      {":START_ID,:END_ID,:TYPE\na,b,KNOWS\nb,c,KNOWS\nc,a,LIKES\n", 0, 1, "", ""},
      {"rel_id,start_node,end_node\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", ""},
      {"id,Quelle,Ziel,Gewicht\n1,a,b,1.5\n2,b,c,2\n3,c,a,1\n4,a,c,3\n", 1, 2, "Gewicht", ""},
      {"weight,source_node,target_node\n1.5,a,b\n2,b,c\n1,c,a\n", 1, 2, "weight", ""},
      {"a_id,a_name,b_id,b_name\n1,ann,2,bob\n2,bob,3,cy\n3,cy,1,ann\n", 0, 2, "", ""},
      // `key` is named a row ID; otherwise the first two, by position, said.
      {"key,p,q\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", "endpoints"},
      // An ID name and a time set aside alike, whichever stands first.
      {"trip_id,start_time,p,q\n1,2024-01-01 08:00,a,b\n2,2024-01-02 09:00,b,c\n3,2024-01-03 10:00,c,a\n", 2, 3, "",
       "endpoints"},
      {"start_time,trip_id,p,q\n2024-01-01 08:00,1,a,b\n2024-01-02 09:00,2,b,c\n2024-01-03 10:00,3,c,a\n", 2, 3, "",
       "endpoints"},
      {"ts,id,p,q,w\n1704067200,1,a,b,0.5\n1704067300,2,b,c,1\n1704067400,3,c,a,2\n", 2, 3, "w", "endpoints"},
      {"person1,person2,score\na,b,1\nb,c,2\nc,a,3\n", 0, 1, "score", "endpoints"},
      // Without a header nothing names a column: a Unix time or an event
      // number before text IDs leaves the endpoints first, with the other
      // reading named.
      {"1704067200,a,b,1.5\n1704067300,b,c,2\n1704067400,c,a,1\n1704067500,a,c,3\n", 0, 1, "", "endpoints"},
      // One row per user, each a value of its own, and four-digit student
      // numbers: the names and positions place them, not their recurrence or
      // their range.
      {"user,item,rating\nu1,i1,4\nu2,i1,3\nu3,i2,5\nu4,i3,1\n", 0, 1, "rating", "endpoints"},
      {"student,course,grade\n1001,c1,2.5\n1002,c1,1.0\n1003,c2,1.7\n1004,c3,3.0\n", 0, 1, "grade", "endpoints"},
      {"user_id,item_id,rating\n1201,1001,4\n1202,1001,3\n1203,1002,5\n1204,1003,1\n", 0, 1, "rating", "endpoints"},
      {"source,target,duration\na,b,1500\nb,c,2100\nc,a,1999\n", 0, 1, "duration", ""},
      // Integer IDs: the first column is the sources even where each occurs once.
      {"1,10,0.5\n2,10,1.5\n3,11,2\n4,11,1\n", 0, 1, "weight", ""},
      // Weights that look like years under weight names.
      {"source,target,weight\na,b,1500\nb,c,2100\nc,a,1999\n", 0, 1, "weight", ""},
      {"source,target,bytes\na,b,1500\nb,c,2100\nc,a,1999\n", 0, 1, "bytes", ""},
      {"source,target,count\na,b,1500\nb,c,2100\nc,a,1999\n", 0, 1, "count", ""},
      // ID names in any case and spacing, and the names writers give their
      // row index: pandas' read_csv and reset_index, readr, tibble.
      {"Trip ID,origin,destination\n11,a,b\n12,b,c\n13,c,a\n", 1, 2, "", ""},
      {"Edge ID,Source,Target,Weight\n1,a,b,1.5\n2,b,c,2\n3,c,a,1\n", 1, 2, "Weight", ""},
      {"record id,from,to\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", ""},
      {"Row ID,p,q\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", "endpoints"},
      {"Unnamed: 0,from,to,w\n0,a,b,1\n1,b,c,2\n2,c,a,3\n", 1, 2, "w", ""},
      {"Unnamed: 0.1,Unnamed: 0,p,q\n0,5,a,b\n1,3,b,c\n2,9,c,a\n", 2, 3, "", "endpoints"},
      {"...1,p,q\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", "endpoints"},
      {"level_0,source,target\n0,a,b\n1,b,c\n2,c,a\n", 1, 2, "", ""},
      {"rownames,p,q\n1,a,b\n2,b,c\n3,c,a\n", 1, 2, "", "endpoints"},
      {"rowname,from,to\nr1,a,b\nr2,b,c\nr3,c,a\n", 1, 2, "", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = sniff(c.text, "edges.csv");
    EXPECT_EQ(d.source_field, c.source);
    EXPECT_EQ(d.target_field, c.target);
    EXPECT_EQ(d.weight_hint ? d.weight_hint->column : std::string(), c.weight);
    bool const said = std::any_of(d.decisions.begin(), d.decisions.end(),
                                  [](Decision const& x) { return x.kind == "endpoints"; });
    EXPECT_EQ(said, *c.guess != 0) << fmt::format("{}", fmt::join(decision_texts(d), "\n"));
    for (auto const& x : d.decisions)
      if (x.kind == "endpoints") {
        EXPECT_NE(x.text.find("pass --source and --target"), std::string::npos) << x.text;
      }
  }
}

// The common missing-value words in a column of numbers leave it numbers;
// in a column of text they are text. The user's words (--null) hold in
// every column, and the defaults then do not.
TEST(DialectTest, MissingValueWordsInNumberColumns) {
  struct Case {
    char const* third;  // the third column's values, one per line
    std::optional<std::vector<std::string>> null_words;
    PropKind kind;
  };
  Case const cases[] = {
      {"1.5 NA 2 null", std::nullopt, PropKind::F64},
      {"3 NULL 4 None", std::nullopt, PropKind::I64},
      {"3 #N/A 4 -", std::nullopt, PropKind::I64},
      {"0.5 NaN 2.5 \\N", std::nullopt, PropKind::F64},
      {"x NA y NA x y x y x x y NA x y x y", std::nullopt, PropKind::Categorical},
      {"1.5 n.a. 2 2", std::nullopt, PropKind::Utf8},
      {"1.5 n.a. 2 2", std::vector<std::string>{"n.a."}, PropKind::F64},
      {"1.5 NA 2 2", std::vector<std::string>{"n.a."}, PropKind::Utf8},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.third);
    std::string text = "source,target,w\n";
    std::istringstream values(c.third);
    std::string v;
    int i = 0;
    while (values >> v) text += fmt::format("n{},n{},{}\n", i, i + 1, v), ++i;
    SniffOptions options;
    options.null_words = c.null_words;
    auto d = sniff(text, "edges.csv", options);
    ASSERT_EQ(d.extra.size(), 1u);
    EXPECT_EQ(d.extra[0].ty.kind, c.kind);
    if (c.kind == PropKind::Utf8) {
      // Mostly numbers read as text is a guess, named with its option.
      ASSERT_FALSE(d.decisions.empty());
      EXPECT_EQ(d.decisions.back().kind, "text_column");
      EXPECT_EQ(d.decisions.back().option, "--null");
    }
  }
}

// Numbers in a written form the import does not read (a percentage, an
// amount, an accounting negative, `_` or Indian digit groups) leave a
// column text, and the import says why, whether some or all of its values
// are so written.
TEST(DialectTest, NumbersInUnreadFormsSayWhy) {
  struct Case {
    char const* third;  // the third column's values, split at `|`
    char const* reason;
  };
  Case const cases[] = {
      {"12,5 %|7 %|3,25 %", "a percentage"},
      {"€ 5,00|€ 12,50|€ 0,99", "an amount with its currency sign"},
      {"$5.00|$12.50|3.5", "an amount with its currency sign"},
      {"(1,234.56)|12.5|(7.25)", "an accounting negative in parentheses"},
      {"1_000|2_500|3", "digits grouped with `_`"},
      // LibreOffice en-IN "as shown": the semicolon is the delimiter still.
      {"1,23,456.78|12,34,567.50|5,00,000.00", "digits grouped in the Indian way"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.third);
    std::string text;
    std::istringstream values(c.third);
    std::string v;
    for (int i = 0; std::getline(values, v, '|'); ++i) text += fmt::format("n{};n{};{}\n", i, i + 1, v);
    auto d = sniff(text, "edges.csv");
    EXPECT_EQ(d.delimiter, Delimiter::Semicolon);
    ASSERT_EQ(d.extra.size(), 1u);
    EXPECT_EQ(d.extra[0].ty.kind, PropKind::Utf8);
    auto const said = std::find_if(d.decisions.begin(), d.decisions.end(),
                                   [](Decision const& x) { return x.kind == "text_column"; });
    ASSERT_NE(said, d.decisions.end()) << fmt::format("{}", fmt::join(decision_texts(d), "\n"));
    EXPECT_NE(said->text.find(c.reason), std::string::npos) << said->text;
  }
}

// A head of comments longer than the data (a tool's notes, SNAP's heading
// and counts) is comments: `# ` begins a comment's text, where a word joined
// to the byte (`#ai`) may be data. The head's size does not matter.
TEST(DialectTest, CommentHeadsLongerThanTheDataAreComments) {
  std::string notes;
  for (int i = 0; i < 11; ++i) notes += fmt::format("# note {} on how the data were gathered\n", i);
  std::string big;
  while (big.size() < (70u << 10)) big += "# " + std::string(70, 'x') + "\n";
  // More comment lines than the sample holds lines.
  std::string many;
  for (int i = 0; i < 30'000; ++i) many += fmt::format("# {}\n", i);
  struct Case {
    std::string what, text;
    std::string comments;
    std::uint64_t rows;
    IdType ids;
  };
  Case const cases[] = {
      {"11 notes over 4 edges", notes + "1 2\n2 3\n3 4\n4 1\n", "#", 4, IdType::I64},
      {"a 70 KiB head of two-field lines", big + "1 2\n2 3\n3 4\n4 1\n", "#", 4, IdType::I64},
      {"a head over text IDs", big + "a b\nb c\nc d\nd a\n", "#", 4, IdType::Utf8},
      {"30000 comment lines over 4 edges", many + "1 2\n2 3\n3 4\n4 1\n", "#", 4, IdType::I64},
      {"30000 % lines over text IDs", std::regex_replace(many, std::regex("#"), "%") + "a b\nb c\nc d\nd a\n", "%", 4,
       IdType::Utf8},
      {"KONECT's % lines", "% sym unweighted\n%\n% 4 4 4\n% one more\n% and another\n% last\n1 2\n2 3\n", "%", 2,
       IdType::I64},
      {"hashtags on most lines", repeat("#a #b\n", 10) + "c d\n", "", 11, IdType::Utf8},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = sniff(c.text);
    EXPECT_EQ(d.comments, c.comments);
    EXPECT_EQ(d.sampled_rows, c.rows);
    EXPECT_EQ(d.id_type, c.ids);
  }
}

// A column whose name is taken (`id`, or an earlier column's) is stored
// under another, and the decision says which.
TEST(DialectTest, RenamedColumnsAreSaid) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::string decision;
  };
  Case const cases[] = {
      {"source,target,id\na,b,x1\nb,c,x2\nc,a,x3\n", {"id_3"},
       "column 3 is named `id`, a name the import keeps for IDs, so it is stored as `id_3`"},
      {"source,target,w,w\na,b,1,2\nb,c,3,4\nc,a,5,6\n", {"w", "w_4"},
       "column 4 is named `w`, a name an earlier column has, so it is stored as `w_4`"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = sniff(c.text, "x.csv");
    std::vector<std::string> names;
    for (auto const& e : d.extra) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(std::any_of(d.decisions.begin(), d.decisions.end(), [&](Decision const& x) {
      return x.kind == "column_name" && x.text == c.decision;
    })) << ::testing::PrintToString(decision_texts(d));
  }
}

// Lines that begin with `#` joined to text and split like the data are
// data among text IDs (hashtags), whether few or most lines begin so; a
// title and lines of another shape stay comments. With integer IDs a `#`
// line is an edge commented out.
TEST(DialectTest, HashLinesOfTheDataShapeAreData) {
  std::string few = "# mentions\n";
  for (int i = 0; i < 12; ++i) few += fmt::format("{},@u{},{}\n", i % 3 == 0 ? "#tag" + std::to_string(i) : "@u" + std::to_string(i), i + 1, i);
  few += "# end of export\n";
  auto d = sniff(few);
  EXPECT_EQ(d.comments, "#");
  EXPECT_EQ(d.comment_shape_width, 3u);
  EXPECT_EQ(d.sampled_rows, 12u);
  EXPECT_FALSE(d.header);
  Dialect const& dd = d;
  EXPECT_TRUE(is_skipped_comment("# end of export", dd));
  EXPECT_FALSE(is_skipped_comment("#tag3,@u4,3", dd));
  EXPECT_TRUE(std::any_of(d.decisions.begin(), d.decisions.end(), [](Decision const& x) { return x.kind == "comments"; }));

  std::string most = "# mentions\nsrc,dst,w\n";
  for (int i = 0; i < 12; ++i) most += fmt::format("{},@u{},{}\n", i % 4 ? "#tag" + std::to_string(i) : "@u" + std::to_string(i), i + 1, i);
  auto m = sniff(most);
  ASSERT_TRUE(m.header);
  EXPECT_EQ(m.source_name, "src");
  EXPECT_EQ(m.comment_shape_width, 3u);
  EXPECT_EQ(m.sampled_rows, 12u);

  std::string ints;
  for (int i = 0; i < 12; ++i) ints += fmt::format("{}{} {}\n", i % 3 == 0 ? "#" : "", i, i + 1);
  auto commented = sniff(ints);
  EXPECT_EQ(commented.comment_shape_width, 0u);
  EXPECT_EQ(commented.sampled_rows, 8u);
  EXPECT_EQ(commented.id_type, IdType::I64);
}

// numpy's savetxt writes its header as `# ` and the names right above the
// rows: such a comment is the header where the header rules take its words
// as names of the columns below; other comments stay comments.
TEST(DialectTest, CommentRightAboveTheRowsAsTheHeader) {
  struct Case {
    char const* text;
    std::optional<std::vector<std::string>> header;
  };
  using Names = std::vector<std::string>;
  Case const cases[] = {
      {"# src dst w\n1 2 0.5\n2 3 1.5\n", Names{"src", "dst", "w"}},
      {"# a,b,c\n1,2,0.5\n2,3,1.5\n", Names{"a", "b", "c"}},
      {"# Wiki-Vote\n# FromNodeId\tToNodeId\n0\t1\n1\t2\n", Names{"FromNodeId", "ToNodeId"}},
      // Names no rule knows (the comment stays a comment, the rows the same
      // graph), a direction heading, a number, a blank line between, no
      // space after `#`, another count of fields.
      {"# child parent\nx y\ny z\nz w\n", std::nullopt},
      {"# a comment\na b\nb c\n", std::nullopt},
      {"# Directed graph\n1 2\n2 3\n", std::nullopt},
      {"# nodes 3\n1 2\n2 3\n", std::nullopt},
      {"# src dst\n\n1 2\n2 3\n", std::nullopt},
      {"#src dst\n1 2\n2 3\n", std::nullopt},
      {"# src dst w\n1 2\n2 3\n", std::nullopt},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = sniff(c.text);
    EXPECT_EQ(d.header, c.header);
    EXPECT_EQ(d.header_in_comment, c.header.has_value());
    EXPECT_EQ(d.lines_before_rows(), 0u);
    EXPECT_EQ(d.sampled_rows, std::string_view(c.text).starts_with("# child") ? 3u : 2u);
  }
  auto kept = sniff("# src dst w\n1 2 0.5\n2 3 1.5\n", "x", SniffOptions{HeaderOption::No, {}});
  EXPECT_FALSE(kept.header);
}

// A header the file does not force is said with the option that reads it
// otherwise. Words no rule knows over text are read as an edge, whatever
// the rows below hold: an edge whose two nodes stand nowhere else looks
// just like unknown names, so any rule on them would make the graph hang
// on which edge comes first. One taken by endpoint names alone is said too.
TEST(DialectTest, HeaderGuessesAreSaid) {
  char const* const cases[] = {
      "child,parent\nx,y\ny,z\nz,w\nq,w\n",
      "buyer;seller;kind\nann;bob;gift\nbob;cy;sale\ncy;ann;gift\n",
      "child,parent\nx,y\nz,w\nq,r\n",
      "ann,bob,gift\nbob,cy,sale\ncy,ann,gift\n",
      "child,parent\nx,child\ny,z\nz,w\n",
      "ann,bob\nbob,cy\ncy,ann\n",
  };
  for (auto const* text : cases) {
    SCOPED_TRACE(text);
    auto d = sniff(text);
    EXPECT_FALSE(d.header);
    auto const said = std::find_if(d.decisions.begin(), d.decisions.end(),
                                   [](Decision const& x) { return x.kind == "header"; });
    ASSERT_NE(said, d.decisions.end());
    EXPECT_EQ(said->option, "--header");
    EXPECT_TRUE(said->text.starts_with("line 1 `")) << said->text;
  }
  auto named = sniff("from;to\nann;bob\nbob;cy\n");
  ASSERT_TRUE(named.header);
  ASSERT_EQ(named.decisions.size(), 1u);
  EXPECT_EQ(named.decisions[0].option, "--no-header");
  // A word above numbers forces the header, and a line of numbers is no
  // word to say anything of.
  EXPECT_TRUE(sniff("source,target,weight\na,b,1\nb,c,2\n").decisions.empty());
  EXPECT_TRUE(sniff("1,2\n2,3\n3,1\n").decisions.empty());
}

// A headerless text edge list reads alike in every order of its lines: an
// isolated pair first (`TP53 MDM2` of a protein interaction list) is an
// edge as it is anywhere else, and the decisions are the same kinds.
TEST(DialectTest, TextEdgeListsReadAlikeInEveryOrder) {
  std::vector<std::string> lines = {"BARD1\tBRCA2\n", "BRCA1\tBARD1\n", "TP53\tMDM2\n", "MDM2\tMDM4\n"};
  std::sort(lines.begin(), lines.end());
  std::size_t orders = 0;
  do {
    std::string text;
    for (auto const& l : lines) text += l;
    SCOPED_TRACE(text);
    auto d = sniff(text);
    EXPECT_FALSE(d.header);
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.sampled_rows, 4u);
    std::vector<std::string> kinds;
    for (auto const& x : d.decisions) kinds.push_back(x.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"header"}));
    ++orders;
  } while (std::next_permutation(lines.begin(), lines.end()));
  EXPECT_EQ(orders, 24u);
}

// R's plain write.table(x, f): quoted names, no name over the row names,
// so the header is one field short; however few the rows, the header is
// the header and the row names are left out.
TEST(DialectTest, RWriteTableRowNamesInSmallFiles) {
  std::string const cases[] = {
      "\"source\" \"target\" \"weight\"\n\"1\" \"a\" \"b\" 1.5\n\"2\" \"b\" \"c\" 2\n\"3\" \"c\" \"a\" 0.5\n",
      "\"from\" \"to\"\n\"1\" \"a\" \"b\"\n\"2\" \"b\" \"c\"\n",
      "\"x\" \"y\" \"w\"\n\"1\" \"a\" \"b\" 3\n",
      // A sorted or subset frame keeps its rows' names, in no order.
      "\"source\" \"target\" \"w\"\n\"13\" \"a\" \"b\" 0.5\n\"115\" \"b\" \"c\" 1\n\"2\" \"c\" \"a\" 3\n",
      "\"user\" \"item\" \"n\"\n\"r7\" 1 2 5\n\"r2\" 2 3 1\n\"r9\" 3 1 2\n",
  };
  for (auto const& text : cases) {
    SCOPED_TRACE(text);
    auto d = sniff(text, "x.txt");
    EXPECT_EQ(d.delimiter, Delimiter::Whitespace);
    EXPECT_TRUE(d.index_column);
    ASSERT_TRUE(d.header);
    EXPECT_EQ(d.header->size(), d.width);
    EXPECT_TRUE(std::any_of(d.decisions.begin(), d.decisions.end(), [](Decision const& x) { return x.kind == "index"; }));
  }
  // Whatever the row names hold, unquoted too (quote = FALSE), on commas
  // (sep = ","), and pandas' to_csv(index_label=False) whose index has no
  // cell in the header; pandas' to_csv(sep=" ") writes the index's empty
  // cell as a leading space.
  struct Unquoted {
    std::string_view text;
    Delimiter delimiter;
    std::vector<std::string> header;
  };
  Unquoted const unquoted[] = {
      {"source,target,weight\n13,a,b,1\n115,b,c,2\n3,c,a,3\n", Delimiter::Comma, {"source", "target", "weight"}},
      {"source target weight\n13 a b 1\n115 b c 2\n3 c a 3\n", Delimiter::Whitespace, {"source", "target", "weight"}},
      {"source,target\n5,a,b\n9,b,c\n2,c,a\n", Delimiter::Comma, {"source", "target"}},
      {"from,to,w\n0,ann,bob,0.5\n1,bob,cy,1.25\n2,cy,ann,2\n", Delimiter::Comma, {"from", "to", "w"}},
      {"from,to\nr7,1,2\nr2,2,3\nr9,3,1\n", Delimiter::Comma, {"from", "to"}},
      {" source target weight\n0 a b 1\n1 b c 2\n2 c a 3\n", Delimiter::Whitespace, {"source", "target", "weight"}},
      {" from to w\n4 ann bob 0.5\n0 bob cy 1.25\n7 cy ann 2\n", Delimiter::Whitespace, {"from", "to", "w"}},
  };
  for (auto const& c : unquoted) {
    SCOPED_TRACE(c.text);
    auto d = sniff(c.text, "x.txt");
    EXPECT_EQ(d.delimiter, c.delimiter);
    EXPECT_TRUE(d.index_column);
    EXPECT_EQ(d.header, c.header);
    EXPECT_EQ(d.width, c.header.size());
    EXPECT_EQ(d.source_field, 0u);
    EXPECT_EQ(d.target_field, 1u);
    auto const said = std::find_if(d.decisions.begin(), d.decisions.end(), [](Decision const& x) { return x.kind == "index"; });
    ASSERT_NE(said, d.decisions.end());
    EXPECT_EQ(said->text.find("pandas writes over its index") != std::string::npos, c.text.starts_with(' '))
        << said->text;
  }
}

// R's write.table(d, f, sep=",", col.names=FALSE): each row's name quoted
// before quoted text and bare numbers, whatever the names hold (a sorted
// frame keeps its own). Shapes short of it keep their first column.
TEST(DialectTest, RRowNamesWithoutAHeader) {
  struct Case {
    std::string_view text;
    bool row_names;
  };
  Case const cases[] = {
      {"\"13\",\"n14\",\"x19\",36.9,2270,\"reply\"\n\"115\",\"n2\",\"n14\",1.5,300,\"post\"\n"
       "\"2\",\"x19\",\"n2\",4,12,\"reply\"\n",
       true},
      {"\"1\";\"a\";\"b\";0,5\n\"2\";\"b\";\"c\";1\n\"3\";\"c\";\"a\";2\n", true},
      // Three fields: a source written once each, a target and a weight.
      {"\"1\",\"a\",0.5\n\"2\",\"b\",1\n\"3\",\"c\",2\n", false},
      // Names that are no integers, or a name twice, or every field quoted.
      {"\"r1\",\"a\",\"b\",0.5\n\"r2\",\"b\",\"c\",1\n\"r3\",\"c\",\"a\",2\n", false},
      {"\"1\",\"a\",\"b\",0.5\n\"1\",\"b\",\"c\",1\n\"3\",\"c\",\"a\",2\n", false},
      {"\"1\",\"a\",\"b\",\"0.5\"\n\"2\",\"b\",\"c\",\"1\"\n\"3\",\"c\",\"a\",\"2\"\n", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = sniff(std::string(c.text), "x.csv");
    EXPECT_FALSE(d.header);
    EXPECT_EQ(d.index_column, c.row_names);
    bool const said = std::any_of(d.decisions.begin(), d.decisions.end(), [](Decision const& x) {
      return x.kind == "index" && x.text.find("R's row names") != std::string::npos;
    });
    EXPECT_EQ(said, c.row_names);
  }
}

// --decimal point over numbers written with a decimal comma, and
// --thousands none over digit groups, leave the column text, and say so.
TEST(DialectTest, NumbersTheOptionsRuleOutAreSaid) {
  struct Case {
    std::string_view text;
    FormSet forms;
    std::string decision;
  };
  Case const cases[] = {
      {"source;target;w\na;b;1,5\nb;c;2,25\nc;a;3\n", forms_of_mark(DecimalMark::Point),
       "column `w` is text: its numbers read only with a decimal comma (`1,5` on line 2), which the --decimal or "
       "--thousands given rules out; pass the ones that read them to use it as numbers"},
      {"source,target,w\na,b,\"1,234.5\"\nb,c,\"2,000.25\"\nc,a,3\n",
       form_bit(NumberForm{DecimalMark::Point, DigitGroups::None}) | form_bit(NumberForm{DecimalMark::Comma, DigitGroups::None}),
       ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    SniffOptions options;
    options.number_forms = c.forms;
    auto d = sniff_dialect(c.text, "x.csv", options);
    ASSERT_TRUE(d) << d.error();
    ASSERT_EQ(d->extra.size(), 1u);
    EXPECT_EQ(d->extra[0].ty.kind, store::PropKind::Utf8);
    std::vector<std::string> said;
    for (auto const& x : d->decisions)
      if (x.kind == "text_column") said.push_back(x.text);
    ASSERT_EQ(said.size(), 1u) << fmt::format("{}", fmt::join(decision_texts(*d), "\n"));
    if (!c.decision.empty()) EXPECT_EQ(said[0], c.decision);
    else EXPECT_NE(said[0].find("--decimal or --thousands given rules out"), std::string::npos) << said[0];
  }
}

TEST(DialectTest, RepeatedAndReservedExtraNames) {
  auto d = sniff("a,b,id,id\n1,2,3,4\n5,6,7,8\n");
  ASSERT_EQ(d.extra.size(), 2u);
  EXPECT_EQ(d.extra[0].name, "id_3");
  EXPECT_EQ(d.extra[1].name, "id_4");
  EXPECT_EQ(d.weight_hint, (WeightHint{"id_3", store::WeightKind::Strength}));

  auto dup = sniff("s,t,w,w,#\n1,2,3,x,z\n5,6,7,y,z\n");
  ASSERT_EQ(dup.extra.size(), 3u);
  EXPECT_EQ(dup.extra[0].name, "w");
  EXPECT_EQ(dup.extra[1].name, "w_4");
  EXPECT_EQ(dup.extra[2].name, "col5");  // an empty name after removing "#"
}

TEST(DialectTest, DelimiterChoice) {
  std::string pipes = repeat("a|b|c\n", 19) + "a|b\n";
  auto p = sniff(pipes);
  EXPECT_EQ(p.delimiter, Delimiter::Pipe);
  EXPECT_EQ(p.width, 3u);

  auto t = sniff("a\tb\tSmith, John\nc\td\tDoe, Jane\n");
  EXPECT_EQ(t.delimiter, Delimiter::Tab);
  EXPECT_EQ(t.width, 3u);

  auto q = sniff("\"a, b\",c\n\"d\",e\n");
  EXPECT_EQ(q.delimiter, Delimiter::Comma);
  EXPECT_TRUE(q.quoted);
  EXPECT_EQ(q.width, 2u);

  auto forced = sniff_dialect("a b\nc d\n", "x", SniffOptions{HeaderOption::Detect, Delimiter::Comma});
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error(),
            "splitting on comma does not give at least two columns on most lines: line 1 (`a b`) holds one field");
}

// Where the comma is not the delimiter, a column of numbers written with
// decimal commas is a float column read with decimal points; the delimiter
// is chosen by one width for header and rows, or as --delimiter says.
TEST(DialectTest, DecimalCommasWhereTheCommaIsNoDelimiter) {
  struct Case {
    std::string text;
    std::optional<Delimiter> forced;
    Delimiter delimiter;
    PropKind third;
    bool decimal_comma;
  };
  Case const cases[] = {
      {"a;b;4,85\nb;c;1,5\nc;a;2,25\n", {}, Delimiter::Semicolon, PropKind::F64, true},
      {"source;target;w\na;b;4,85\nb;c;1,5\n", {}, Delimiter::Semicolon, PropKind::F64, true},
      // A header of no endpoint names is told by the numbers under it.
      {"x;y;w\na;b;4,85\nb;c;1,5\n", {}, Delimiter::Semicolon, PropKind::F64, true},
      {"a;b;4,85\nb;c;1,5\nc;a;2,25\n", Delimiter::Semicolon, Delimiter::Semicolon, PropKind::F64, true},
      {"a\tb\t-4,85\nb\tc\t2\n", {}, Delimiter::Tab, PropKind::F64, true},
      {"a|b|0,5\nb|c|7\n", Delimiter::Pipe, Delimiter::Pipe, PropKind::F64, true},
      // Not numbers with a decimal comma: text as before.
      {"a;b;1,2,3\nb;c;4,5,6\n", Delimiter::Semicolon, Delimiter::Semicolon, PropKind::Utf8, false},
      {"a;b;4,85\nb;c;x\nc;a;y\n", {}, Delimiter::Semicolon, PropKind::Utf8, false},
      {"a;b;,5\nb;c;5,\n", Delimiter::Semicolon, Delimiter::Semicolon, PropKind::Utf8, false},
      // The comma delimits: a quoted `4,85` is a number as the spreadsheet
      // showed it.
      {"a,b,\"4,85\"\nb,c,\"1,5\"\nc,a,\"9,5\"\n", {}, Delimiter::Comma, PropKind::F64, true},
      // Both split every line evenly, and the commas are not decimal commas.
      {"a,b,p;x\nc,d,q;y\n", {}, Delimiter::Comma, PropKind::Utf8, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    SniffOptions options;
    options.delimiter = c.forced;
    auto d = sniff(c.text, "edges.csv", options);
    EXPECT_EQ(d.delimiter, c.delimiter);
    ASSERT_FALSE(d.extra.empty());
    EXPECT_EQ(d.extra[0].ty.kind, c.third);
    EXPECT_EQ(d.extra[0].form.decimal == DecimalMark::Comma, c.decimal_comma);
    bool const noted = std::any_of(d.notes.begin(), d.notes.end(),
                                   [](std::string const& n) { return n.find("decimal comma") != std::string::npos; });
    EXPECT_EQ(noted, c.decimal_comma);
    // The first line is a header only where it names the columns.
    EXPECT_EQ(d.header.has_value(), c.text.starts_with("source") || c.text.starts_with("x;")) << d.sampled_rows;
  }
}

// Headerless semicolon rows with a comma inside a field split on commas
// into as many fields on every line: the semicolon, which gives the more
// columns, is taken and said; a `sep=` line naming a tab names the tab.
TEST(DialectTest, SemicolonsOverCommasInsideValues) {
  struct Case {
    std::string text;
    Delimiter delimiter;
    std::size_t width;
    bool said;  // a delimiter decision
  };
  Case const cases[] = {
      {"a;b;1,5;Müller, Hans\nb;c;2,25;Schmidt, Eva\nc;a;0,5;Weber, Jan\n", Delimiter::Semicolon, 4, true},
      {"a;b;,5\nb;c;,25\nc;a;1,5\n", Delimiter::Semicolon, 3, true},
      {"a;b;€ 5,00\nb;c;€ 12,50\nc;a;€ 0,99\n", Delimiter::Semicolon, 3, true},
      {"a;b;12,5 %;3\nb;c;7,25 %;4\nc;a;1,5 %;5\n", Delimiter::Semicolon, 4, true},
      // Decimal commas alone tell the semicolon without a guess.
      {"a;b;4,85\nb;c;1,5\nc;a;2,25\n", Delimiter::Semicolon, 3, false},
      // R's quoted form: the quotes keep each comma inside.
      {"\"a\";\"b\";1,5;\"Müller, Hans\"\n\"b\";\"c\";2;\"Eva, X\"\n", Delimiter::Semicolon, 4, false},
      // Comma rows with a semicolon inside text keep the comma.
      {"a,b,p;x\nc,d,q;y\n", Delimiter::Comma, 3, false},
      {"sep=\t\nsource\ttarget\tw\na\tb\t1\nb\tc\t2\n", Delimiter::Tab, 3, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = sniff(c.text, "edges.csv");
    EXPECT_EQ(d.delimiter, c.delimiter);
    EXPECT_EQ(d.width, c.width);
    auto const said = std::find_if(d.decisions.begin(), d.decisions.end(),
                                   [](Decision const& x) { return x.kind == "delimiter"; });
    EXPECT_EQ(said != d.decisions.end(), c.said);
    if (said != d.decisions.end()) {
      EXPECT_EQ(said->option, "--delimiter");
    }
  }
  auto tab = sniff("sep=\t\nsource\ttarget\tw\na\tb\t1\nb\tc\t2\n", "edges.csv");
  ASSERT_TRUE(tab.header);
  EXPECT_EQ(tab.source_name, "source");
  EXPECT_EQ(tab.skip_lines, 1u);
}

// A quoted field may hold line breaks: the sniffer counts columns per CSV
// record, not per physical line, whether the delimiter is found or forced.
TEST(DialectTest, QuotedFieldsSpanningLinesAreOneRecord) {
  struct Case {
    char const* what;
    std::string text;
    std::optional<Delimiter> forced;
    std::size_t rows;
  };
  std::string const three = "source,target,w\na,\"new\nline\",2\nb,c,1\n";
  std::vector<Case> const cases{
      {"found", three, std::nullopt, 2},
      {"forced", three, Delimiter::Comma, 2},
      {"CRLF line ends", "source,target,w\r\na,\"new\r\nline\",2\r\nb,c,1\r\n", std::nullopt, 2},
      {"a blank and a #-line inside the quotes",
       "source,target,w\na,\"one\n\n# two\",2\nb,c,1\nc,d,3\n", std::nullopt, 3},
      {"every record spans lines", repeat("\"x\ny\";\"p\nq\";1\n", 30), std::nullopt, 30},
  };
  for (auto const& c : cases) {
    auto d = sniff_dialect(c.text, "e.csv", SniffOptions{HeaderOption::Detect, c.forced});
    ASSERT_TRUE(d) << c.what << ": " << d.error();
    EXPECT_NE(d->delimiter, Delimiter::Whitespace) << c.what;
    EXPECT_EQ(d->width, 3u) << c.what;
    EXPECT_TRUE(d->quoted) << c.what;
    EXPECT_EQ(d->sampled_rows, c.rows) << c.what;
  }
  auto d = sniff(three);
  ASSERT_TRUE(d.header);
  EXPECT_EQ(*d.header, (std::vector<std::string>{"source", "target", "w"}));
  ASSERT_EQ(d.extra.size(), 1u);
  EXPECT_EQ(d.extra[0].ty.kind, PropKind::I64);
  EXPECT_TRUE(d.weight_hint);
}

// networkx's write_edgelist with its default data=True: two IDs and a
// Python dict literal per line, whose keys become the extra columns.
TEST(DialectTest, NetworkxAttributeDictsAreColumns) {
  std::string text;
  for (int i = 0; i < 30; ++i)
    text += fmt::format("n{} n{} {{'weight': {}.5, 'kind': '{}', 'note': {}}}\n", i, i + 1, i,
                        i % 2 ? "friend" : "foe", i % 3 ? "None" : "'x, y'");
  text += "n40 n41 {'kind': 'foe', 'late': True}\n";
  auto d = sniff(text);
  EXPECT_TRUE(d.dict_form);
  EXPECT_EQ(d.dict_keys, (std::vector<std::string>{"weight", "kind", "note", "late"}));
  EXPECT_EQ(d.delimiter, Delimiter::Whitespace);
  EXPECT_EQ(d.width, 6u);
  EXPECT_FALSE(d.header);
  EXPECT_EQ(d.sampled_rows, 31u);
  ASSERT_EQ(d.extra.size(), 4u);
  EXPECT_EQ(d.extra[0], (ExtraColumn{"weight", PropType::of(PropKind::F64)}));
  EXPECT_EQ(d.extra[1], (ExtraColumn{"kind", PropType::of(PropKind::Categorical)}));
  EXPECT_EQ(d.extra[2].name, "note");
  EXPECT_EQ(d.extra[3], (ExtraColumn{"late", PropType::of(PropKind::Bool)}));
  ASSERT_TRUE(d.weight_hint);
  EXPECT_EQ(d.weight_hint->column, "weight");
  EXPECT_EQ(d.notes.back(),
            "each line ends in a Python dict of edge attributes (networkx's write_edgelist), so its keys are edge "
            "properties: weight, kind, note, late");

  // Empty dicts: the IDs alone.
  auto empty = sniff(repeat("a b {}\n", 5));
  EXPECT_TRUE(empty.dict_form);
  EXPECT_EQ(empty.width, 2u);

  struct Split {
    std::string_view line;
    std::vector<std::string_view> fields;
    bool fails;
  };
  std::vector<std::string> const keys{"weight", "kind", "note"};
  std::vector<Split> const splits{
      {"a b {'weight': 1.0, 'kind': 'friend'}", {"a", "b", "1.0", "friend", ""}, false},
      {"  a\tb  {\"kind\": \"it's\", 'note': [1, 'x]'], 'weight': None}", {"a", "b", "", "it's", "[1, 'x]']"}, false},
      {"a b {}", {"a", "b", "", "", ""}, false},
      {"a b", {"a", "b", "", "", ""}, false},
      {"lone", {"lone"}, false},
      {"a b {'other': 1}", {}, true},
      {"a b {'weight' 1}", {}, true},
      {"a b c", {}, true},
  };
  std::vector<std::string_view> out;
  for (auto const& c : splits) {
    auto bad = split_dict_fields(c.line, keys, out);
    EXPECT_EQ(bad.has_value(), c.fails) << c.line << ": " << bad.value_or("");
    if (!c.fails) {
      EXPECT_EQ(out, c.fields) << c.line;
    }
  }
}

// pandas' to_csv writes its index as a first column under an empty header
// cell: that shape leaves it out, whatever it holds (a sorted frame's
// index is in no order); a named first column stays.
TEST(DialectTest, PandasIndexColumnIsLeftOut) {
  auto d = sniff(",source,target,weight\n0,a,b,1.5\n1,b,c,2\n2,c,a,0.5\n");
  EXPECT_TRUE(d.index_column);
  EXPECT_EQ(d.width, 3u);
  ASSERT_TRUE(d.header);
  EXPECT_EQ(*d.header, (std::vector<std::string>{"source", "target", "weight"}));
  EXPECT_EQ(d.source_name, "source");
  ASSERT_EQ(d.extra.size(), 1u);
  EXPECT_EQ(d.extra[0].name, "weight");
  EXPECT_EQ(d.id_type, IdType::Utf8);
  ASSERT_FALSE(d.decisions.empty());
  EXPECT_EQ(d.decisions.back().text,
            "the header leaves the first column's name empty, as pandas and R's write.csv write a row index, so it was "
            "left out");
  // Integer IDs, found by the header's endpoint names alone.
  auto ints = sniff(",source,target\n5,10,11\n6,11,12\n");
  EXPECT_TRUE(ints.index_column);
  EXPECT_EQ(ints.id_type, IdType::I64);
  EXPECT_EQ(ints.width, 2u);

  auto sorted = sniff(",source,target,w\n7,a,b,1\n2,b,c,2\n");
  EXPECT_TRUE(sorted.index_column);
  EXPECT_EQ(sorted.width, 3u);
  auto kept = sniff("x,source,target\n0,a,b\n1,b,c\n");
  EXPECT_FALSE(kept.index_column);
  EXPECT_EQ(kept.width, 3u);
}

// Files of other graph formats are refused rather than read as wrong graphs.
TEST(DialectTest, ShapesOfOtherFormatsAreRefused) {
  std::string matrix;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 300; ++c) matrix += (c ? "," : "") + std::to_string((r + c) % 2);
    matrix += "\n";
  }
  struct Case {
    char const* what;
    std::string text;
    std::string error;
  };
  std::vector<Case> const cases{
      {"adjacency matrix", matrix,
       "splitting on comma gives 300 columns (from line 1), which makes it a matrix or a wide table, not an edge "
       "list"},
      {"LGL", "# a\nb\nc\n# b\nc\n# c\na\n",
       "the `# name` lines (the first on line 1), each before a node's neighbours, make it an LGL adjacency list, "
       "not an edge list"},
      {"weighted LGL", "\n# 0\n1 0.5\n2 1\n# 1\n2 2.5\n# 2\n0 1\n3 1\n",
       "the `# name` lines (the first on line 2), each before a node's neighbours, make it an LGL adjacency list, "
       "not an edge list"},
      {"graph6", "C|\nC|\nC~\nIheA@GUAo\n", "the lines from line 1 are graph6 or sparse6 strings, not an edge list"},
      {"graph6 with header", ">>graph6<<IheA@GUAo\n",
       "the lines from line 1 are graph6 or sparse6 strings, not an edge list"},
      {"sparse6", "\n\n:I`ES@obGkqegW~\n:CcKI\n",
       "the lines from line 3 are graph6 or sparse6 strings, not an edge list"},
      {"count line", "# edges\n4\n1 2\n2 3\n3 4\n",
       "the first line (line 2) holds only the number 4, a count, before the edges; this is not a plain edge list"},
      {"LEDA", "LEDA.GRAPH\nstring\nint\n-1\n2\n|{a}|\n|{b}|\n1\n1 2 0 |{}|\n1 2 0 |{}|\n1 2 0 |{}|\n1 2 0 |{}|\n",
       "the file begins with LEDA.GRAPH on line 1, a LEDA graph, not an edge list"},
  };
  for (auto const& c : cases) {
    auto d = sniff_dialect(c.text, "g.txt", {});
    ASSERT_FALSE(d) << c.what;
    EXPECT_EQ(d.error(), c.error) << c.what;
  }
  // One-word comments that name nothing in the data are comments.
  auto notes = sniff("# title\n# draft\n# v2\na b\nb c\nc d\nd e\n");
  EXPECT_EQ(notes.comments, "#");
  EXPECT_EQ(notes.sampled_rows, 4u);
}

// A line of thousands of fields is no edge list, and telling so must not
// cost more than a pass over the sample. Before the key gathering went
// through a set, the dict line filling a whole 4 MiB sample took each key
// through every key before it (an hour's work); the refusal itself is what is
// checked here.
TEST(DialectTest, WideLinesAreRefusedInOnePass) {
  constexpr std::size_t kSample = 4u << 20;  // the sniffer's sample of a file's head
  std::string dict = "1 2 {";
  for (int i = 0; dict.size() < kSample - 32; ++i) dict += fmt::format("'k{}': 1, ", i);
  dict += "'last': 1}\n";
  std::string few_keys = "1 2 {";
  for (int i = 0; i < 255; ++i) few_keys += fmt::format("{}'k{}': {}", i ? ", " : "", i, i);
  few_keys += "}\n";
  std::string wide_fields;
  while (wide_fields.size() < kSample - 2) wide_fields += "1 ";
  struct Case {
    char const* what;
    std::string const& text;
    std::string error;
  };
  Case const cases[] = {
      {"dict filling the sample", dict,
       "the attribute dicts hold more than 254 keys (past them on line 1), too many for edge properties"},
      {"dict of 255 keys", few_keys,
       "the attribute dicts hold more than 254 keys (past them on line 1), too many for edge properties"},
      {"one line of two million fields", wide_fields,
       fmt::format("splitting on whitespace gives {} columns (from line 1), which makes it a matrix or a wide table, "
                   "not an edge list",
                   wide_fields.size() / 2)},
  };
  for (auto const& c : cases) {
    auto d = sniff_dialect(c.text, "g.txt", {});
    ASSERT_FALSE(d) << c.what;
    EXPECT_EQ(d.error(), c.error) << c.what;
  }
  // 254 keys are still columns.
  std::string most_keys = "1 2 {";
  for (int i = 0; i < 254; ++i) most_keys += fmt::format("{}'k{}': {}", i ? ", " : "", i, i);
  most_keys += "}\n";
  auto d = sniff(most_keys);
  EXPECT_TRUE(d.dict_form);
  EXPECT_EQ(d.width, 256u);
}

TEST(DialectTest, Refusals) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {std::string("1 2\n3\0 4\n", 9), "the file contains NUL bytes (the first on line 2), so it is not text"},
      {"", "the file is empty"},
      {" \n\t\n", "the file is empty"},
      {"# only\n% comments\n", "the file has only comment lines"},
      {"one\ntwo\nthree\n",
       "no delimiter (tab, comma, semicolon, pipe or spaces) splits the lines into at least two columns: line 1 "
       "(`one`) holds one field"},
      {"# list\n\na b\nthree\nfour\nfive\n",
       "no delimiter (tab, comma, semicolon, pipe or spaces) splits the lines into at least two columns: line 4 "
       "(`three`) holds one field"},
      {"source target\n",
       "line 1: the file has a header row (`source target`) but no data rows, so no edge to import; pass --no-header "
       "if that line is an edge"},
  };
  for (auto const& c : cases) {
    auto d = sniff_dialect(c.text, "x", SniffOptions{c.text.starts_with("source") ? HeaderOption::Yes : HeaderOption::Detect, {}});
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error(), c.error) << c.text;
  }
}

// White space is read by single spaces only where they read the file and
// runs do not: pandas' `sep=' '` with an empty field for a missing value, a
// tab left in a text, a quoted line break. Files aligned in columns,
// pandas' index header and plain space-separated lines stay white space. A
// delimiter the user names is taken as named, `whitespace` as decided runs.
TEST(DialectTest, SingleSpacesWherePandasWritesThem) {
  struct Case {
    const char* text;
    std::optional<Delimiter> forced;  // --delimiter
    Delimiter delimiter;
    std::size_t width;
    // White space that every sampled record has one space between fields,
    // so rows past the sample decide between the two readings.
    bool single_spaced;
  };
  const Case cases[] = {
      {"source target weight\n1 2 1.5\n2 3 2.0\n3 4 3.0\n12 13 \n", {}, Delimiter::Space, 3, false},
      {"source target weight\n1 2 1.5\n2 3 2.0\n3 4 3.0\n12 13 \n", Delimiter::Space, Delimiter::Space, 3, false},
      {"source target weight\n12 13 \n2 3 2.0\n3 4 3.0\n4 5 1.0\n", {}, Delimiter::Space, 3, false},
      {"s t a b\nx y  2\ny z 1 3\nz x 4 \n", {}, Delimiter::Space, 4, false},
      {"s t note\na b x\ty\nb c z\nc a w\n", {}, Delimiter::Space, 3, false},
      {"s t note\na b \"two\nlines\"\nb c \"x y\"\nc a z\n", {}, Delimiter::Space, 3, false},
      {"1  2  0.5\n3  4  1.5\n5  6  2.5\n", {}, Delimiter::Whitespace, 3, false},
      {"1   2  0.5\n10  20 1.5\n3   4  2.5\n", {}, Delimiter::Whitespace, 3, false},
      {" source target w\n0 a b 1.5\n1 b c 2.0\n2 c a 0.5\n", {}, Delimiter::Whitespace, 3, true},
      {"a b 1\nb c 2\nc a 3\n", Delimiter::Whitespace, Delimiter::Whitespace, 3, false},
      {"a b 1\nb c 2\nc a 3\n", Delimiter::Space, Delimiter::Space, 3, false},
      {"a\tb\nb\tc\n", {}, Delimiter::Tab, 2, false},
      {"a b 1\nb c 2\nc a 3\n", {}, Delimiter::Whitespace, 3, true},
      {"a b \"x y\"\nb c z\nc a w\n", {}, Delimiter::Whitespace, 3, true},
      {"a b 1\nb  c 2\nc a 3\n", {}, Delimiter::Whitespace, 3, false},
      {"a\tb 1\nc d\t2\ne\tf\t3\n", Delimiter::Whitespace, Delimiter::Whitespace, 3, false},
      {"a\tb 1\nc d\t2\ne\tf\t3\n", {}, Delimiter::Whitespace, 3, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    SniffOptions options;
    options.delimiter = c.forced;
    auto d = sniff(c.text, "edges.txt", options);
    EXPECT_EQ(d.delimiter, c.delimiter);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.single_spaced, c.single_spaced);
    // The ledger holds the user's delimiter, and no guess of one.
    auto const said = std::ranges::count_if(d.decisions, [](Decision const& x) { return x.kind == "delimiter"; });
    EXPECT_EQ(said, c.forced ? 1 : 0);
  }
  std::vector<std::string_view> fields;
  split_fields("a b  \"x y\" c\td ", Delimiter::Space, fields);
  EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "b", "", "x y", "c\td", ""}));
}

// A refusal of the split names the line that shows it, under a delimiter the
// user forced too: the first of another width than most, else the first of
// one field, else the first of another width than the first line's.
TEST(DialectTest, SplitRefusalsNameTheOffendingLine) {
  struct Case {
    const char* text;
    std::optional<Delimiter> forced;
    const char* error;
  };
  const Case cases[] = {
      {"a,b,c\nd,e,f\ng,h\ni,j,k\n", Delimiter::Comma,
       "splitting on comma does not give most lines one width: line 3: 2 fields on comma where most lines have 3"},
      {"a,b\nc,d,e\nf,g,h,i\nj,k,l,m,n\n", Delimiter::Comma,
       "splitting on comma does not give most lines one width: line 2: 3 fields on comma where line 1 has 2"},
      {"a b\nc d\n", Delimiter::Comma,
       "splitting on comma does not give at least two columns on most lines: line 1 (`a b`) holds one field"},
      {"a b\nc d e\nf g h i\nj k l m n\n", Delimiter::Whitespace,
       "splitting on whitespace does not give most lines one width: line 2: 3 fields on white space where line 1 "
       "has 2"},
      {"a b\nc d e\nf g h i\nj k l m n\n", std::nullopt,
       "line 2: 3 fields on white space where line 1 has 2; no delimiter (tab, comma, semicolon, pipe or spaces) "
       "splits every line alike"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    SniffOptions options;
    options.delimiter = c.forced;
    auto d = sniff_dialect(c.text, "x", options);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), c.error);
  }
}

TEST(DialectTest, SplitFields) {
  struct Case {
    std::string_view line;
    Delimiter d;
    std::vector<std::string_view> fields;
  };
  const Case cases[] = {
      {"  a \t b  c ", Delimiter::Whitespace, {"a", "b", "c"}},
      // R's write.table quotes text, spaces and all.
      {"\"a b\" c", Delimiter::Whitespace, {"a b", "c"}},
      {"\"say \\\"hi\\\"\" 1,5", Delimiter::Whitespace, {"say \\\"hi\\\"", "1,5"}},
      {"a\"b \"c", Delimiter::Whitespace, {"a\"b", "\"c"}},
      {"a, b ,,c,", Delimiter::Comma, {"a", "b", "", "c", ""}},
      {" \"x, y\" , z", Delimiter::Comma, {"x, y", "z"}},
      {"\"say \"\"hi\"\", ok\",2", Delimiter::Comma, {"say \"\"hi\"\", ok", "2"}},
      {"\"open, never closed", Delimiter::Comma, {"\"open, never closed"}},
      {"a;\"\";b", Delimiter::Semicolon, {"a", "", "b"}},
      {"a\t\"b\tc\"", Delimiter::Tab, {"a", "b\tc"}},
  };
  std::vector<std::string_view> out;
  for (auto const& c : cases) {
    split_fields(c.line, c.d, out);
    EXPECT_EQ(out, c.fields) << c.line;
  }
}

TEST(DialectTest, ValueTests) {
  struct Case {
    std::string_view text;
    bool canonical;
    bool float_like;
  };
  const Case cases[] = {
      {"0", true, true},         {"-17", true, true},       {"1e3", false, true},   {"-0", false, true},
      {"007", false, true},      {"+5", false, true},       {"inf", false, true},   {"+inf", false, false},
      {"-Infinity", false, true}, {"NaN", false, true}, {"NAN", false, false}, {"1.5", false, true},
      {"9223372036854775807", true, true}, {"9223372036854775808", false, true}, {"", false, false},
      {" 1", false, false},      {"\xff", false, false},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(canonical_int(c.text).has_value(), c.canonical) << c.text;
    EXPECT_EQ(is_float_like(c.text), c.float_like) << c.text;
  }

  using V = std::vector<std::string_view>;
  struct TypeCase {
    V values;
    PropKind kind;
  };
  const TypeCase types[] = {
      {{}, PropKind::Utf8},
      {{"", ""}, PropKind::Utf8},
      {{"true", "FALSE", ""}, PropKind::Bool},
      {{"0", "1"}, PropKind::I64},
      {{"1", "2.5", "NaN"}, PropKind::F64},
      {{"007", "8"}, PropKind::F64},
      {{"x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "y"}, PropKind::Categorical},
      {{"x", "x", "x", "x", "x", "x", "x", "x", "x", "y"}, PropKind::Utf8},  // 5 x 2 distinct is not below 10
      {{"a", "b"}, PropKind::Utf8},
  };
  for (auto const& t : types) EXPECT_EQ(infer_column_type(t.values).kind, t.kind) << ::testing::PrintToString(t.values);

  EXPECT_TRUE(looks_like_unix_times(V{"1600000000", "", "470000000"}));
  EXPECT_FALSE(looks_like_unix_times(V{"4200000000"}));
  EXPECT_FALSE(looks_like_unix_times(V{"", ""}));
  EXPECT_FALSE(looks_like_unix_times(V{"1600000000", "x"}));
}

TEST(DialectTest, LinesAndTableDelimiters) {
  LineReader lines("# c\r\n\n  \na b\r\n% d\nc d");
  EXPECT_EQ(next_content_line(lines, "#%"), "a b");
  EXPECT_EQ(next_content_line(lines, "#%"), "c d");
  EXPECT_EQ(next_content_line(lines, "#%"), std::nullopt);

  EXPECT_EQ(guess_table_delimiter("a;b,c;d\n"), ';');
  EXPECT_EQ(guess_table_delimiter("a,b\tc\n"), ',');
  EXPECT_EQ(guess_table_delimiter("\n  \na|b\n"), '|');
  EXPECT_EQ(guess_table_delimiter("a\tb\n"), '\t');
  EXPECT_EQ(guess_table_delimiter(""), ',');
}

}  // namespace
}  // namespace orbel::import
