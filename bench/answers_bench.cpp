// Writing two large tool answers as the agent receives them (the record
// turned into a value tree, then compact text): a query page of 1,000 rows x
// 32 mixed cells and an inspection with 200 stored results. Beside it,
// nlohmann-json building the same content and dumping it, in the same run.
// Aim: at least 1.5x nlohmann's build-and-dump throughput, i.e. a printed
// ratio of 1.5 or more.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "control_api/work_answers.hpp"
#include "core/json/json.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace capi = orbel::control_api;
namespace json = orbel::json;

// Builds two fixed records, writes each through the program's own JSON path and through
// nlohmann-json, and compares the times. The records are filled once and the timed loops in ours
// and theirs read them by const reference, so filling is not timed. The nlohmann side spells out
// by hand the keys that to_value writes, with to_nlohmann and cell_json converting the nested
// values. Before timing, main parses and compares both texts, so a key present on one side alone
// stops the run.
capi::QueryData query_page() {
  capi::QueryData q;
  q.kind = "table";
  q.scope_id = "sc-1";
  for (int c = 0; c < 32; ++c) {
    q.columns.push_back(fmt::format("column_{}", c));
    q.column_notes.push_back(fmt::format("column {} over the scope", c));
  }
  for (int r = 0; r < 1000; ++r) {
    std::vector<capi::Cell> row;
    row.reserve(32);
    for (int c = 0; c < 32; ++c) {
      // The cell type runs along diagonals, so neighbours differ both across and down: row 3
      // starts with a number, its column 1 is the text node-000003-1 and its column 2 is null.
      switch ((r + c) % 5) {
        case 0: row.emplace_back(); break;
        case 1: row.emplace_back((r & 1) != 0); break;
        case 2: row.push_back(capi::number_cell(r * 0.37 + c)); break;
        case 3: row.push_back(capi::number_cell(static_cast<std::uint64_t>(r) * 1000003u)); break;
        default: row.emplace_back(fmt::format("node-{:06}-{}", r, c)); break;
      }
    }
    q.rows.push_back(std::move(row));
  }
  // The page holds 1,000 of these 25,000 rows, hence truncated and a cursor.
  q.total = 25000;
  q.truncated = true;
  q.semantics = "exact";
  q.next_cursor = "eyJvIjoxMDAwLCJoIjoiMDEyMzQ1Njc4OWFiY2RlZiJ9";
  // Counts the empty cells: each of the 32 columns meets (r + c) % 5 == 0 in 200 of the 1,000
  // rows, and 32 * 200 = 6,400. Recount it when the page size or the cell pattern changes.
  q.nulls = 6400;
  return q;
}

capi::InspectData inspection() {
  capi::Page<capi::ResultInfo> page;
  for (int i = 0; i < 200; ++i) {
    capi::ResultInfo r;
    // The product wraps modulo 2^64, and as the multiplier is odd, no two of the 200 ids share
    // their hexadecimal part.
    r.result_id = fmt::format("res_{:016x}_run{}", 0x9e3779b97f4a7c15ull * (i + 1), i);
    r.name = fmt::format("run{}", i);
    r.analysis = i % 2 ? "pagerank" : "leiden";
    r.scope = "all nodes";
    r.edges = "all edges";
    r.status = "completed";
    r.columns = {{"score", "node", "numeric", "the run's score"}, {"rank", "node", "numeric", "rank by score"},
                 {"community", "node", "partition", "community id"}};
    json::Object params;
    params.set("alpha", json::Value(0.85));
    params.set("iterations", json::Value(std::uint64_t{100}));
    // The cast is needed because braces reject a non-constant int as a narrowing conversion. Seeds
    // run from 42 to 241.
    params.set("seed", json::Value(std::uint64_t{42 + static_cast<std::uint64_t>(i)}));
    r.parameters = json::Value(std::move(params));
    r.wall_seconds = 0.125 * i;
    json::Object stats;
    stats.set("modularity", json::Value(0.4 + i * 1e-3));
    stats.set("groups", json::Value(std::uint64_t{17}));
    r.stats = json::Value(std::move(stats));
    page.items.push_back(std::move(r));
  }
  page.total = 200;
  // Just results is set. nlohmann_inspection writes no other top-level key, so filling another
  // field here calls for a matching key there.
  capi::InspectData d;
  d.results = std::move(page);
  return d;
}

// ---- the same content through nlohmann-json --------------------------------------

nlohmann::json to_nlohmann(const json::Value& v) {
  // Each accessor is dereferenced only under its own kind, and the numeric kinds stay apart so
  // that integers don't become floats. Arrays and objects recurse, one call level per level of
  // nesting.
  switch (v.kind()) {
    case json::Value::Kind::Null: return nullptr;
    case json::Value::Kind::Bool: return *v.as_bool();
    case json::Value::Kind::Unsigned: return *v.as_unsigned();
    case json::Value::Kind::Signed: return *v.as_signed();
    case json::Value::Kind::Float: return *v.as_float();
    case json::Value::Kind::String: return *v.as_string();
    case json::Value::Kind::Array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& x : *v.as_array()) a.push_back(to_nlohmann(x));
      return a;
    }
    case json::Value::Kind::Object: {
      nlohmann::json o = nlohmann::json::object();
      for (const auto& [k, x] : *v.as_object()) o[k] = to_nlohmann(x);
      return o;
    }
  }
  return nullptr;
}

nlohmann::json cell_json(const capi::Cell& c) {
  // The case numbers rely on the order of the variant's alternatives: null, bool, double, string.
  // std::get throws std::bad_variant_access when index and type no longer agree.
  switch (c.index()) {
    case 0: return nullptr;
    case 1: return std::get<bool>(c);
    case 2: return std::get<double>(c);
    default: return std::get<std::string>(c);
  }
}

std::string nlohmann_query(const capi::QueryData& q) {
  // Starts as null and becomes an object at the first keyed assignment.
  nlohmann::json j;
  j["kind"] = q.kind;
  j["scope_id"] = q.scope_id;
  j["columns"] = q.columns;
  j["column_notes"] = q.column_notes;
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& row : q.rows) {
    nlohmann::json r = nlohmann::json::array();
    for (const auto& c : row) r.push_back(cell_json(c));
    rows.push_back(std::move(r));
  }
  // Moved, so the baseline isn't charged for a second copy of 32,000 cells.
  j["rows"] = std::move(rows);
  j["total"] = q.total;
  j["truncated"] = q.truncated;
  j["semantics"] = q.semantics;
  // An absent cursor leaves the key out instead of writing null.
  if (q.next_cursor) j["next_cursor"] = *q.next_cursor;
  j["nulls"] = q.nulls;
  return j.dump();
}

std::string nlohmann_inspection(const capi::InspectData& d) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& r : d.results->items) {
    nlohmann::json cols = nlohmann::json::array();
    for (const auto& c : r.columns)
      cols.push_back({{"name", c.name}, {"entity", c.entity}, {"kind", c.kind}, {"description", c.description}});
    // A braced list of pairs that each start with a string becomes an object. status_detail is a
    // literal null, not read from the record, so a record that carries a detail needs a change
    // here.
    items.push_back({{"result_id", r.result_id},
                     {"name", r.name},
                     {"analysis", r.analysis},
                     {"scope", r.scope},
                     {"edges", r.edges},
                     {"status", r.status},
                     {"status_detail", nullptr},
                     {"columns", std::move(cols)},
                     {"parameters", to_nlohmann(r.parameters)},
                     {"wall_seconds", r.wall_seconds},
                     {"stats", to_nlohmann(r.stats)}});
  }
  nlohmann::json j;
  j["results"] = {{"items", std::move(items)},
                  {"total", d.results->total},
                  {"offset", d.results->offset},
                  {"truncated", d.results->truncated}};
  return j.dump();
}

template <class T>
void ours(benchmark::State& state, const T& record) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The text is built and freed inside the loop, as in theirs, so both sides pay for their
    // allocations.
    auto text = json::write_compact(json::to_value(record));
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  // bytes holds the last text's length, which stands for every iteration because the record
  // doesn't change.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

template <class T>
void theirs(benchmark::State& state, const T& record, std::string (*build_and_dump)(const T&)) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = build_and_dump(record);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

}  // namespace

int main(int argc, char** argv) {
  // Static storage lets the captureless lambdas below use the records. The comparison works on
  // parsed values, so key order and number spelling may differ between the writers.
  static const capi::QueryData query = query_page();
  static const capi::InspectData inspect = inspection();
  // Both sides write the same content: a sanity check before timing.
  if (nlohmann::json::parse(*json::write_compact(json::to_value(query))) != nlohmann::json::parse(nlohmann_query(query)) ||
      nlohmann::json::parse(*json::write_compact(json::to_value(inspect))) !=
          nlohmann::json::parse(nlohmann_inspection(inspect))) {
    fmt::print(stderr, "the two writers disagree on the content\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_NlohmannQueryData", [](benchmark::State& s) { theirs(s, query, &nlohmann_query); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_QueryData", [](benchmark::State& s) { ours(s, query); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_NlohmannInspectData",
                               [](benchmark::State& s) { theirs(s, inspect, &nlohmann_inspection); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_InspectData", [](benchmark::State& s) { ours(s, inspect); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  // The nlohmann name comes first in each pair as the numerator: 3 ms against 2 ms gives 1.5.
  orbel::bench::RatioReporter reporter({{"BM_NlohmannQueryData", "BM_QueryData"}, {"BM_NlohmannInspectData", "BM_InspectData"}},
                                       [] {
                                         fmt::print("\nnlohmann build + dump time as a multiple of to_value + "
                                                    "write_compact (the throughput ratio; aim >= 1.5):\n");
                                       });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
