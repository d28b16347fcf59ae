// One reference table written by every writer users meet (pandas' to_csv
// over its separators, decimal marks, float formats, index and encodings;
// Python's csv dialects; spreadsheet text with each locale's digit groups;
// R's write.table, write.csv and write.csv2), with and without a header
// row, each imported from its file and through a FIFO: the graph is the
// table's, or the import refuses a number of two readings naming its line,
// or (a row index without a header, which only its values would tell) the
// columns are read by position with a decision naming the options that read
// the table's graph, which then do.
// Never a different graph, and no other refusal but the listed limits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/pipeline.hpp"
#include "import/test_util.hpp"
#include "peer_script.hpp"
#include "spawn_program.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::import {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Row {
  std::string source, target;
  double weight;
  std::int64_t count;
  std::string note;
};

// Accented names, a name holding the delimiter, weights from 1e-6 to 1e6
// of both signs (one below 1e-4, which pandas writes with an exponent),
// counts past a million, text with delimiters, a tab and a line break.
std::vector<Row> const kReference = {
    {"Zoë", "Müller, Hans", 0.000001, 1000001, "plain"},
    {"Müller, Hans", "ann", -2.5, 2000000000, "a;b"},
    {"ann", "Zoë", 5780.31, 1234567, "x, y"},
    {"ann", "bob", -0.000123, 3000000, "two\nlines"},
    {"bob", "Zoë", 1234567.25, 1500000, "tab\there"},
    {"Çelik", "ann", 7.702307224410898e-05, 42000000, "below 1e-4"},
    {"Zoë", "Çelik", -999999.5, 1000002, "negative"},
    {"bob", "bob", 0.5, 1048576, "self loop"},
    {"ann", "Müller, Hans", 250.0, 2500000, "whole"},
    {"Çelik", "bob", -1e-06, 1000003, "tiny | negative"},
    {"ann", "bob", 1000000.0, 1000004, "repeat pair"},
};

std::string csv_cell(std::string const& s) {
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct Written {
  std::string file;
  bool header;
  std::vector<double> weights;  // as the writer's text means them
  double tolerance;             // relative: R writes 15 significant digits
  // A row index first (pandas' index=True). Without a header nothing but
  // its values tells it, so the columns are read by position, with the
  // decision naming the endpoints after it.
  bool index = false;
};

// A refusal passes only where the file holds two readings (a number that
// reads with either decimal mark and nothing settles which), naming the
// line; the limitations listed below are counted apart, never as passes.
enum class Outcome { Equal, ByPositionNoted, RefusedTwoReadings, RefusedKnownLimit, Other };

// Refusals of files another reader takes, not yet read here: each counted
// under its own row of the table, so a new kind of refusal fails.
constexpr std::string_view kKnownLimits[] = {
    "a quoted field does not close on its line, which whitespace-separated lines cannot read",
};

// The line a refusal names where it refuses a number of two readings.
std::optional<std::uint64_t> two_readings_line(std::string const& why) {
  static std::regex const two_readings(
      R"(line ([0-9]+): `[^`]*` in column `[^`]*` reads as .* and no other number in the file tells which; pass --decimal point or --decimal comma)");
  std::smatch named;
  if (!std::regex_search(why, named, two_readings)) return std::nullopt;
  return std::stoull(named[1].str());
}

// The import of `path` against the table: every edge in line order with its
// endpoints, weight, count and note.
Outcome compare(core::Result<ImportReport> const& got, fs::path const& bundle, Written const& w, std::string& why,
                bool by_position = false) {
  if (!got) {
    why = got.error().display();
    if (auto line = two_readings_line(why))
      // The header is never the line at fault: the table's names are plain.
      return w.header && *line == 1 ? Outcome::Other : Outcome::RefusedTwoReadings;
    for (auto limit : kKnownLimits)
      if (why.find(limit) != std::string::npos) return Outcome::RefusedKnownLimit;
    return Outcome::Other;
  }
  auto ds = store::open_dataset(bundle);
  if (!ds) {
    why = ds.error().display();
    return Outcome::Other;
  }
  auto const& d = **ds;
  if (d.edge_count() != kReference.size()) {
    why = fmt::format("{} edges for {}", d.edge_count(), kReference.size());
    return Outcome::Other;
  }
  auto const& table = d.edge_props();
  std::map<std::string, std::map<std::uint64_t, std::optional<std::string>>> columns;
  std::vector<std::uint64_t> rows(d.edge_count());
  for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
  for (std::size_t f = 0; f < table.fields().size(); ++f) {
    auto values = store::property_values_for_rows(table, f, rows);
    if (!values) continue;
    for (auto const& [row, text] : *values) columns[table.fields()[f].name][row] = text;
  }
  for (std::size_t e = 0; e < kReference.size(); ++e) {
    auto const& r = kReference[e];
    auto const s = store::node_id_text(d, d.src()[e]), t = store::node_id_text(d, d.dst()[e]);
    if (s != r.source || t != r.target) {
      why = fmt::format("edge {} is {} > {}, not {} > {}", e, s, t, r.source, r.target);
      return Outcome::Other;
    }
    auto cell = [&](std::string const& name) -> std::optional<std::string> {
      auto c = columns.find(name);
      if (c == columns.end() || !c->second.contains(e)) return std::nullopt;
      return c->second[e];
    };
    // Without a header the import names the columns: `weight` for the
    // third, colN after it.
    // Read by position, the index stays a column before them.
    auto const weight = cell("weight"), count = cell(w.header ? "count" : by_position ? "col5" : "col4"),
               note = cell(w.header ? "note" : by_position ? "col6" : "col5");
    double const want = w.weights[e];
    double got_weight = weight ? std::strtod(weight->c_str(), nullptr) : std::nan("");
    if (!weight || !(std::fabs(got_weight - want) <= w.tolerance * std::fabs(want))) {
      why = fmt::format("edge {}: weight {} for {}", e, weight.value_or("none"), want);
      return Outcome::Other;
    }
    if (count != std::to_string(r.count)) {
      why = fmt::format("edge {}: count {} for {}", e, count.value_or("none"), r.count);
      return Outcome::Other;
    }
    if (note != r.note) {
      why = fmt::format("edge {}: note {} for {}", e, note.value_or("none"), r.note);
      return Outcome::Other;
    }
  }
  auto const& policies = d.manifest().provenance.policies;
  auto const roles = policies.find("edge_roles");
  if (roles == policies.end() || roles->second.find("\"field\":\"weight\"") == std::string::npos) {
    why = "the weight column is not declared the weight";
    return Outcome::Other;
  }
  return Outcome::Equal;
}

std::string reference_csv() {
  std::string out = "source,target,weight,count,note\n";
  for (auto const& r : kReference)
    out += fmt::format("{},{},{},{},{}\n", csv_cell(r.source), csv_cell(r.target), r.weight, r.count,
                       csv_cell(r.note));
  return out;
}

// Imports every file by file and through a FIFO and prints the outcome
// table; an outcome other than the table's graph, a two-readings refusal
// or a listed limit fails.
void import_every_file(TempDir const& dir, std::vector<Written> const& files) {
  std::map<Outcome, std::size_t> tally;
  std::map<std::string, std::map<Outcome, std::size_t>> by_family;
  std::map<std::string, std::vector<std::string>> refusals;
  std::vector<std::string> others;
  std::size_t n = 0;
  for (auto const& w : files) {
    for (bool fifo : {false, true}) {
      fs::path const bundle = dir.path() / fmt::format("b{}", n++);
      fs::path const work = dir.path() / "work";
      fs::create_directories(work);
      fs::path source = dir.path() / w.file;
      std::thread writer;
      if (fifo) {
        source = dir.path() / fmt::format("fifo{}", n);
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
        writer = std::thread([from = dir.path() / w.file, to = source] {
          std::ifstream in(from, std::ios::binary);
          std::ofstream out(to, std::ios::binary);
          out << in.rdbuf();
        });
      }
      ImportOptions options;
      options.work_dir = work;
      auto got = run_import_pipeline(File{source, std::nullopt}, bundle, options);
      if (writer.joinable()) writer.join();
      std::string why;
      Outcome o = Outcome::Other;
      if (w.index && !w.header && got) {
        // The by-position reading is said with the options that read the
        // table's graph, and those options read it.
        static constexpr std::string_view kAlternative = "(--source 2 --target 3 for the two after it)";
        bool const said = std::any_of(got->decisions.begin(), got->decisions.end(), [](Decision const& x) {
          return x.kind == "endpoints" && x.text.find(kAlternative) != std::string::npos;
        });
        ImportOptions alternative = options;
        alternative.edge_source_column = "2";
        alternative.edge_target_column = "3";
        fs::path const again = bundle.string() + "-again";
        auto read = run_import_pipeline(File{dir.path() / w.file, std::nullopt}, again, alternative);
        o = compare(read, again, w, why, true);
        if (o == Outcome::Equal && said) o = Outcome::ByPositionNoted;
        else if (!said) why = "the decisions do not name --source 2 --target 3";
        if (o != Outcome::ByPositionNoted) o = Outcome::Other;
      } else {
        o = compare(got, bundle, w, why);
      }
      ++tally[o];
      std::string const family = w.file.substr(0, w.file.find_first_of("-."));
      ++by_family[family][o];
      if (o == Outcome::RefusedTwoReadings || o == Outcome::RefusedKnownLimit)
        refusals[why.substr(why.find(": line ") + 2, 60)].push_back(w.file);
      if (o == Outcome::Other) others.push_back(fmt::format("{}{}: {}", w.file, fifo ? " (FIFO)" : "", why));
    }
  }
  auto count = [](std::map<Outcome, std::size_t> const& m, Outcome o) { return m.contains(o) ? m.at(o) : 0; };
  std::cout << fmt::format("corpus: {} files, {} imports: equal {}, by position with the alternative noted {}, "
                           "refused for two readings {}, refused by a listed limit {}, other {}\n",
                           files.size(), n, count(tally, Outcome::Equal), count(tally, Outcome::ByPositionNoted),
                           count(tally, Outcome::RefusedTwoReadings), count(tally, Outcome::RefusedKnownLimit),
                           count(tally, Outcome::Other));
  for (auto const& [family, counts] : by_family)
    std::cout << fmt::format("  {}: equal {}, by position with the alternative noted {}, refused for two readings {}, "
                             "refused by a listed limit {}, other {}\n",
                             family, count(counts, Outcome::Equal), count(counts, Outcome::ByPositionNoted),
                             count(counts, Outcome::RefusedTwoReadings), count(counts, Outcome::RefusedKnownLimit),
                             count(counts, Outcome::Other));
  for (auto const& [reason, names] : refusals)
    std::cout << fmt::format("  refused ({} imports, e.g. {}): {}\n", names.size(), names.front(), reason);
  for (auto const& o : others) ADD_FAILURE() << o;
}

TEST(EdgeListCorpus, EveryWriterGivesTheTablesGraphOrALine) {
  std::string missing = test::python_module_missing("pandas");
  if (!missing.empty()) GTEST_SKIP() << missing << "; scripts/install-peers.sh installs it";
  TempDir dir;
  nlohmann::json spec;
  spec["out"] = dir.path().string();
  spec["rows"] = nlohmann::json::array();
  for (auto const& r : kReference) spec["rows"].push_back({r.source, r.target, r.weight, r.count, r.note});
  auto listed = test::run_peer(test::kPython, "import", "table_writers.py", spec.dump());
  ASSERT_TRUE(listed) << "the pandas peer failed";
  std::vector<Written> files;
  for (auto const& f : nlohmann::json::parse(*listed))
    files.push_back(Written{f["file"].get<std::string>(), f["header"].get<bool>(),
                            f["weights"].get<std::vector<double>>(), 1e-15, f["index"].get<bool>()});
  import_every_file(dir, files);
}

// R's writers apart, so that a machine without R reports them skipped.
TEST(EdgeListCorpus, RWritersGiveTheTablesGraphOrALine) {
  std::string const rscript = test::find_on_path("Rscript");
  if (rscript.empty()) GTEST_SKIP() << "Rscript is not installed (scripts/install-peers.sh installs r-base-core)";
  TempDir dir;
  auto const input = dir.write("reference.csv", reference_csv());
  auto run = test::run_program(
      {rscript, (test::source_dir() / "tests" / "import" / "peers" / "table_writers.R").string(), input.string()});
  ASSERT_TRUE(run && run->status == 0) << (run ? run->err : std::string("Rscript did not start"));
  std::istringstream lines(run->out);
  std::string name, header;
  std::vector<double> weights;
  for (auto const& r : kReference) weights.push_back(r.weight);
  std::vector<Written> files;
  while (lines >> name >> header) files.push_back(Written{name, header == "h", weights, 1e-14});
  ASSERT_FALSE(files.empty()) << "the R peer wrote no file";
  import_every_file(dir, files);
}

// Tables whose data is not plain, as writers write them: missing values in
// each writer's null form (R's and readr's NA, pandas' na_rep words, fwrite,
// polars and DuckDB with and without their null words, numpy's nan,
// spreadsheets' #N/A and #NV), hashtag IDs that start with `#`, a row ID
// before the endpoints, weights between 1000 and 2999 under weight names,
// spreadsheet amounts in the Indian digit groups.
// Each file, by file and through a FIFO, gives the table's graph (a missing
// value as a missing cell, the weight declared), or a refusal naming a line;
// where the file does not force a reading, the import names the guess among
// its decisions. Never another graph without a word.
enum class Told { Equal, RefusedWithLine, Noted, Other };

struct TableRow {
  std::string source, target;
  std::optional<double> weight;
  std::optional<std::int64_t> count;
};

Told compare_table(core::Result<ImportReport> const& got, fs::path const& bundle, std::vector<TableRow> const& rows,
                   bool header, std::vector<std::string> const& guesses, std::string& why) {
  if (!got) {
    why = got.error().display();
    return two_readings_line(why) ? Told::RefusedWithLine : Told::Other;
  }
  auto ds = store::open_dataset(bundle);
  if (!ds) {
    why = ds.error().display();
    return Told::Other;
  }
  auto const& d = **ds;
  if (d.edge_count() != rows.size()) {
    why = fmt::format("{} edges for {}", d.edge_count(), rows.size());
    return Told::Other;
  }
  auto const& policies = d.manifest().provenance.policies;
  auto const roles = policies.find("edge_roles");
  static std::regex const field(R"re("field":"([^"]+)")re");
  std::smatch named;
  bool const weighted = std::any_of(rows.begin(), rows.end(), [](auto const& r) { return r.weight.has_value(); });
  if (weighted && (roles == policies.end() || !std::regex_search(roles->second, named, field))) {
    why = "no column is declared the weight";
    return Told::Other;
  }
  std::string const weight_field = weighted ? named[1].str() : std::string();
  auto const& table = d.edge_props();
  std::map<std::string, std::map<std::uint64_t, std::optional<std::string>>> columns;
  std::vector<std::uint64_t> all(d.edge_count());
  for (std::uint64_t e = 0; e < all.size(); ++e) all[e] = e;
  for (std::size_t f = 0; f < table.fields().size(); ++f) {
    auto values = store::property_values_for_rows(table, f, all);
    if (!values) continue;
    for (auto const& [row, text] : *values) columns[table.fields()[f].name][row] = text;
  }
  auto cell = [&](std::string const& name, std::size_t e) -> std::optional<std::string> {
    auto c = columns.find(name);
    if (c == columns.end() || !c->second.contains(e)) return std::nullopt;
    return c->second[e];
  };
  for (std::size_t e = 0; e < rows.size(); ++e) {
    auto const& r = rows[e];
    auto const s = store::node_id_text(d, d.src()[e]), t = store::node_id_text(d, d.dst()[e]);
    if (s != r.source || t != r.target) {
      why = fmt::format("edge {} is {} > {}, not {} > {}", e, s, t, r.source, r.target);
      return Told::Other;
    }
    if (weighted) {
      auto const w = cell(weight_field, e);
      bool const same = r.weight ? w && std::fabs(std::strtod(w->c_str(), nullptr) - *r.weight) <=
                                             1e-12 * std::max(1.0, std::fabs(*r.weight))
                                 : !w.has_value();
      if (!same) {
        why = fmt::format("edge {}: weight {} for {}", e, w.value_or("missing"),
                          r.weight ? fmt::format("{}", *r.weight) : std::string("missing"));
        return Told::Other;
      }
    }
    // Counts are compared under their name: missing stays missing, and the
    // others whole numbers, not text or floats.
    if (header && columns.contains("count") && weight_field != "count") {
      auto const c = cell("count", e);
      if (r.count ? c != std::to_string(*r.count) : c.has_value()) {
        why = fmt::format("edge {}: count {} for {}", e, c.value_or("missing"),
                          r.count ? std::to_string(*r.count) : std::string("missing"));
        return Told::Other;
      }
    }
  }
  if (header && columns.contains("count") && weight_field != "count") {
    auto const& fields = d.manifest().edges.fields;
    auto const count = std::find_if(fields.begin(), fields.end(), [](auto const& f) { return f.name == "count"; });
    if (count == fields.end() || count->type.kind != store::PropKind::I64) {
      why = "the count column is not integers";
      return Told::Other;
    }
  }
  for (auto const& kind : guesses) {
    bool const said = std::any_of(got->decisions.begin(), got->decisions.end(),
                                  [&](Decision const& x) { return x.kind == kind; });
    bool const printed = std::all_of(got->decisions.begin(), got->decisions.end(), [&](Decision const& x) {
      return std::find(got->notes.begin(), got->notes.end(), x.text) != got->notes.end();
    });
    if (!said || !printed) {
      why = fmt::format("the guess `{}` is not among the decisions", kind);
      return Told::Other;
    }
  }
  return guesses.empty() ? Told::Equal : Told::Noted;
}

TEST(EdgeListCorpus, MissingValuesHashtagsRowIdsAndYearWeightsGiveTheTablesGraph) {
  std::string missing = test::python_module_missing("pandas");
  if (!missing.empty()) GTEST_SKIP() << missing << "; scripts/install-peers.sh installs it";
  TempDir dir;
  nlohmann::json spec;
  spec["out"] = dir.path().string();
  auto listed = test::run_peer(test::kPython, "import", "missing_value_writers.py", spec.dump());
  ASSERT_TRUE(listed) << "the pandas peer failed";
  auto const written = nlohmann::json::parse(*listed);
  std::map<std::string, std::vector<TableRow>> tables;
  for (auto const& [name, rows] : written["tables"].items())
    for (auto const& r : rows)
      tables[name].push_back(TableRow{r[0].get<std::string>(), r[1].get<std::string>(),
                                      r[2].is_null() ? std::nullopt : std::optional<double>(r[2].get<double>()),
                                      r[3].is_null() ? std::nullopt : std::optional<std::int64_t>(r[3].get<std::int64_t>())});
  std::map<Told, std::size_t> tally;
  std::map<std::string, std::map<Told, std::size_t>> by_table;
  std::vector<std::string> others;
  std::size_t n = 0, files = 0;
  for (auto const& f : written["files"]) {
    ++files;
    std::string const file = f["file"].get<std::string>(), table = f["table"].get<std::string>();
    auto const guesses = f["guesses"].get<std::vector<std::string>>();
    for (bool fifo : {false, true}) {
      fs::path const bundle = dir.path() / fmt::format("m{}", n++);
      fs::path const work = dir.path() / "work";
      fs::create_directories(work);
      fs::path source = dir.path() / file;
      std::thread writer;
      if (fifo) {
        source = dir.path() / fmt::format("mfifo{}", n);
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
        writer = std::thread([from = dir.path() / file, to = source] {
          std::ifstream in(from, std::ios::binary);
          std::ofstream out(to, std::ios::binary);
          out << in.rdbuf();
        });
      }
      ImportOptions options;
      options.work_dir = work;
      auto got = run_import_pipeline(File{source, std::nullopt}, bundle, options);
      if (writer.joinable()) writer.join();
      std::string why;
      Told const o = compare_table(got, bundle, tables.at(table), f["header"].get<bool>(), guesses, why);
      ++tally[o];
      ++by_table[table][o];
      if (o == Told::Other) others.push_back(fmt::format("{}{}: {}", file, fifo ? " (FIFO)" : "", why));
    }
  }
  auto count = [](std::map<Told, std::size_t> const& m, Told o) { return m.contains(o) ? m.at(o) : 0; };
  std::cout << fmt::format("corpus: {} files, {} imports: equal {}, refused for two readings {}, imported with every guess "
                           "noted {}, other {}\n",
                           files, n, count(tally, Told::Equal), count(tally, Told::RefusedWithLine),
                           count(tally, Told::Noted), count(tally, Told::Other));
  for (auto const& [table, counts] : by_table)
    std::cout << fmt::format("  {}: equal {}, refused for two readings {}, noted {}, other {}\n", table,
                             count(counts, Told::Equal), count(counts, Told::RefusedWithLine),
                             count(counts, Told::Noted), count(counts, Told::Other));
  for (auto const& o : others) ADD_FAILURE() << o;
}

// Every graph format behind 100 KiB of leading comments (a licence, a log
// pasted first), through every way in: by its name, as a copy with no name
// to go by, through a FIFO (as `<(...)` and a pipe give it) and gzipped
// without a name. Each gives the graph its named file gives: the same
// nodes, edges and weights.
TEST(EdgeListCorpus, GraphFormatsBehindLongCommentsGiveOneGraphEveryWayIn) {
  struct Edge {
    char const *source, *target;
    double weight;
  };
  Edge const edges[] = {{"a", "b", 1.5}, {"b", "c", 2}, {"c", "d", 0.25}, {"d", "e", 4}, {"e", "f", 3.5},
                        {"f", "a", 1}};
  std::string hashes, percents;
  while (hashes.size() < 100u << 10) hashes += "# written by a generator that copies its whole log here first\n";
  while (percents.size() < 100u << 10) percents += "% written by a generator that copies its whole log here first\n";
  std::string const xml_comment = "<!--\n" + hashes + "-->\n";
  std::string pajek = percents + "*Vertices 6\n", gml = hashes + "graph [\n  directed 1\n",
              graphml = "<?xml version=\"1.0\"?>\n" + xml_comment +
                        "<graphml><key id=\"w\" for=\"edge\" attr.name=\"weight\" attr.type=\"double\"/>"
                        "<graph edgedefault=\"directed\">\n",
              gexf = "<?xml version=\"1.0\"?>\n" + xml_comment +
                     "<gexf version=\"1.3\"><graph defaultedgetype=\"directed\"><nodes>\n";
  for (int i = 0; i < 6; ++i) {
    std::string const id(1, static_cast<char>('a' + i));
    pajek += fmt::format("{} \"{}\"\n", i + 1, id);
    gml += fmt::format("  node [ id {} label \"{}\" ]\n", i + 1, id);
    graphml += fmt::format("<node id=\"{}\"/>\n", id);
    gexf += fmt::format("<node id=\"{}\"/>\n", id);
  }
  pajek += "*Arcs\n";
  gexf += "</nodes><edges>\n";
  int k = 0;
  for (auto const& e : edges) {
    int const s = e.source[0] - 'a' + 1, t = e.target[0] - 'a' + 1;
    pajek += fmt::format("{} {} {}\n", s, t, e.weight);
    gml += fmt::format("  edge [ source {} target {} weight {} ]\n", s, t, e.weight);
    graphml += fmt::format("<edge source=\"{}\" target=\"{}\"><data key=\"w\">{}</data></edge>\n", e.source,
                           e.target, e.weight);
    gexf += fmt::format("<edge id=\"{}\" source=\"{}\" target=\"{}\" weight=\"{}\"/>\n", k++, e.source,
                        e.target, e.weight);
  }
  gml += "]\n";
  graphml += "</graph></graphml>\n";
  gexf += "</edges></graph></gexf>\n";
  struct Format {
    char const* ext;
    std::string text;
  };
  Format const formats[] = {{"net", pajek}, {"gml", gml}, {"graphml", graphml}, {"gexf", gexf}};

  // The graph of an import as its edges' endpoint IDs and weights, in order.
  auto graph_of = [](fs::path const& bundle, std::string& why) -> std::optional<std::vector<std::string>> {
    auto ds = store::open_dataset(bundle);
    if (!ds) {
      why = ds.error().display();
      return std::nullopt;
    }
    auto const& d = **ds;
    std::vector<std::string> out{fmt::format("{} nodes", d.node_count())};
    auto const& table = d.edge_props();
    std::vector<std::uint64_t> rows(d.edge_count());
    for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
    std::map<std::uint64_t, std::string> weights;
    for (std::size_t f = 0; f < table.fields().size(); ++f) {
      if (table.fields()[f].name != "weight") continue;
      if (auto values = store::property_values_for_rows(table, f, rows))
        for (auto const& [row, text] : *values) weights[row] = text.value_or("missing");
    }
    for (std::uint64_t e = 0; e < d.edge_count(); ++e)
      out.push_back(fmt::format("{} > {} {}", store::node_id_text(d, d.src()[e]), store::node_id_text(d, d.dst()[e]),
                                weights.contains(e) ? weights[e] : "none"));
    return out;
  };
  TempDir dir;
  std::size_t n = 0, equal = 0;
  std::vector<std::string> others;
  for (auto const& f : formats) {
    auto const named = dir.write(std::string("graph.") + f.ext, f.text);
    auto const nameless = dir.write(fmt::format("copy{}", n), f.text);
    auto const packed = dir.write(fmt::format("packed{}", n), testing::gzip_member(f.text));
    std::optional<std::vector<std::string>> reference;
    for (int way = 0; way < 4; ++way) {
      fs::path const bundle = dir.path() / fmt::format("g{}", n++);
      fs::path const work = dir.path() / "work";
      fs::create_directories(work);
      fs::path source = way == 0 ? named : way == 1 ? nameless : packed;
      std::thread writer;
      if (way == 3) {
        source = dir.path() / fmt::format("gfifo{}", n);
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
        writer = std::thread([from = named, to = source] {
          std::ifstream in(from, std::ios::binary);
          std::ofstream out(to, std::ios::binary);
          out << in.rdbuf();
        });
      }
      ImportOptions options;
      options.work_dir = work;
      auto got = run_import_pipeline(File{source, std::nullopt}, bundle, options);
      if (writer.joinable()) writer.join();
      std::string why;
      std::optional<std::vector<std::string>> graph;
      if (!got) why = got.error().display();
      else graph = graph_of(bundle, why);
      if (way == 0) {
        ASSERT_TRUE(graph) << f.ext << ": " << why;
        ASSERT_EQ(graph->size(), 7u) << f.ext;
        EXPECT_EQ((*graph)[0], "6 nodes") << f.ext;
        // Pajek and GML name a node by its number.
        EXPECT_EQ((*graph)[1], std::string(f.ext) == "net" || std::string(f.ext) == "gml" ? "1 > 2 1.5" : "a > b 1.5") << f.ext;
        reference = graph;
      }
      if (graph && graph == reference) ++equal;
      else others.push_back(fmt::format("{} way {}: {}", f.ext, way, graph ? fmt::format("{}", fmt::join(*graph, "; ")) : why));
    }
  }
  // XML of no format it reads, through a FIFO: refused, naming --format.
  {
    auto const svg = dir.write("drawing", xml_comment + "<svg></svg>\n");
    fs::path const fifo = dir.path() / "svgfifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      std::ifstream in(svg, std::ios::binary);
      std::ofstream out(fifo, std::ios::binary);
      out << in.rdbuf();
    });
    ImportOptions options;
    options.work_dir = dir.path() / "work";
    auto refused = run_import_pipeline(File{fifo, std::nullopt}, dir.path() / "svg-bundle", options);
    writer.join();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("--format graphml or --format gexf"), std::string::npos)
        << refused.error().text();
  }
  std::cout << fmt::format("graph formats behind long comments: {} imports, equal {}, other {}\n", n, equal,
                           others.size());
  for (auto const& o : others) ADD_FAILURE() << o;
}

}  // namespace
}  // namespace orbel::import
