// Building and writing all 28 tool schema documents (what one tool listing
// costs) beside nlohmann-json dumping the same finished documents, which it
// parsed into its own values once before timing. Both write two-space
// indentation and a final line feed. Aim: our build + write within 2x of
// nlohmann's dump alone (a printed ratio <= 2), and under 10 ms for the set.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control_api/tool_schemas.hpp"
#include "control_api/tool_table.hpp"
#include "ratio_reporter.hpp"

namespace capi = orbel::control_api;

namespace {

// Puts each tool's input document directly before its output document, so tool i owns entries 2i
// and 2i + 1. The size report in main depends on that order.
std::vector<std::string> build_all() {
  std::vector<std::string> out;
  out.reserve(capi::tool_table().size() * 2);
  for (const capi::ToolSpec& row : capi::tool_table()) {
    out.push_back(capi::schema_document_text(row.input_schema()));
    out.push_back(capi::schema_document_text(row.output_schema()));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<std::string> texts = build_all();
  // The benchmark lambdas capture nothing; static storage is what lets them use this vector.
  static std::vector<nlohmann::json> parsed;
  std::size_t total = 0;
  bool same = true;
  for (const std::string& t : texts) {
    parsed.push_back(nlohmann::json::parse(t));
    // dump(2) ends without a line feed, so one is added before comparing. nlohmann::json sorts
    // object keys, so a document with its keys in another order counts as different. After the
    // first mismatch same stays false and the remaining dumps are skipped; the benchmarks run
    // either way.
    same = same && parsed.back().dump(2) + "\n" == t;
    total += t.size();
  }
  benchmark::RegisterBenchmark("BM_NlohmannDumpAll",
                               [](benchmark::State& s) {
                                 std::size_t bytes = 0;
                                 for (auto _ : s) {
                                   // Reset on each iteration, so after the loop bytes holds the
                                   // size of one pass. Multiplied by the iterations it gives the
                                   // total: 3 passes of 50,000 bytes report 150,000.
                                   bytes = 0;
                                   for (const auto& j : parsed) {
                                     std::string t = j.dump(2);
                                     // Adds the final line feed inside the timed loop, so that
                                     // both sides produce the same amount of text.
                                     t += '\n';
                                     bytes += t.size();
                                     benchmark::DoNotOptimize(t);
                                   }
                                 }
                                 s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * bytes));
                               })
      ->Unit(benchmark::kMicrosecond);
  // Each iteration builds every value tree, writes it and frees the resulting strings, so
  // allocation is part of the measured time.
  benchmark::RegisterBenchmark("BM_BuildAndWriteAll",
                               [](benchmark::State& s) {
                                 std::size_t bytes = 0;
                                 for (auto _ : s) {
                                   bytes = 0;
                                   for (const std::string& t : build_all()) bytes += t.size();
                                   benchmark::DoNotOptimize(bytes);
                                 }
                                 s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * bytes));
                               })
      ->Unit(benchmark::kMicrosecond);
  // The two halves of ours: building the value trees, and writing finished ones.
  benchmark::RegisterBenchmark("BM_BuildOnly",
                               [](benchmark::State& s) {
                                 // Nothing is written here, so set beside BM_WriteOnly this shows
                                 // which half of the work dominates.
                                 for (auto _ : s) {
                                   for (const capi::ToolSpec& row : capi::tool_table()) {
                                     benchmark::DoNotOptimize(row.input_schema());
                                     benchmark::DoNotOptimize(row.output_schema());
                                   }
                                 }
                               })
      ->Unit(benchmark::kMicrosecond);
  // Filled before any benchmark runs, which keeps the building of the trees out of BM_WriteOnly's
  // time. It is static for the same reason as parsed.
  static std::vector<orbel::json::Value> built;
  for (const capi::ToolSpec& row : capi::tool_table()) {
    built.push_back(row.input_schema());
    built.push_back(row.output_schema());
  }
  benchmark::RegisterBenchmark("BM_WriteOnly",
                               [](benchmark::State& s) {
                                 for (auto _ : s)
                                   for (const auto& v : built) benchmark::DoNotOptimize(capi::schema_document_text(v));
                               })
      ->Unit(benchmark::kMicrosecond);
  // Reads the library's own flags, such as a filter, and so must come before
  // RunSpecifiedBenchmarks.
  benchmark::Initialize(&argc, argv);
  // The names must match the registered ones exactly. The reporter silently leaves out a pair when
  // either row has no time, for instance when a filter excluded the baseline.
  orbel::bench::RatioReporter reporter({{"BM_BuildAndWriteAll", "BM_NlohmannDumpAll"},
                                        {"BM_BuildOnly", "BM_NlohmannDumpAll"},
                                        {"BM_WriteOnly", "BM_NlohmannDumpAll"}}, [&] {
    fmt::print("\ndocument sizes (bytes):\n");
    // Advances by two per tool, in step with the input and output pairs that build_all stored in
    // table order.
    std::size_t i = 0;
    for (const capi::ToolSpec& row : capi::tool_table()) {
      fmt::print("  {:<22} input {:>6}  output {:>6}\n", row.name, texts[i].size(), texts[i + 1].size());
      i += 2;
    }
    fmt::print("  all 28: {} bytes; nlohmann's dump {} ours byte for byte\n", total, same ? "equals" : "differs from");
    fmt::print("\nbuild + write time as a multiple of nlohmann's dump of the finished documents (aim <= 2):\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
