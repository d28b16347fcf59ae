#include "import/edge_list_reader.hpp"

#include <gtest/gtest.h>

#include <variant>

#include <algorithm>
#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.hpp"
#include "core/pool.hpp"
#include "import/test_util.hpp"
#include "import/text.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "test_paths.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

struct Imported {
  ImportReport report;
  store::DatasetHandle dataset;
};

Imported import_text(TempDir const& dir, std::string const& name, std::string_view text, ImportOptions options = {},
                     SniffOptions sniff = {}) {
  auto path = dir.write(name, text);
  auto dest = dir.path() / (name + ".bundle");
  auto report = read_edge_list(path, dest, options, sniff);
  EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().display());
  if (!report) return {};
  auto ds = store::open_dataset(dest);
  EXPECT_TRUE(ds.has_value());
  return {std::move(*report), ds ? *ds : nullptr};
}

core::CoreError import_error(TempDir const& dir, std::string const& name, std::string_view text,
                             ImportOptions options = {}, SniffOptions sniff = {}) {
  auto path = dir.write(name, text);
  auto report = read_edge_list(path, dir.path() / (name + ".bundle"), options, sniff);
  EXPECT_FALSE(report.has_value());
  return report ? core::CoreError::message("imported") : report.error();
}

std::vector<std::string> node_ids(store::Dataset const& ds) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < ds.node_count(); ++i) out.push_back(store::node_id_text(ds, i));
  return out;
}

constexpr std::string_view kNotUtf8 =
    "the byte 0xFF is not UTF-8; the file is likely Windows-1252 or Latin-1 (as Excel's CSV and R write them in Western Europe): save it as \"CSV UTF-8\" or convert it (iconv -f WINDOWS-1252 -t UTF-8)";

std::vector<std::pair<std::uint32_t, std::uint32_t>> edges(store::Dataset const& ds) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::size_t e = 0; e < ds.edge_count(); ++e) out.emplace_back(ds.src()[e], ds.dst()[e]);
  return out;
}

// The edges of an import as "source>target:value" (the first extra
// column's value, empty where missing or where there is none), sorted; or
// the error as displayed.
std::expected<std::vector<std::string>, std::string> edge_rows(TempDir const& dir, std::string const& name,
                                                               std::string_view text, SniffOptions const& sniff = {},
                                                               ImportOptions const& options = {}) {
  auto path = dir.write(name, text);
  auto dest = dir.path() / (name + ".bundle");
  auto got = read_edge_list(path, dest, options, sniff);
  if (!got) return std::unexpected(got.error().display());
  auto ds = store::open_dataset(dest);
  if (!ds) return std::unexpected(ds.error().display());
  auto const& d = **ds;
  auto const ids = node_ids(d);
  std::vector<std::string> values(d.edge_count());
  if (!d.edge_props().fields().empty()) {
    std::vector<std::uint64_t> rows(d.edge_count());
    for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
    auto column = store::property_values_for_rows(d.edge_props(), 0, rows);
    if (!column) return std::unexpected(column.error().display());
    for (auto const& [row, value] : *column) values[row] = value.value_or("");
  }
  std::vector<std::string> out;
  for (std::size_t e = 0; e < d.edge_count(); ++e)
    out.push_back(ids[d.src()[e]] + ">" + ids[d.dst()[e]] + ":" + values[e]);
  std::sort(out.begin(), out.end());
  std::filesystem::remove_all(dest);
  return out;
}

TEST(EdgeListReader, NodesInFirstAppearanceOrderWithLoneNodesLoopsAndRepeats) {
  TempDir dir;
  auto got = import_text(dir, "g.txt", "# a comment\na b\nb c\n\nd\nc c\na b\n");
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(node_ids(*got.dataset), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(edges(*got.dataset), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {1, 2}, {2, 2}, {0, 1}}));
  auto const& r = got.report;
  EXPECT_EQ(r.format, "edge list");
  EXPECT_EQ(r.join, JoinStrategy::Hash);
  EXPECT_EQ(r.restarts, 0u);
  EXPECT_TRUE(r.directed);
  EXPECT_EQ(r.self_loops, 1u);
  EXPECT_EQ(r.duplicate_edges, 1u);
  EXPECT_FALSE(r.layout.has_value());
  ASSERT_EQ(r.notes.size(), 6u);
  EXPECT_EQ(r.notes[0], "edge list: whitespace delimiter, no header, # comments, text IDs");
  EXPECT_EQ(r.notes[1], "columns: source, target");
  EXPECT_EQ(r.notes[2], "directed: the default for edge lists; pass --undirected (Python: directed=False) if each "
                        "line is an undirected pair");
  EXPECT_EQ(r.notes[3], "4 nodes, 4 edges (1 self-loop, 1 duplicate edge; both kept)");
  EXPECT_EQ(r.notes[4], "line 2 `a b` is read as an edge, as its words name no column this reader knows; pass "
                        "--header if it names the columns");
  EXPECT_EQ(r.notes[5], "1 line of one field, the first on line 5, was read as a node without an edge");

  auto const& prov = got.dataset->manifest().provenance;
  EXPECT_EQ(prov.tool, "orbel-import 1.4.0");
  ASSERT_EQ(prov.sources.size(), 1u);
  EXPECT_EQ(prov.sources[0].bytes, 31u);
  EXPECT_TRUE(prov.sources[0].modified_unix.has_value());
  EXPECT_GT(prov.created_unix, 0u);
  EXPECT_EQ(prov.policies.at("format"), "edge list");
  EXPECT_EQ(prov.policies.at("edge_roles"), "{}");
  EXPECT_TRUE(prov.policies.at("directed").starts_with("true (the default for edge lists"));
}

// Numbers that read two ways in the first lines (`1.000`: one with a
// decimal point, a thousand with a decimal comma) are settled by a number
// further down that reads one way only, past the first 4 MiB too; the
// import says which line settled them. None in the whole file: refused.
TEST(EdgeListReader, TwoReadingsSettledByANumberFurtherDown) {
  TempDir dir;
  std::string body = "source;target;weight\n";
  std::uint64_t lines = 1;
  while (body.size() < (kEdgeListSampleBytes + (1u << 20))) {
    body += fmt::format("n{};n{};{}.000\n", lines % 97, (lines * 7 + 1) % 97, 1 + lines % 3);
    ++lines;
  }
  struct Case {
    char const* last;
    double first_weight;
    char const* mark;
  };
  Case const cases[] = {{"x;y;0.25\n", 2.0, "point"}, {"x;y;0,25\n", 2000.0, "comma"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.last);
    auto got = import_text(dir, fmt::format("{}.csv", c.mark), body + c.last);
    ASSERT_TRUE(got.dataset);
    auto const decided = std::find_if(got.report.decisions.begin(), got.report.decisions.end(),
                                      [](Decision const& d) { return d.kind == "decimal"; });
    ASSERT_NE(decided, got.report.decisions.end());
    EXPECT_NE(decided->text.find(fmt::format("on line {} reads with a decimal {} only", lines + 1, c.mark)),
              std::string::npos)
        << decided->text;
    auto const& table = got.dataset->edge_props();
    auto values = store::property_column_f64(table, 0);
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)[0], c.first_weight);
  }
  auto refused = import_error(dir, "open.csv", body);
  EXPECT_NE(refused.text().find("no other number in the file tells which"), std::string::npos) << refused.text();
}

TEST(EdgeListReader, LineEndsAndLastLineWithoutNewline) {
  TempDir dir;
  // Carriage returns must not reach the IDs or the integer weight column.
  auto crlf = import_text(dir, "crlf.txt", "a b 2\r\nb c 3\r\nc a 4");
  ASSERT_TRUE(crlf.dataset);
  EXPECT_EQ(node_ids(*crlf.dataset), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(crlf.dataset->edge_count(), 3u);
  EXPECT_EQ(crlf.report.restarts, 0u);
  ASSERT_TRUE(crlf.dataset->weight().has_value());
  EXPECT_EQ((*crlf.dataset->weight())[2], 4.0f);
  EXPECT_EQ(crlf.report.notes[1], "columns: source, target, weight; edge weight `weight`");
}

TEST(EdgeListReader, IntegerIdsBecomeTextAfterALateTextId) {
  TempDir dir;
  // Far past the head sample and the first block, so the first pass has fed
  // millions of bytes before it meets the text ID.
  std::string text;
  text.reserve(16 << 20);
  for (int i = 1; i < 1000000; ++i) text += fmt::format("{} {}\n", i, i + 1);
  text += "x7 1\n";
  auto got = import_text(dir, "late.txt", text);
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(got.report.restarts, 1u);
  EXPECT_EQ(got.dataset->manifest().nodes.id_type, store::IdType::Utf8);
  EXPECT_EQ(got.dataset->node_count(), 1000001u);
  EXPECT_EQ(got.dataset->edge_count(), 1000000u);
  EXPECT_EQ(store::node_id_text(*got.dataset, 0), "1");
  auto const& notes = got.report.notes;
  EXPECT_NE(std::find(notes.begin(), notes.end(), "line 1000000 has the ID `x7`, so IDs are text, not integers"),
            notes.end());
  EXPECT_EQ(notes[0], "edge list: whitespace delimiter, no header, text IDs");
}

TEST(EdgeListReader, ColumnTypesWidenStepByStep) {
  TempDir dir;
  // The sniffer types columns from the first 20,000 lines; the conflicts
  // come after them.
  std::string text = "source target amount\n";
  for (int i = 2; i <= 20040; ++i) text += fmt::format("{} {} {}\n", i, i + 1, i);
  text += "7 8 2.5\n";
  text += "8 9 many\n";
  auto got = import_text(dir, "widen.txt", text);
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(got.report.restarts, 2u);
  auto const& notes = got.report.notes;
  auto has = [&](std::string const& n) { return std::find(notes.begin(), notes.end(), n) != notes.end(); };
  EXPECT_TRUE(has("line 20041 has `2.5` in column `amount`, so the column is float64 read with a decimal point "
                  "instead of int64"));
  EXPECT_TRUE(has("line 20042 has `many` in column `amount`, so it is utf8 instead of float64; pass --null=many to "
                  "read it as missing instead"));
  auto const& fields = got.dataset->manifest().edges.fields;
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].type.kind, store::PropKind::Utf8);
  // A weight guess on a column that settled as text gives no weight role.
  EXPECT_FALSE(got.dataset->weight().has_value());
  EXPECT_EQ(notes[1], "columns: source, target, amount");
  EXPECT_EQ(got.dataset->manifest().provenance.policies.at("edge_roles"), "{}");
}

TEST(EdgeListReader, SettlingColumnTypes) {
  Dialect d;
  d.width = 4;
  d.extra = {ExtraColumn{"flag", store::PropType::of(store::PropKind::Bool)},
             ExtraColumn{"w", store::PropType::of(store::PropKind::F64)}};
  struct Case {
    PassFailure failure;
    std::string note;
    store::PropKind flag, w;
  };
  // A bool that meets 2 becomes float64, not utf8; a float64 column only
  // widens to utf8, whatever the value.
  std::vector<Case> cases = {
      {ColumnConflict{"2", 0, 9}, "line 9 has `2` in column `flag`, so it is float64 instead of bool",
       store::PropKind::F64, store::PropKind::F64},
      {ColumnConflict{"1e400x", 1, 10}, "line 10 has `1e400x` in column `w`, so it is utf8 instead of float64",
       store::PropKind::F64, store::PropKind::Utf8},
      {ColumnConflict{"nan", 0, 11}, "line 11 has `nan` in column `flag`, so it is utf8 instead of float64",
       store::PropKind::Utf8, store::PropKind::Utf8},
  };
  std::uint32_t restarts = 0;
  for (auto& c : cases) {
    auto note = settle_column_types(d, restarts++, c.failure);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(*note, c.note);
    EXPECT_EQ(d.extra[0].ty.kind, c.flag);
    EXPECT_EQ(d.extra[1].ty.kind, c.w);
  }
  d.id_type = store::IdType::I64;
  auto id_note = settle_column_types(d, 3, IdConflict{"x", 12});
  ASSERT_TRUE(id_note.has_value());
  EXPECT_EQ(d.id_type, store::IdType::Utf8);

  // Other failures are returned unchanged, never retried.
  auto other = settle_column_types(d, 0, core::CoreError::validation("bad"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().display(), "validation error: bad");

  // An int64 column meeting an integer past its range widens to uint64
  // first; a negative integer beside it then makes it text, which keeps
  // both exact.
  Dialect wide;
  wide.extra = {ExtraColumn{"n", store::PropType::of(store::PropKind::I64)}};
  auto widened = settle_column_types(wide, 0, ColumnConflict{"18446744073709551615", 0, 5});
  ASSERT_TRUE(widened.has_value());
  EXPECT_EQ(*widened, "line 5 has `18446744073709551615` in column `n`, so it is uint64 instead of int64");
  EXPECT_EQ(wide.extra[0].ty.kind, store::PropKind::U64);
  auto negative = settle_column_types(wide, 1, ColumnConflict{"-3", 0, 6});
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(wide.extra[0].ty.kind, store::PropKind::Utf8);

  // With two extra columns the eighth restart is refused whatever failed.
  for (PassFailure f : {PassFailure(IdConflict{"x", 1}), PassFailure(core::CoreError::validation("bad"))}) {
    ASSERT_TRUE(std::holds_alternative<core::CoreError>(f) || settle_column_types(d, 7, f).has_value());
    auto limit = settle_column_types(d, 8, f);
    ASSERT_FALSE(limit.has_value());
    EXPECT_EQ(limit.error().display(), "edge list import did not settle on column types");
  }
}

// The restart is logged at info; with logging on, the record of a number
// column turned to text on a word named a note that was never kept.
TEST(EdgeListReader, RestartOnAWordInANumberColumnIsLoggedAndDecided) {
  auto logged = std::make_shared<std::vector<std::string>>();
  core::init_logging("off,orbel_import::edgelist=info");
  core::add_log_sink([logged](core::LogRecord const& r) {
    if (r.target == "orbel_import::edgelist") logged->push_back(std::string(r.message));
  });
  TempDir dir;
  std::string const restart = "line 2 has `x` in column `weight`, so it is utf8 instead of float64";
  auto got = import_text(dir, "t.csv", "a,b,1.5\nc,d,x");
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(got.report.restarts, 1u);
  EXPECT_EQ(*logged, std::vector<std::string>{"restarting the edge-list import: " + restart});
  ASSERT_FALSE(got.report.decisions.empty());
  EXPECT_EQ(got.report.decisions.back().kind, "text_column");
  EXPECT_TRUE(got.report.decisions.back().text.starts_with(restart)) << got.report.decisions.back().text;
  // The bundle keeps the whole list, the restart's decision among them.
  auto const& policies = got.dataset->manifest().provenance.policies;
  ASSERT_TRUE(policies.contains("decisions"));
  std::size_t at = 0;
  for (auto const& d : got.report.decisions) {
    at = policies.at("decisions").find(fmt::format(R"("kind":"{}")", d.kind), at);
    ASSERT_NE(at, std::string::npos) << d.kind << " in " << policies.at("decisions");
    EXPECT_NE(policies.at("decisions").find(d.text.substr(0, 40)), std::string::npos) << d.text;
  }
  core::init_logging("off");
}

// A word past the sniffed lines turns a number column to text; the hint
// names the --null that reads it as missing, joined by `=` and with the
// default words the column held, and works as given.
TEST(EdgeListReader, NullHintForAWordPastTheSampleWorksAsGiven) {
  std::string text = "s,t,w\na,b,NA\n";
  for (int i = 0; i < 25000; ++i) text += fmt::format("n{},n{},{}.5\n", i, i + 1, i % 7);
  text += "x,y,--\n";
  TempDir dir;
  // One piece holds both words: the hint counts the lines of the failing
  // piece before its failing line too.
  ImportOptions one_piece;
  one_piece.table_read.piece_bytes = 4u << 20;
  auto got = import_text(dir, "late.csv", text, one_piece);
  ASSERT_TRUE(got.dataset);
  auto const hint = std::find_if(got.report.decisions.begin(), got.report.decisions.end(),
                                 [](Decision const& d) { return d.kind == "text_column"; });
  ASSERT_NE(hint, got.report.decisions.end());
  EXPECT_TRUE(hint->text.ends_with("; pass --null=NA,-- to read it as missing instead")) << hint->text;

  ImportOptions options;
  options.null_words = std::vector<std::string>{"NA", "--"};
  SniffOptions sniff;
  sniff.null_words = options.null_words;
  auto again = import_text(dir, "late-null.csv", text, options, sniff);
  ASSERT_TRUE(again.dataset);
  EXPECT_EQ(again.report.restarts, 0u);
  auto const& fields = again.dataset->edge_props().fields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].type.kind, store::PropKind::F64);
  EXPECT_TRUE(std::none_of(again.report.decisions.begin(), again.report.decisions.end(),
                           [](Decision const& d) { return d.kind == "text_column"; }));
}

// A headerless table whose first row holds a missing-value word, as R,
// readr, data.table, pandas and PostgreSQL write one: the word is a value,
// so the first row is an edge, with its weight missing.
TEST(EdgeListReader, AMissingWordInTheFirstRowIsAValueNotAHeader) {
  TempDir dir;
  struct Delim {
    char byte;
    std::string_view ext;
  };
  Delim const delimiters[] = {{',', "csv"}, {'\t', "tsv"}, {';', "csv"}};
  std::string_view const words[] = {"NA", "null", "NULL", "-", "None", "N/A", "#N/A", "\\N"};
  int n = 0;
  for (auto const& d : delimiters) {
    for (auto word : words) {
      for (bool quoted : {false, true}) {
        auto row = [&](std::string_view a, std::string_view b, std::string_view w) {
          std::string const q = quoted ? "\"" : "";
          return fmt::format("{}{}{}{}{}{}{}{}{}\n", q, a, q, d.byte, q, b, q, d.byte, w);
        };
        std::string const text = row("a", "b", word) + row("c", "d", "1.5") + row("e", "f", "2") + row("g", "h", "3");
        auto got = import_text(dir, fmt::format("m{}.{}", n++, d.ext), text);
        ASSERT_TRUE(got.dataset) << text;
        EXPECT_EQ(got.dataset->node_count(), 8u) << text;
        EXPECT_EQ(got.dataset->edge_count(), 4u) << text;
        EXPECT_EQ(got.report.notes[1], "columns: source, target, weight; edge weight `weight`") << text;
      }
    }
  }
}

// Rows that hold no edge: a header alone is refused in words; a row with
// no value in any field (the `,,` rows a spreadsheet leaves) is a blank
// line; a row without an endpoint is left out, counted under its line.
TEST(EdgeListReader, RowsWithoutAnEdge) {
  TempDir dir;
  struct Case {
    std::string_view name, text;
    std::size_t nodes, edges;
    std::string decision;  // the missing_endpoints decision, if any
    std::optional<std::vector<std::string>> null_words = std::nullopt;
  };
  std::string const left_out = "; pass --null to name the words that stand for a missing value";
  Case const cases[] = {
      {"excel.csv", "source,target,w\na,b,1\nc,d,2\n,,\n,,\n", 4, 2, ""},
      {"excel.txt", "source;target;w\na;b;1\n;;\nc;d;2\n;;\n", 4, 2, ""},
      {"quoted_blank.csv", "source,target,w\n\"a\",\"b\",1\n\"\",\"\",\n\"c\",\"d\",2\n", 4, 2, ""},
      {"words.csv", "source,target,w\na,b,1\nNA,c,2\nd,,3\ne,f,4\nnull,g,5\n", 4, 2,
       "3 rows without an endpoint (an empty field or a missing-value word), the first on line 3, were left out: a "
       "row without both endpoints is no edge" + left_out},
      {"ints.csv", "# c\n1,2,1\n3,NA,2\n4,5,1\n", 4, 2,
       "1 row without an endpoint (an empty field or a missing-value word), the first on line 3, was left out: a row "
       "without both endpoints is no edge" + left_out},
      {"quoted.csv", "from,to\n\"a\",\"b\"\n\"None\",\"c\"\n\"a\",\"c\"\n", 3, 2,
       "1 row without an endpoint (an empty field or a missing-value word), the first on line 3, was left out: a row "
       "without both endpoints is no edge" + left_out},
      {"asked.csv", "a,b,1\nx,?,2\nc,d,3\n", 4, 2,
       "1 row without an endpoint (an empty field or a missing-value word), the first on line 2, was left out: a row "
       "without both endpoints is no edge",
       std::vector<std::string>{"?"}},
  };
  for (auto const& c : cases) {
    ImportOptions options;
    options.null_words = c.null_words;
    SniffOptions sniff;
    sniff.null_words = c.null_words;
    auto got = import_text(dir, std::string(c.name), c.text, options, sniff);
    ASSERT_TRUE(got.dataset) << c.name;
    EXPECT_EQ(got.dataset->node_count(), c.nodes) << c.name;
    EXPECT_EQ(got.dataset->edge_count(), c.edges) << c.name;
    std::vector<std::string> found;
    for (auto const& d : got.report.decisions)
      if (d.kind == "missing_endpoints") found.push_back(d.text);
    EXPECT_EQ(found, c.decision.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.decision}) << c.name;
  }

  struct Refused {
    std::string_view name, text, message;
  };
  Refused const refused[] = {
      {"header.csv", "source,target,weight\n",
       "line 1: the file has a header row (`source,target,weight`) but no data rows, so no edge to import; pass "
       "--no-header if that line is an edge"},
      {"header_blank.csv", "# export\nfrom,to,n\n,,\n,,\n",
       "line 2: the file has a header row (`from,to,n`) but no data rows, so no edge to import; pass --no-header if "
       "that line is an edge"},
  };
  for (auto const& c : refused) {
    auto err = import_error(dir, std::string(c.name), c.text);
    EXPECT_EQ(err.display(), fmt::format("validation error: {}: {}", (dir.path() / c.name).string(), c.message));
  }
}

// Generated tables: names from endpoint, weight and unknown vocabularies,
// values of the kinds that once moved a role (endpoints that never recur,
// four-digit IDs, weights in 1000-2999, a missing word in the first row, a
// missing endpoint), with and without header, under three delimiters. Each
// import gives the table's own graph: the first two columns are the
// endpoints and the third, a number, the weight.
TEST(EdgeListReader, GeneratedTablesGiveTheirOwnGraph) {
  TempDir dir;
  std::array<std::string_view, 3> const vocabularies[] = {
      {"source", "target", "weight"},    {"from", "to", "w"},            {"origin", "destination", "flow"},
      {"Quelle", "Ziel", "Gewicht"},     {":START_ID", ":END_ID", "n"},  {"user", "item", "rating"},
      {"follower", "followed", "weight"}, {"customer", "product", "quantity"}, {"name", "friend", "weight"},
      {"course", "student", "grade"},    {"student", "course", "grade"}, {"user_id", "item_id", "rating"},
      {"src_ip", "dst_ip", "bytes"},     {"a", "b", "duration"},         {"p", "q", "Dauer"},
  };
  struct Row {
    std::string s, t, w;
  };
  struct Kind {
    std::string_view name;
    std::vector<Row> rows;
  };
  std::vector<Kind> kinds;
  {
    Kind once{"endpoints that never recur", {}};
    for (int i = 0; i < 12; ++i) once.rows.push_back({fmt::format("u{}", i), fmt::format("i{}", i % 3), fmt::format("{}", 1 + i % 5)});
    kinds.push_back(std::move(once));
    Kind four{"four-digit IDs", {}};
    for (int i = 0; i < 12; ++i) four.rows.push_back({fmt::format("{}", 1000 + 71 * i), fmt::format("{}", 1000 + 13 * (i % 4)), fmt::format("{}.5", i % 4)});
    kinds.push_back(std::move(four));
    Kind years{"weights in 1000-2999", {}};
    for (int i = 0; i < 12; ++i) years.rows.push_back({fmt::format("n{}", i % 5), fmt::format("n{}", (i * 3 + 1) % 5), fmt::format("{}", 1000 + 157 * i)});
    kinds.push_back(std::move(years));
    Kind first_na{"a missing word in the first row", {}};
    for (int i = 0; i < 12; ++i) first_na.rows.push_back({fmt::format("n{}", i % 5), fmt::format("n{}", (i * 3 + 1) % 5), i == 0 ? "NA" : fmt::format("{}.25", i)});
    kinds.push_back(std::move(first_na));
    Kind no_end{"a missing endpoint", {}};
    for (int i = 0; i < 12; ++i) no_end.rows.push_back({i == 4 ? "NA" : fmt::format("n{}", i % 5), i == 7 ? "" : fmt::format("n{}", (i * 3 + 1) % 5), fmt::format("{}", i)});
    kinds.push_back(std::move(no_end));
  }
  struct Delim {
    char byte;
    std::string_view ext;
  };
  Delim const delimiters[] = {{',', "csv"}, {'\t', "tsv"}, {';', "txt"}};
  int n = 0;
  for (auto const& names : vocabularies) {
    for (auto const& kind : kinds) {
      for (auto const& d : delimiters) {
        for (bool header : {true, false}) {
          std::string text;
          if (header) text += fmt::format("{}{}{}{}{}\n", names[0], d.byte, names[1], d.byte, names[2]);
          std::vector<std::string> expected;
          std::set<std::string> nodes;
          for (auto const& r : kind.rows) {
            text += fmt::format("{}{}{}{}{}\n", r.s, d.byte, r.t, d.byte, r.w);
            if (r.s == "NA" || r.t.empty()) continue;
            expected.push_back(r.s + ">" + r.t);
            nodes.insert(r.s);
            nodes.insert(r.t);
          }
          std::string const trace = fmt::format("{}, {}, {}", kind.name, header ? "header" : "no header", text);
          auto got = import_text(dir, fmt::format("g{}.{}", n++, d.ext), text);
          ASSERT_TRUE(got.dataset) << trace;
          auto const& ds = *got.dataset;
          EXPECT_EQ(ds.node_count(), nodes.size()) << trace;
          std::vector<std::string> pairs;
          for (std::uint64_t e = 0; e < ds.edge_count(); ++e)
            pairs.push_back(store::node_id_text(ds, ds.src()[e]) + ">" + store::node_id_text(ds, ds.dst()[e]));
          EXPECT_EQ(pairs, expected) << trace;
          std::string const weight = header ? std::string(names[2]) : "weight";
          EXPECT_TRUE(got.report.notes[1].ends_with(fmt::format("; edge weight `{}`", weight)))
              << got.report.notes[1] << "\n" << trace;
          std::filesystem::remove_all(dir.path() / fmt::format("g{}.{}.bundle", n - 1, d.ext));
        }
      }
    }
  }
}

// A title line of one field above the header, and the header again where
// two exports were joined end to end: neither is a node or an edge.
TEST(EdgeListReader, TitlesAndRepeatedHeadersAreNoEdges) {
  TempDir dir;
  std::string_view const titles[] = {"Exported from Tool on 2024-01-01", "// exported 2024", "Table 1: edges\n"};
  struct Layout {
    std::string_view header, rows, ext;
  };
  Layout const layouts[] = {
      {"source,target,weight", "a,b,1\nb,c,2\n", "csv"},
      {"\"source\",\"target\",\"weight\"", "\"a\",\"b\",1\n\"b\",\"c\",2\n", "csv"},
      {"from\tto", "a\tb\nb\tc\n", "tsv"},
      {"source;target;w", "a;b;1,5\nb;c;2\n", "txt"},
  };
  int n = 0;
  for (auto const& l : layouts) {
    for (auto title : titles) {
      for (bool joined : {false, true}) {
        std::string text = fmt::format("{}\n{}\n{}", title, l.header, l.rows);
        if (joined) text += fmt::format("{}\n{}", l.header, l.rows);
        auto got = import_text(dir, fmt::format("t{}.{}", n++, l.ext), text);
        ASSERT_TRUE(got.dataset) << text;
        EXPECT_EQ(node_ids(*got.dataset), (std::vector<std::string>{"a", "b", "c"})) << text;
        EXPECT_EQ(got.dataset->edge_count(), joined ? 4u : 2u) << text;
        ASSERT_FALSE(got.report.decisions.empty()) << text;
        EXPECT_EQ(got.report.decisions.front().kind, "title");
        EXPECT_EQ(got.report.decisions.front().text,
                  fmt::format("the first line `{}` holds one field above the header row, a title, so it was skipped",
                              detail::trim_blank(title)));
        bool const repeat_said = std::any_of(got.report.decisions.begin(), got.report.decisions.end(), [](auto const& d) {
          return d.text.find("repeats the header row") != std::string::npos;
        });
        EXPECT_EQ(repeat_said, joined) << text;
      }
    }
  }
}

// Exports joined end to end, each begun with a byte order mark (Excel's
// "CSV UTF-8", pandas' utf-8-sig), repeat the header with the mark: no
// edge, and the weights stay numbers; the second may name its columns in
// another case. Two empty exports joined are a header and nothing else.
TEST(EdgeListReader, JoinedExportsWithByteOrderMarks) {
  TempDir dir;
  std::string_view const kBom = "\xEF\xBB\xBF";
  for (std::size_t rows : {2u, 300u}) {
    for (std::string_view eol : {"\n", "\r\n"}) {
      for (std::string_view second : {"source,target,weight", "Source,Target,WEIGHT"}) {
        std::string half;
        for (std::size_t i = 0; i < rows; ++i) half += fmt::format("n{},n{},{}.5{}", i, i + 1, i % 7, eol);
        std::string const text = fmt::format("{0}source,target,weight{1}{2}{0}{3}{1}{2}", kBom, eol, half, second);
        auto got = import_text(dir, fmt::format("joined-{}-{}-{}.csv", rows, eol.size(), second[0]), text);
        ASSERT_TRUE(got.dataset) << rows;
        EXPECT_EQ(got.dataset->edge_count(), 2 * rows);
        EXPECT_EQ(got.dataset->node_count(), rows + 1);
        ASSERT_TRUE(got.dataset->weight().has_value()) << "the weights were read as text";
        EXPECT_EQ((*got.dataset->weight())[1], 1.5f);
        bool const repeat_said = std::any_of(got.report.decisions.begin(), got.report.decisions.end(), [](auto const& d) {
          return d.text.find("repeats the header row") != std::string::npos;
        });
        EXPECT_TRUE(repeat_said) << rows;
      }
    }
  }
  for (std::string_view text : {"source,target\nsource,target\n", "\xEF\xBB\xBFsource,target\r\n\xEF\xBB\xBFsource,target\r\n",
                                "source,target\nSOURCE,Target\n"}) {
    auto const error = import_error(dir, "empty-twice.csv", text);
    EXPECT_NE(error.display().find("the file has a header row (`source,target`) but no data rows"), std::string::npos)
        << error.display();
  }
}

// Where the header names one end only, the other is taken by its place, and
// the note says so wherever it stands; a line of one field is a node
// without an edge, and said.
TEST(EdgeListReader, WhatPositionDecidesIsSaid) {
  TempDir dir;
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::string, std::string>> edges;
    std::string_view note;
  };
  Case const cases[] = {
      {"rank,target,person\n1,b,a\n2,c,b\n3,a,c\n",
       {{"1", "b"}, {"2", "c"}, {"3", "a"}},
       "the header names only the target column, `target` (column 2), so the source is the column before it, `rank` "
       "(column 1)"},
      {"source,w,person\na,1,b\nb,2,c\n",
       {{"a", "1"}, {"b", "2"}},
       "the header names only the source column, `source` (column 1), so the target is the column after it, `w` "
       "(column 2)"},
      {"source,target\na,b\nb\nb,c\n",
       {{"a", "b"}, {"b", "c"}},
       "1 line of one field, the first on line 3, was read as a node without an edge"},
  };
  int n = 0;
  for (auto const& c : cases) {
    auto got = import_text(dir, fmt::format("said-{}.csv", n++), c.text);
    ASSERT_TRUE(got.dataset) << c.text;
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::size_t e = 0; e < got.dataset->edge_count(); ++e)
      seen.emplace_back(store::node_id_text(*got.dataset, got.dataset->src()[e]),
                        store::node_id_text(*got.dataset, got.dataset->dst()[e]));
    EXPECT_EQ(seen, c.edges) << c.text;
    std::string said;
    for (auto const& note : got.report.notes) said += note + "\n";
    for (auto const& d : got.report.decisions) said += d.text + "\n";
    EXPECT_NE(said.find(c.note), std::string::npos) << c.text << "\n" << said;
  }
}

// An integer written with a leading zero is a code: its column is text,
// so `007`, `07` and `7` stay three values and a zip code is no weight,
// whether the sample shows it or a line past it.
TEST(EdgeListReader, LeadingZeroIntegersAreCodes) {
  TempDir dir;
  std::string late = "source,target,n\n";
  for (int i = 0; i < 25'000; ++i) late += fmt::format("n{},n{},{}\n", i % 50, (i + 1) % 50, i + 1);
  late += "n1,n3,0123\n";
  struct Case {
    std::string name, text;
    std::string note;
    std::vector<std::string> first_values;
  };
  Case const cases[] = {
      {"zip.csv", "source,target,zip\na,b,01234\nb,c,02139\nc,a,10001\n",
       "column `zip` holds `01234`, an integer written with a leading zero, so it is text: codes such as zip codes "
       "keep their zeros, and `007` stays apart from `7`",
       {"01234", "02139", "10001"}},
      {"codes.txt", "source;target;code\na;b;007\nb;c;07\nc;a;7\n",
       "column `code` holds `007`, an integer written with a leading zero, so it is text: codes such as zip codes "
       "keep their zeros, and `007` stays apart from `7`",
       {"007", "07", "7"}},
      {"late.csv", late,
       "line 25002 has `0123` in column `n`, so it is text instead of int64: the column holds `0123`, an integer "
       "written with a leading zero, so it is text: codes such as zip codes keep their zeros, and `007` stays apart "
       "from `7`",
       {"1", "2", "3"}},
  };
  for (auto const& c : cases) {
    auto got = import_text(dir, c.name, c.text);
    ASSERT_TRUE(got.dataset) << c.name;
    auto const& notes = got.report.notes;
    EXPECT_NE(std::find(notes.begin(), notes.end(), c.note), notes.end()) << fmt::format("{}", fmt::join(notes, "\n"));
    EXPECT_EQ(notes[1].find("edge weight"), std::string::npos) << notes[1];
    auto const& table = got.dataset->edge_props();
    ASSERT_EQ(table.fields().size(), 1u);
    EXPECT_EQ(got.dataset->manifest().edges.fields.front().type.kind, store::PropKind::Utf8);
    std::vector<std::uint64_t> rows = {0, 1, 2};
    auto values = store::property_values_for_rows(table, 0, rows);
    ASSERT_TRUE(values) << values.error().display();
    std::vector<std::string> texts;
    for (auto const& [row, text] : *values) texts.push_back(text.value_or("missing"));
    EXPECT_EQ(texts, c.first_values) << c.name;
  }
}

// Stata's `.`, a `?` and the spreadsheet error words are missing among
// numbers, however many: the column stays the weight and the decision
// counts them. As node IDs they are tokens, kept.
TEST(EdgeListReader, NumberOnlyMissingWords) {
  TempDir dir;
  std::string_view const words[] = {".", "?", "#VALUE!", "#DIV/0!", "#REF!", "#NAME?", "#GETTING_DATA", "#BLOCKED!",
                                    "#CONNECT!", "#BUSY!", "#UNKNOWN!", "#PYTHON!"};
  int n = 0;
  for (auto word : words) {
    std::string text = "source,target,weight\n";
    for (int i = 0; i < 100; ++i)
      text += fmt::format("n{},n{},{}\n", i % 7, (i + 3) % 7, i % 5 < 3 ? std::string(word) : fmt::format("{}.5", i));
    auto got = import_text(dir, fmt::format("w{}.csv", n++), text);
    ASSERT_TRUE(got.dataset) << word;
    EXPECT_EQ(got.dataset->edge_count(), 100u);
    EXPECT_EQ(got.report.notes[1], "columns: source, target, weight; edge weight `weight`") << word;
    bool const counted = std::any_of(got.report.decisions.begin(), got.report.decisions.end(), [&](auto const& d) {
      return d.kind == "missing_values" && d.text.starts_with(fmt::format("column `weight`: 60 `{}` read as missing", word));
    });
    EXPECT_TRUE(counted) << word;
  }
  auto tokens = import_text(dir, "tokens.csv", "source,target,n\nthe,.,3\n.,?,1\n?,end,2\n");
  ASSERT_TRUE(tokens.dataset);
  EXPECT_EQ(node_ids(*tokens.dataset), (std::vector<std::string>{"the", ".", "?", "end"}));
  EXPECT_EQ(tokens.dataset->edge_count(), 3u);
}

TEST(EdgeListReader, LineFailuresNamePhysicalLines) {
  TempDir dir;
  SniffOptions with_header;
  with_header.header = HeaderOption::Yes;
  struct Case {
    std::string name, text, message;
  };
  // The sniffer checks the width on the first 2,000 lines, so a wide line
  // that reaches the reader comes after them.
  std::string wide = "src dst\n";
  for (int i = 0; i < 2100; ++i) wide += (i % 100 == 0) ? "# note\n\n  \n" : "1 2\n";
  wide += "1 2 3\n";
  const std::uint64_t wide_line = 1 + 2100 + 2 * 21 + 1;
  std::vector<Case> cases = {
      // A header after three comment lines and a blank line is still the one
      // line skipped; the bad ID also restarts the integer IDs first.
      {"comments.csv", "# one\n# two\n# three\n\nsrc,dst\n1,2\n\xff,2\n", fmt::format("line 7: {}", kNotUtf8)},
      {"wide.txt", wide, fmt::format("line {}: 3 columns where the file has 2", wide_line)},
      {"crlf.csv", "src,dst\r\n\r\na,b\r\nc,\xff\r\n", fmt::format("line 4: {}", kNotUtf8)},
  };
  for (auto const& c : cases) {
    auto err = import_error(dir, c.name, c.text, {}, with_header);
    EXPECT_EQ(err.kind(), core::CoreError::Kind::Validation) << c.name;
    EXPECT_EQ(err.display(), fmt::format("validation error: {}: {}", (dir.path() / c.name).string(), c.message));
    // The failed build leaves nothing beside the destination.
    for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_TRUE(entry.path().extension() == ".txt" || entry.path().extension() == ".csv") << entry.path();
    }
  }
}

TEST(EdgeListReader, QuotedFieldsAreUnquoted) {
  TempDir dir;
  auto got = import_text(dir, "q.csv", "from,to\n\"a, b\",c\n\"say \"\"hi\"\"\",c\n# skipped\n\"c\",\"a, b\"\n");
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(node_ids(*got.dataset), (std::vector<std::string>{"a, b", "c", "say \"hi\""}));
  EXPECT_EQ(edges(*got.dataset), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {2, 1}, {1, 0}}));
  EXPECT_EQ(got.report.notes[1], "columns: from, to");

  auto err = import_error(dir, "q2.csv", "from,to\n\"a\",b\n\"a\",\"\xff\"\n");
  EXPECT_EQ(err.display(),
            fmt::format("validation error: {}: line 3: {}", (dir.path() / "q2.csv").string(), kNotUtf8));
}

// A line break inside a quoted field within the sniffed head: the record is
// one edge, found or with the delimiter given.
TEST(EdgeListReader, QuotedFieldSpanningLinesInTheHead) {
  TempDir dir;
  for (auto forced : {std::optional<Delimiter>{}, std::optional<Delimiter>{Delimiter::Comma}}) {
    auto got = import_text(dir, forced ? "forced.csv" : "found.csv", "source,target,w\na,\"new\nline\",2\nb,c,1\n", {},
                           SniffOptions{HeaderOption::Detect, forced});
    ASSERT_TRUE(got.dataset);
    EXPECT_EQ(node_ids(*got.dataset), (std::vector<std::string>{"a", "new\nline", "b", "c"}));
    EXPECT_EQ(edges(*got.dataset), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {2, 3}}));
  }
}

TEST(EdgeListReader, QuotedRecordsAcrossBatchesKeepTheirLines) {
  TempDir dir;
  // More records than one batch; a quoted field spanning two lines past the
  // sniffed head, then a text ID and finally one that is not UTF-8.
  std::string text = "from,to\n";
  for (int i = 0; i < 70000; ++i) text += fmt::format("\"{}\",{}\n", i, i + 1);
  text += "\"7\",\"two\nlines\"\n";
  text += "\"\xff\",3\n";
  auto err = import_error(dir, "big.csv", text);
  EXPECT_EQ(err.display(), fmt::format("validation error: {}: line 70004: {}", (dir.path() / "big.csv").string(), kNotUtf8));

  text.resize(text.size() - std::string("\"\xff\",3\n").size());
  auto got = import_text(dir, "big2.csv", text);
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(got.report.restarts, 1u);
  EXPECT_EQ(got.dataset->edge_count(), 70001u);
  EXPECT_EQ(store::node_id_text(*got.dataset, static_cast<std::uint32_t>(got.dataset->node_count() - 1)), "two\nlines");
  auto const& notes = got.report.notes;
  EXPECT_NE(std::find(notes.begin(), notes.end(), "line 70002 has the ID `two\nlines`, so IDs are text, not integers"),
            notes.end());
}

TEST(EdgeListReader, GzipDirectionAndRoles) {
  TempDir dir;
  auto gz = import_text(dir, "g.txt.gz", testing::gzip_member("1 2\n2 3\n"));
  ASSERT_TRUE(gz.dataset);
  EXPECT_EQ(gz.report.notes[0], "edge list (gzip): whitespace delimiter, no header, integer IDs");
  EXPECT_EQ(gz.dataset->manifest().nodes.id_type, store::IdType::I64);

  ImportOptions undirected;
  undirected.directed = kUndirected;
  auto un = import_text(dir, "u.txt", "1 2\n2 1\n1 2\n3 3\n", undirected);
  ASSERT_TRUE(un.dataset);
  EXPECT_FALSE(un.dataset->directed());
  EXPECT_EQ(un.report.notes[2], "undirected: as requested");
  EXPECT_EQ(un.report.duplicate_edges, 2u);
  EXPECT_EQ(un.report.self_loops, 1u);

}

TEST(EdgeListReader, TimeRoleTypesItsColumnAsTimestamps) {
  // The column a time declaration names is read as times in each form a
  // timed edge list carries; the stored start times are microseconds.
  struct Case {
    std::string text;
    std::vector<std::int64_t> t0;
    std::string note;
  };
  std::int64_t const at = 1'500'000'000'000'000;  // 2017-07-14T02:40:00Z
  Case const cases[] = {
      {"source target time\n1 2 1500000000\n2 3 1500000100\n", {at, at + 100'000'000},
       "time column `time`: integers read as seconds since the epoch"},
      {"source,target,time\na,b,2017-07-14T02:40:00Z\nb,c,2017-07-14T02:41:40.25+00:00\n",
       {at, at + 100'250'000}, "time column `time`: date-times read in UTC unless they carry an offset"},
      {"source,target,time\na,b,2017-07-14 02:40:00\nb,c,2017-07-14 04:41:40+02:00\n", {at, at + 100'000'000},
       "time column `time`: date-times read in UTC unless they carry an offset"},
  };
  TempDir dir;
  int k = 0;
  for (auto const& c : cases) {
    ImportOptions timed;
    timed.roles = store::EdgeRoles{};
    timed.roles->time = store::TimeDecl{"time", std::nullopt, store::TimeSemantics::Event};
    auto r = import_text(dir, fmt::format("t{}.csv", k++), c.text, timed);
    ASSERT_TRUE(r.dataset) << c.text;
    ASSERT_TRUE(r.dataset->t0());
    EXPECT_EQ(std::vector<std::int64_t>(r.dataset->t0()->begin(), r.dataset->t0()->end()), c.t0) << c.text;
    EXPECT_NE(std::find(r.report.notes.begin(), r.report.notes.end(), c.note), r.report.notes.end()) << c.text;
  }
  // A value that is no time names its line; start and end are both typed.
  ImportOptions timed;
  timed.roles = store::EdgeRoles{};
  timed.roles->time = store::TimeDecl{"from", std::string("to"), store::TimeSemantics::ValidInterval};
  auto err = import_error(dir, "bad.csv", "source,target,from,to\na,b,2017-07-14,soon\n", timed);
  EXPECT_NE(err.display().find("line 2: column `to`: "), std::string::npos) << err.display();
  auto both = import_text(dir, "both.csv", "source,target,from,to\na,b,2017-07-14,2017-07-15\n", timed);
  ASSERT_TRUE(both.dataset && both.dataset->t1());
  EXPECT_EQ((*both.dataset->t1())[0] - (*both.dataset->t0())[0], 86'400'000'000);
}

TEST(EdgeListReader, SymmetricHeaderGivesUndirectedUnlessAsked) {
  TempDir dir;
  auto path = std::filesystem::path(ORBEL_TEST_DATA) / "import" / "konect_sym.txt";
  auto hinted = read_edge_list(path, dir.path() / "k1", {}, {});
  ASSERT_TRUE(hinted.has_value()) << hinted.error().display();
  EXPECT_FALSE(hinted->directed);
  EXPECT_TRUE(hinted->notes[2].starts_with("undirected: from ")) << hinted->notes[2];

  ImportOptions asked;
  asked.directed = kDirected;
  auto forced = read_edge_list(path, dir.path() / "k2", asked, {});
  ASSERT_TRUE(forced.has_value());
  EXPECT_TRUE(forced->directed);
  EXPECT_EQ(forced->notes[2], "directed: as requested");
}

// Rows past the sample of a file whose sampled rows have one space between
// fields: a row that only single spaces read to the file's width (an empty
// field between two spaces, a tab in a text) has the whole file read by
// single spaces, with a note naming it; any other row the two readings read
// apart is refused, naming its line, both counts and the options, in either
// order of such rows; blanks at a row's end change neither reading, and
// files aligned in runs of spaces read by runs as before.
TEST(EdgeListReader, SingleSpacedRowsPastTheSample) {
  struct Case {
    std::string text;
    std::size_t sampled_lines;
    std::vector<std::string> edges;  // "a>b" in file order
    std::string switched_at;         // the line the note names, or empty: no switch
    std::string error;               // the refusal's start after the path, or empty
  };
  std::string const head = "source target w\na b 1\nb c 2\nc a 3\n";
  std::string const two_readings =
      "has 5 columns where the file has 3 if single spaces separate the fields, as on every line before it, and 3 if "
      "runs of blanks do: the file holds two readings; pass --delimiter whitespace to read each run of spaces and "
      "tabs as one separator, or --delimiter space to read each single space as one";
  std::vector<Case> cases = {
      {head + "dee  3.5\na c 4\n", 4, {"a>b", "b>c", "c>a", "a>c"}, "line 5", ""},
      {head + "a c  \nb a 5\n", 4, {"a>b", "b>c", "c>a", "a>c", "b>a"}, "", ""},
      {head + "x y\tz 7\n", 4, {"a>b", "b>c", "c>a", "x>y\tz"}, "line 5", ""},
      {head + "d  e  6\n", 4, {}, "", "line 5: `d  e  6` " + two_readings},
      {head + "d  e  6\ndee  3.5\n", 4, {}, "", "line 5: `d  e  6` " + two_readings},
      {head + "dee  3.5\nd  e  6\n", 4, {}, "",
       "line 6: 5 columns where the file has 3 (on single spaces, two in a row holding an empty field); pass "
       "--delimiter whitespace to read each run of spaces and tabs as one separator"},
      {head + "x\ty 7\n", 4, {}, "",
       "line 5: `x\ty 7` has 2 columns where the file has 3 if single spaces separate the fields"},
      {head + "x\t7\n", 4, {}, "", "line 5: `x\t7` has 1 column where the file has 3 if single spaces separate the fields"},
      {"1  2  0.5\n3  4  1.5\n5 6 2.5\n7  8 3.5\n", 2, {"1>2", "3>4", "5>6", "7>8"}, "", ""},
      // pandas' index is a field of every line, so an empty target there is
      // the single spaces' reading too.
      {" source target w\n0 a b 1\n1 b c 2\n2 c a 3\n3 d  7\n", 4, {"a>b", "b>c", "c>a"}, "line 5", ""},
  };
  // The same row deep inside a long sample, past the lines the delimiter is
  // chosen from, reads as it does on line 5: where it lies changes nothing.
  for (std::size_t const at : {2500u, 3500u}) {
    Case deep{head, 0, {"a>b", "b>c", "c>a"}, fmt::format("line {}", at + 5), ""};
    for (std::size_t k = 0; k < 4000; ++k) {
      if (k == at) {
        deep.text += "dee  3.5\n";
        continue;
      }
      deep.text += fmt::format("n{} n{} {}\n", k, k + 1, k % 7);
      deep.edges.push_back(fmt::format("n{}>n{}", k, k + 1));
    }
    deep.sampled_lines = 4004;
    cases.push_back(std::move(deep));
  }
  TempDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto const& c = cases[i];
    SCOPED_TRACE(c.text);
    auto path = dir.write(fmt::format("edges{}.txt", i), c.text);
    std::size_t sample = 0;
    for (std::size_t k = 0; k < c.sampled_lines; ++k) sample = c.text.find('\n', sample) + 1;
    ImportOptions options;
    options.edge_list_sample_bytes = sample;
    auto dest = dir.path() / fmt::format("edges{}.bundle", i);
    auto got = read_edge_list(path, dest, options, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().display().find(fmt::format("{}: {}", path.string(), c.error)), std::string::npos)
          << got.error().display();
      EXPECT_FALSE(std::filesystem::exists(dest));
      continue;
    }
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto const ids = node_ids(**ds);
    std::vector<std::string> edge_texts;
    for (auto [s, t] : edges(**ds)) edge_texts.push_back(ids[s] + ">" + ids[t]);
    EXPECT_EQ(edge_texts, c.edges);
    auto const note = std::find_if(got->notes.begin(), got->notes.end(), [](std::string const& n) {
      return n.starts_with("single spaces separate the fields");
    });
    if (c.switched_at.empty()) {
      EXPECT_EQ(note, got->notes.end()) << *note;
    } else {
      ASSERT_NE(note, got->notes.end()) << fmt::format("{}", fmt::join(got->notes, "\n"));
      EXPECT_NE(note->find(c.switched_at + " (`"), std::string::npos) << *note;
    }
  }
}

// The delimiter the user names is the one the file is read by, whatever its
// shape suggests: `whitespace` splits at runs of spaces and tabs, `space` at
// each single space (two in a row hold an empty field, a tab is text), and
// the ledger says the option and what the file alone would have read. Each
// file is what its writer writes: pandas' sep=' ' with missing values,
// columns aligned by runs, tabs and spaces mixed, plain single spaces.
TEST(EdgeListReader, EachSpaceReadingAsTheUserNamesIt) {
  struct Reading {
    std::optional<Delimiter> delimiter;  // none: detected
    std::vector<std::string> edges;     // "s>t:w" sorted; empty: refused
    std::string error;                  // what the refusal says
  };
  struct Case {
    std::string name, text;
    std::vector<Reading> readings;
  };
  std::vector<std::string> const pandas = {"a>x:1.5", "b>y:", "d>w:4"};
  std::vector<std::string> const aligned = {"aa>b:1", "c>dd:2", "eee>f:3"};
  std::vector<std::string> const mixed = {"a>b:1", "c>d:2", "e>f:3"};
  std::vector<std::string> const plain = {"a>b:1", "b>c:2", "c>a:3"};
  std::vector<Case> const cases = {
      {"pandas.txt",
       "source target weight\na x 1.5\nb y \nc  3.0\nd w 4.0\n",
       {{{}, pandas, ""},
        {Delimiter::Space, pandas, ""},
        {Delimiter::Whitespace, {}, "splitting on whitespace does not give most lines one width: line 3"}}},
      {"aligned.txt",
       "source   target  weight\naa       b       1\nc        dd      2\neee      f       3\n",
       {{{}, aligned, ""},
        {Delimiter::Whitespace, aligned, ""},
        {Delimiter::Space, {}, "splitting on space does not give most lines one width"}}},
      {"mixed.txt",
       "a\tb 1\nc d\t2\ne\tf\t3\n",
       {{{}, mixed, ""},
        {Delimiter::Whitespace, mixed, ""},
        {Delimiter::Space, {}, "splitting on space does not give"}}},
      {"plain.txt",
       "a b 1\nb c 2\nc a 3\n",
       {{{}, plain, ""}, {Delimiter::Whitespace, plain, ""}, {Delimiter::Space, plain, ""}}},
  };
  TempDir dir;
  for (auto const& c : cases) {
    for (auto const& r : c.readings) {
      SCOPED_TRACE(fmt::format("{} {}", c.name, r.delimiter ? delimiter_name(*r.delimiter) : "detected"));
      SniffOptions sniff;
      sniff.delimiter = r.delimiter;
      auto got = edge_rows(dir, c.name, c.text, sniff);
      if (!r.error.empty()) {
        ASSERT_FALSE(got);
        EXPECT_NE(got.error().find(r.error), std::string::npos) << got.error();
        continue;
      }
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, r.edges);
      auto report = read_edge_list(dir.path() / c.name, dir.path() / "ledger.bundle", {}, sniff);
      ASSERT_TRUE(report) << report.error().display();
      std::filesystem::remove_all(dir.path() / "ledger.bundle");
      auto const said = std::ranges::find_if(report->decisions, [](Decision const& x) { return x.kind == "delimiter"; });
      if (!r.delimiter) {
        EXPECT_EQ(said, report->decisions.end()) << said->text;
        continue;
      }
      ASSERT_NE(said, report->decisions.end());
      EXPECT_EQ(said->option, "--delimiter");
      EXPECT_TRUE(said->text.starts_with("the fields are split on ")) << said->text;
      EXPECT_NE(said->text.find(fmt::format("as --delimiter {} gives", delimiter_name(*r.delimiter))),
                std::string::npos)
          << said->text;
    }
  }
  // The user's spelling reaches the sniffer as a code; every delimiter's code
  // names it.
  for (auto d : {Delimiter::Tab, Delimiter::Comma, Delimiter::Semicolon, Delimiter::Pipe, Delimiter::Whitespace,
                 Delimiter::Space}) {
    ImportOptions o;
    o.edge_delimiter = static_cast<std::uint8_t>(d);
    EXPECT_EQ(edge_list_sniff_options(o).delimiter, d);
  }
}

// A row of more fields than the file's width is refused under every
// delimiter, naming its line and both counts (under single spaces with the
// option that reads runs of blanks); a shorter row is read, its missing
// fields empty, alike under every delimiter.
TEST(EdgeListReader, RowsOfAnotherWidthAlikeUnderEveryDelimiter) {
  struct Case {
    std::string name, text;
    std::optional<Delimiter> delimiter;
    std::vector<std::string> edges;  // empty: refused
    std::string error;
  };
  // The other row comes past the sample, whose three lines are alike.
  std::vector<Case> const cases = {
      {"c.csv", "s,t,w\na,b,1\nc,a,3\nb,c\n", {}, {"a>b:1", "b>c:", "c>a:3"}, ""},
      {"t.tsv", "s\tt\tw\na\tb\t1\nc\ta\t3\nb\tc\n", {}, {"a>b:1", "b>c:", "c>a:3"}, ""},
      {"w.txt", "s t w\na b 1\nc a 3\nb c\n", {}, {"a>b:1", "b>c:", "c>a:3"}, ""},
      {"p.txt", "s t w\na b 1\nc a 3\nb c\n", Delimiter::Space, {"a>b:1", "b>c:", "c>a:3"}, ""},
      {"c.csv", "s,t,w\na,b,1\nc,a,3\nb,c,2,x\n", {}, {}, "line 4: 4 columns where the file has 3"},
      {"t.tsv", "s\tt\tw\na\tb\t1\nc\ta\t3\nb\tc\t2\tx\n", {}, {}, "line 4: 4 columns where the file has 3"},
      {"w.txt", "s t w\na b 1\nc a 3\nb c 2 x\n", Delimiter::Whitespace, {}, "line 4: 4 columns where the file has 3"},
      {"p.txt", "s t w\na b 1\nc a 3\nb  c 2\n", Delimiter::Space, {},
       "line 4: 4 columns where the file has 3 (on single spaces, two in a row holding an empty field); pass "
       "--delimiter whitespace to read each run of spaces and tabs as one separator"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    SniffOptions sniff;
    sniff.delimiter = c.delimiter;
    ImportOptions options;
    options.edge_list_sample_bytes = c.text.rfind('\n', c.text.size() - 2) + 1;
    auto got = edge_rows(dir, c.name, c.text, sniff, options);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.edges);
  }
}

// A quote after blanks opens a quoted field where its writers put one (R's
// write.table(sep = ", "), read back by Python's csv with skipinitialspace
// and R's read.csv with strip.white): it closes right before the next
// delimiter or the line's end, the blanks before it are dropped and its
// content is kept as written, line breaks too. Any other quote after blanks
// is text of an unquoted field, as a quote inside one is. The same in the
// sample the sniffer splits and past it.
TEST(EdgeListReader, QuotesAfterBlanksAsTheirWritersPutThem) {
  struct Case {
    std::string name, text;
    std::vector<std::string> edges;  // "s>t:w" sorted
    std::size_t sampled_lines = 0;   // 0: the whole file
  };
  std::string const r_table =
      "\"s\", \"t\", \"w\"\n\"a\", \"x\", 1.5\n\"b b\", \"y\"\"q\", 2\n\"c,d\", \"z\", NA\n\" e\", \"w\", 4\n";
  std::vector<Case> const cases = {
      {"r.csv", r_table, {" e>w:4", "a>x:1.5", "b b>y\"q:2", "c,d>z:"}},
      {"lines.csv", "s, t, w\na, \"two\nlines\", 1\nb, \"c, d\", 2\n", {"a>two\nlines:1", "b>c, d:2"}},
      {"blanks.csv", "s, t, w\na,   \"x\" , 1\nb, \"c\", 2\n", {"a>x:1", "b>c:2"}},
      {"after.csv", "s, t, w\na, \"b\" c, 1\nd, e, 2\n", {"a>\"b\" c:1", "d>e:2"}},
      {"open.csv", "s, t, w\na, \"b, 1\nc, d, 2\n", {"a>\"b:1", "c>d:2"}},
      {"semi.csv", "s; t; w\na; \"x; y\"; 1\nb; c; 2\n", {"a>x; y:1", "b>c:2"}},
      {"tab.tsv", "s\tt\tw\na\t \"x\ty\"\t1\nb\tc\t2\n", {"a>x\ty:1", "b>c:2"}},
      // Past a sample without a quote, through the line splitter.
      {"late.csv", "s,t,w\na,b,1\nb,c,2\nc, \"d,e\", 3\nd, \"f\" g, 4\n", {"a>b:1", "b>c:2", "c>d,e:3", "d>\"f\" g:4"}, 3},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    ImportOptions options;
    if (c.sampled_lines > 0) {
      std::size_t sample = 0;
      for (std::size_t k = 0; k < c.sampled_lines; ++k) sample = c.text.find('\n', sample) + 1;
      options.edge_list_sample_bytes = sample;
    }
    auto got = edge_rows(dir, c.name, c.text, {}, options);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.edges);
  }
  // The header's names are read by the same rule.
  auto named = import_text(dir, "names.csv", r_table);
  ASSERT_TRUE(named.dataset);
  EXPECT_EQ(named.report.notes[1], "columns: s, t, w; edge weight `w`");
}

// Inner quotes as each writer writes them: doubled, or escaped with a
// backslash (R's write.table by default, Python's csv with escapechar),
// under every delimiter and past the sample, read as the writer's text; a
// quoted field spanning lines is one field wherever it stands. Files the
// reader cannot read one way are refused naming their line.
TEST(EdgeListReader, InnerQuotesAsTheirWritersEscapeThem) {
  struct Case {
    std::string name, text;
    std::vector<std::string> edges;  // "s>t:w" sorted; empty: refused
    std::string refusal;             // a part of the refusal
    std::size_t sampled_lines = 0;   // 0: the whole file
  };
  std::vector<Case> const cases = {
      {"escape.csv", "\"s\",\"t\",\"w\"\n\"say \\\"hi\\\"\",\"a\",1\n\"x\",\"y, z\",2\n", {"say \"hi\">a:1", "x>y, z:2"}},
      {"escape-blank.csv", "\"s\", \"t\", \"w\"\n\"say \\\"hi, you\\\"\", \"a\", 1\n\"x\", \"b\", 2\n\"c\", \"d\", 3\n",
       {"c>d:3", "say \"hi, you\">a:1", "x>b:2"}},
      {"escape.tsv", "\"s\"\t\"t\"\t\"w\"\n\"\\\"q\\\" x\"\t\"a\"\t1\n\"x\"\t\"b\"\t2\n", {"\"q\" x>a:1", "x>b:2"}},
      {"escape.txt", "\"s\" \"t\" \"w\"\n\"say \\\"hi\\\"\" \"a\" 1\n\"x\" \"y z\" 2\n", {"say \"hi\">a:1", "x>y z:2"}},
      {"doubled.txt", "\"s\" \"t\" \"w\"\n\"say \"\"hi\"\"\" \"a\" \"1\"\n\"x\" \"y z\" \"2\"\n",
       {"say \"hi\">a:1", "x>y z:2"}},
      // R writes a backslash as it is: before the closing quote it ends
      // the text.
      {"backslash.csv", "\"s\",\"t\",\"w\"\n\"C:\\\",\"a\",1\n\"a\\b\",\"c\",2\n", {"C:\\>a:1", "a\\b>c:2"}},
      {"escape-late.csv", "s,t,w\na,b,1\nb,c,2\n\"say \\\"hi\\\"\",d,3\n", {"a>b:1", "b>c:2", "say \"hi\">d:3"}, "", 3},
      {"tab-blank.csv", "s,t,w\na,b,1\nb,c,2\nc,\t\"d, e\",3\n", {"a>b:1", "b>c:2", "c>d, e:3"}, "", 3},
      {"break-late.csv", "s,t,w\na,b,1\nb,c,2\nc,d,\"one\ntwo\"\nd,e,4\n", {"a>b:1", "b>c:2", "c>d:one\ntwo", "d>e:4"}, "", 3},
      {"open-late.csv", "s,t,w\na,b,1\nb,c,2\nc,d,\"one\nd,e,4\n", {}, "line 4: a quoted field that never ends", 3},
      {"two-backslashes.csv", "\"s\",\"t\",\"w\"\n\"a\",\"b\",1\n\"C:\\\\ \\\"x\\\"\",\"c\",2\n", {},
       "line 3: a quoted field whose quotes are escaped with a backslash holds two backslashes in a row"},
      {"escape-unquoted.csv", "s,t,w\nsay \\\"hi\\\",a,1\nx,\"y, z\",2\n", {},
       "line 2: a backslash before a quote outside quotes, as Python's csv writes a quote with escapechar"},
      {"escape-unquoted-late.csv", "s,t,w\na,b,1\nb,c,2\nsay \\\"hi\\\",a,1\n", {},
       "line 4: a backslash before a quote outside quotes", 3},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    ImportOptions options;
    if (c.sampled_lines > 0) {
      std::size_t sample = 0;
      for (std::size_t k = 0; k < c.sampled_lines; ++k) sample = c.text.find('\n', sample) + 1;
      options.edge_list_sample_bytes = sample;
    }
    auto got = edge_rows(dir, c.name, c.text, {}, options);
    if (c.edges.empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().find(c.refusal), std::string::npos) << got.error();
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.edges);
  }
}

// KONECT's bipartite files number each side's vertices from 1: the same
// number on both sides is two nodes, kept apart by their side's prefix and
// named by the `side` field, and every edge joins a left node to a right one.
// Bipartite files are undirected, as KONECT's format has them, with the
// decision naming --directed, which keeps each edge's order. Unipartite
// banners keep integer IDs and no side.
TEST(EdgeListReader, KonectBipartiteSidesStayApart) {
  struct Case {
    std::string name;
    std::string text;  // empty: the fixture of that name
    std::vector<std::string> edges;  // "a>b", sorted
    bool sided;
    bool directed;
    std::vector<std::string> weights;  // in file order, where the file has them
  };
  std::vector<Case> const cases = {
      {"konect_bip.txt", "",
       {"L1>R1", "L1>R2", "L1>R5", "L2>R1", "L2>R2", "L2>R3", "L3>R1", "L3>R3", "L3>R4", "L4>R1", "L4>R4", "L4>R5"},
       true, false, {}},
      {"out.weighted", "% bip weighted\n% 3 2 2\n1 1 0.5\n2 1 1.5\n1 2 2\n", {"L1>R1", "L1>R2", "L2>R1"}, true,
       false, {"0.5", "1.5", "2"}},
      // Repeated pairs are KONECT's multiple edges, each with its time.
      {"out.timed", "% bip positive\n% 3 2 1\n1 1 1 1230000000\n1 1 1 1230000600\n2 1 1 1230001200\n",
       {"L1>R1", "L1>R1", "L2>R1"}, true, false, {"1", "1", "1"}},
      {"out.sym", "% sym unweighted\n% 2 2 2\n1 2\n2 1\n", {"1>2", "2>1"}, false, false, {}},
      {"out.asym", "% asym unweighted\n1 1\n1 2\n", {"1>1", "1>2"}, false, true, {}},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = c.text.empty() ? std::filesystem::path(ORBEL_TEST_DATA) / "import" / c.name : dir.write(c.name, c.text);
    auto dest = dir.path() / (c.name + ".bundle");
    auto got = read_edge_list(path, dest, {}, {});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->directed, c.directed);
    auto const direction =
        std::ranges::find_if(got->decisions, [](Decision const& x) { return x.kind == "direction"; });
    EXPECT_EQ(direction != got->decisions.end(), c.sided);
    EXPECT_EQ(got->self_loops, 0u + (c.name == "out.asym"));
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto const& d = **ds;
    auto const ids = node_ids(d);
    std::vector<std::string> edge_texts;
    for (auto [s, t] : edges(d)) edge_texts.push_back(ids[s] + ">" + ids[t]);
    auto const in_file_order = edge_texts;
    std::sort(edge_texts.begin(), edge_texts.end());
    EXPECT_EQ(edge_texts, c.edges);
    auto const& nodes = d.node_props();
    ASSERT_EQ(nodes.fields().size(), c.sided ? 1u : 0u);
    bool const noted = std::any_of(got->notes.begin(), got->notes.end(),
                                   [](std::string const& n) { return n.find("node field `side`") != std::string::npos; });
    EXPECT_EQ(noted, c.sided) << fmt::format("{}", fmt::join(got->notes, "\n"));
    EXPECT_TRUE(got->notes[0].ends_with(c.sided ? "side-tagged IDs" : "integer IDs")) << got->notes[0];
    if (c.sided) {
      EXPECT_EQ(nodes.fields()[0].name, "side");
      std::vector<std::uint64_t> rows(d.node_count());
      for (std::uint64_t i = 0; i < rows.size(); ++i) rows[i] = i;
      auto sides = store::property_values_for_rows(nodes, 0, rows);
      ASSERT_TRUE(sides) << sides.error().display();
      ASSERT_EQ(sides->size(), d.node_count());
      for (auto const& [row, text] : *sides) {
        ASSERT_TRUE(text) << ids[row];
        EXPECT_EQ(*text, ids[row].starts_with('L') ? "left" : "right") << ids[row];
      }
    } else {
      EXPECT_EQ(d.node_id_column().type, store::IdType::I64);
    }
    if (!c.weights.empty()) {
      auto const& table = d.edge_props();
      ASSERT_FALSE(table.fields().empty());
      std::vector<std::uint64_t> rows(d.edge_count());
      for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
      auto values = store::property_values_for_rows(table, 0, rows);
      ASSERT_TRUE(values) << values.error().display();
      std::vector<std::string> got_weights;
      for (auto const& [row, text] : *values) got_weights.push_back(text.value_or("null"));
      EXPECT_EQ(got_weights, c.weights) << fmt::format("{}", fmt::join(in_file_order, " "));
    }
  }
  ImportOptions directed;
  directed.directed = kDirected;
  auto kept = import_text(dir, "out.kept", "% bip unweighted\n1 1\n1 2\n", directed);
  ASSERT_TRUE(kept.dataset);
  EXPECT_TRUE(kept.report.directed);
  EXPECT_TRUE(std::ranges::none_of(kept.report.decisions, [](Decision const& x) { return x.kind == "direction"; }));
  // The side is the column's, whichever the options make the source.
  SniffOptions swapped;
  swapped.source_column = "2";
  swapped.target_column = "1";
  auto got = import_text(dir, "out.swapped", "% bip unweighted\n1 1\n1 2\n", {}, swapped);
  ASSERT_TRUE(got.dataset);
  EXPECT_EQ(node_ids(*got.dataset), (std::vector<std::string>{"R1", "L1", "R2"}));
  std::vector<std::uint64_t> rows{0, 1, 2};
  auto sides = store::property_values_for_rows(got.dataset->node_props(), 0, rows);
  ASSERT_TRUE(sides) << sides.error().display();
  std::vector<std::string> side_texts;
  for (auto const& [row, text] : *sides) side_texts.push_back(text.value_or("null"));
  EXPECT_EQ(side_texts, (std::vector<std::string>{"right", "left", "right"}));
}

// KONECT's size line `% m n1 n2` under its banner declares the vertices,
// those without an edge among them: each is a node, in the order of its
// number after the edges' nodes, on its side in a bipartite file, and the
// decision says how many. Edges naming more vertices are imported, the
// decision saying how many more. Any other second line declares nothing.
TEST(EdgeListReader, KonectSizeLineDeclaresVerticesWithoutEdges) {
  struct Case {
    std::string name, text;
    std::vector<std::string> nodes;  // in node order
    std::string decision;            // empty: none of that kind
  };
  std::vector<Case> const cases = {
      {"out.sym", "% sym unweighted\n% 3 5 5\n1 2\n2 3\n3 1\n", {"1", "2", "3", "4", "5"},
       "the KONECT size line `% 3 5 5` declares 5 vertices: the 2 that no edge names were added as nodes without an "
       "edge"},
      {"out.bip", "% bip unweighted\n% 3 3 6\n1 1\n2 2\n3 3\n",
       {"L1", "R1", "L2", "R2", "L3", "R3", "R4", "R5", "R6"},
       "the KONECT size line `% 3 3 6` declares 9 vertices (3 on the left side, 6 on the right): the 3 that no edge "
       "names were added as nodes without an edge"},
      {"out.bip-left", "% bip unweighted\n% 2 3 1\n1 1\n3 1\n", {"L1", "R1", "L3", "L2"},
       "the KONECT size line `% 2 3 1` declares 4 vertices (3 on the left side, 1 on the right): the 1 that no edge "
       "names was added as a node without an edge"},
      {"out.past", "% asym unweighted\n% 3 3 3\n1 2\n2 3\n3 7\n", {"1", "2", "3", "7"},
       "the KONECT size line `% 3 3 3` declares 3 vertices: an edge names each; the edges name 1 more vertex than it "
       "declares, all imported"},
      {"out.nosize", "% sym unweighted\n1 2\n2 3\n", {"1", "2", "3"}, ""},
      {"out.short", "% sym unweighted\n% 2 5\n1 2\n2 3\n", {"1", "2", "3"}, ""},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = import_text(dir, c.name, c.text);
    ASSERT_TRUE(got.dataset);
    EXPECT_EQ(node_ids(*got.dataset), c.nodes);
    auto const declared = std::ranges::find_if(got.report.decisions,
                                               [](Decision const& x) { return x.kind == "declared_vertices"; });
    if (c.decision.empty()) {
      EXPECT_EQ(declared, got.report.decisions.end());
    } else {
      ASSERT_NE(declared, got.report.decisions.end());
      EXPECT_EQ(declared->text, c.decision);
    }
  }
}

// A Gephi edge table names each edge's direction in its `Type` column and its
// weight in `Weight`: Undirected on every edge (the whole file, not its head)
// reads undirected; a mix reads directed and says so; an asked direction wins.
TEST(EdgeListReader, AGephiEdgeTableTypeColumnGivesTheDirection) {
  TempDir dir;
  auto table = [](std::vector<std::string> const& types) {
    std::string text = "Source,Target,Type,Id,Label,Weight\n";
    for (std::size_t i = 0; i < types.size(); ++i)
      text += fmt::format("n{},n{},{},{},,{}.5\n", i, i + 1, types[i], i, i + 1);
    return text;
  };
  std::vector<std::string> undirected(3000, "Undirected");
  std::vector<std::string> late_directed = undirected;
  late_directed.back() = "Directed";
  struct Case {
    std::string name;
    std::vector<std::string> types;
    std::optional<bool> asked;
    bool directed;
    std::string note;  // the direction note, or a note that must be there
  };
  Case const cases[] = {
      {"all-undirected", undirected, std::nullopt, false,
       "undirected: from the `Type` column, which says Undirected on every edge"},
      {"lower-case", {"undirected", "UNDIRECTED"}, std::nullopt, false,
       "undirected: from the `Type` column, which says Undirected on every edge"},
      {"one-directed-at-the-end", late_directed, std::nullopt, true,
       "the `Type` column says Directed on 1 and Undirected on 2999 of the edges: all were imported directed; pass "
       "--undirected to read every edge undirected"},
      {"all-directed", {"Directed", "Directed"}, std::nullopt, true,
       "directed: the default for edge lists; pass --undirected (Python: directed=False) if each line is an "
       "undirected pair"},
      {"asked-directed", {"Undirected", "Undirected"}, true, true, "directed: as requested"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ImportOptions options;
    if (c.asked) options.directed = *c.asked ? kDirected : kUndirected;
    auto got = import_text(dir, c.name + ".csv", table(c.types), options);
    ASSERT_TRUE(got.dataset);
    EXPECT_EQ(got.report.directed, c.directed);
    EXPECT_EQ(got.dataset->directed(), c.directed);
    EXPECT_NE(std::ranges::find(got.report.notes, c.note), got.report.notes.end()) << fmt::format("{}", got.report.notes);
    ASSERT_TRUE(got.dataset->weight().has_value()) << "`Weight` is the weight";
    EXPECT_FLOAT_EQ((*got.dataset->weight())[0], 1.5f);
  }
}

TEST(EdgeListReader, RefusalsAndCancellation) {
  TempDir dir;
  auto empty = import_error(dir, "empty.txt", "");
  EXPECT_EQ(empty.kind(), core::CoreError::Kind::Validation);
  EXPECT_NE(empty.display().find("not a graph file Orbel recognises. Read as an edge list: the file is empty. "
                                 "Supported: edge list (.txt"),
            std::string::npos)
      << empty.display();

  ImportOptions tiny;
  tiny.budget = core::MemoryBudget(1024);
  auto refused = import_error(dir, "small.txt", "a b\n", tiny);
  EXPECT_EQ(refused.kind(), core::CoreError::Kind::AdmissionRefused);
  EXPECT_NE(refused.display().find("import needs"), std::string::npos) << refused.display();

  ImportOptions cancelled;
  cancelled.cancel->store(true);
  auto stop = import_error(dir, "c.txt", "a b\nb c\n", cancelled);
  EXPECT_EQ(stop.kind(), core::CoreError::Kind::Cancelled);
  auto stop_quoted = import_error(dir, "c.csv", "\"a\",b\n", cancelled);
  EXPECT_EQ(stop_quoted.kind(), core::CoreError::Kind::Cancelled);
  for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
    auto ext = entry.path().extension();
    EXPECT_TRUE(ext == ".txt" || ext == ".csv") << entry.path();
  }
}

TEST(EdgeListReader, SameBundleForOneThreadAndMany) {
  TempDir dir;
  std::string text;
  // Several blocks and many pieces, text IDs, a weight column and a restart.
  for (int i = 0; i < 600000; ++i) text += fmt::format("n{} n{} {}\n", i % 50021, (i * 7) % 70001, i % 13);
  text += "n1 n2 0.5\n";
  auto path = dir.write("det.txt", text);
  auto run = [&](std::size_t threads, std::string const& name) {
    core::PrivatePool pool(threads);
    return pool.run([&] { return read_edge_list(path, dir.path() / name, {}, {}); });
  };
  auto one = run(1, "one");
  auto many = run(4, "many");
  ASSERT_TRUE(one.has_value() && many.has_value());
  EXPECT_EQ(one->restarts, 1u);
  EXPECT_EQ(many->restarts, 1u);
  auto a = store::open_dataset(dir.path() / "one");
  auto b = store::open_dataset(dir.path() / "many");
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)->manifest().dataset_id, (*b)->manifest().dataset_id);
  EXPECT_EQ(edges(**a), edges(**b));
  EXPECT_EQ(node_ids(**a), node_ids(**b));
}

}  // namespace
}  // namespace orbel::import
