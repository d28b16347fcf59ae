// Tool-call decoding from text: the JSON core's reader followed by
// parse_request, for a typical call of every tool and for the largest calls a
// 4 MiB request frame allows, beside nlohmann-json's parse alone of the same
// bytes in the same run. Aim: reading and decoding together at least 1.5x
// the throughput of nlohmann's parse, i.e. a printed ratio of 1.5 or more.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ratio_reporter.hpp"
#include "control_api/request.hpp"
#include "core/json/json.hpp"

namespace {

namespace capi = orbel::control_api;
namespace json = orbel::json;

// Times the decoding of tool calls from JSON text and compares it with another parser on the same
// bytes. calls() builds the named samples, and all_calls() keeps them for the whole run. main
// first puts each sample through reading and decoding once, then registers three benchmarks for
// it: nlohmann's parse, reading plus decoding, and reading alone. The first two are paired for the
// reporter, and registration has to finish before the benchmarks run.
struct Call {
  std::string name;
  std::string tool;
  std::string args;
};

std::vector<Call> calls() {
  std::vector<Call> out = {
      {"capabilities", "orbel_capabilities", R"({"section":"analyses","analysis":"ppr"})"},
      {"sessions", "orbel_sessions", R"({})"},
      {"inspect", "orbel_inspect", R"({"session_id":"s-1","sections":["state","results"],"offset":0,"limit":50})"},
      {"scope_create", "orbel_scope_create",
       R"({"session_id":"s-1","source":{"kind":"nodes","ids":["a","b","c"]},"edges":{"kind":"selector",)"
       R"("types":["cites"],"window_from":"2020-01-01T00:00:00Z","min_weight":0.5},"expected_view_revision":7})"},
      {"query", "orbel_query",
       R"({"session_id":"s-1","scope_id":"sc-2","query":{"kind":"top_k","column":{"kind":"result",)"
       R"("result_id":"r-9","column":"score"},"k":20,"include":[{"kind":"property","name":"label"}]}})"},
      {"analysis_run", "orbel_analysis_run",
       R"({"session_id":"s-1","operation_id":"6f1c2d7e-0a4b-4c55-9d1e-2b3f4a5c6d7e","analysis":"ppr",)"
       R"("scope_id":"sc-2","parameters":{"seeds":["a","b"],"alpha":0.85,"iterations":50},)"
       R"("limits":{"wall_seconds":30,"memory_bytes":"1073741824"}})"},
      {"jobs", "orbel_jobs", R"({"session_id":"s-1","job_ids":["j-1","j-2"],"wait_ms":1000})"},
      {"job_cancel", "orbel_job_cancel", R"({"session_id":"s-1","job_id":"j-1","operation_id":"op-1"})"},
      {"view_apply", "orbel_view_apply",
       R"({"session_id":"s-1","operation_id":"op-2","expected_view_revision":12,"label":"colour by score",)"
       R"("patch":{"color":{"source":{"kind":"result","result_id":"r-9"},"palette":"viridis","scale":"log",)"
       R"("domain":[0.001,1.0]},"size":{"source":{"kind":"degree","direction":"in"},"range_px":[1,12]},)"
       R"("focus":{"kind":"neighborhood","id":"a","direction":"both","hops":2},)"
       R"("filters":[{"field":"year","op":">=","value":"2010"}]}})"},
      {"view_frame", "orbel_view_frame",
       R"({"session_id":"s-1","operation_id":"op-3","expected_view_revision":13,"target":{"kind":"node","id":"a"}})"},
      {"view_preview", "orbel_view_preview", R"({"session_id":"s-1","view_revision":13,"max_side_px":1024})"},
      {"view_save", "orbel_view_save", R"({"session_id":"s-1","operation_id":"op-4","view_revision":13,"name":"v1"})"},
      {"view_undo", "orbel_view_undo",
       R"({"session_id":"s-1","operation_id":"op-5","transaction_id":"t-4","expected_view_revision":13})"},
      {"artifact_read", "orbel_artifact_read", R"({"session_id":"s-1","artifact_id":"a-1","representation":"image"})"},
  };
  // The largest number is 9,999 * 7919 = 79,182,081, which still fits the eight padded digits. The
  // ids are therefore distinct and equally long: 15 bytes with quotes, about 160 kB in all with
  // the commas.
  std::string ids;
  for (int i = 0; i < 10000; ++i) ids += fmt::format("{}\"node-{:08}\"", i ? "," : "", i * 7919);
  out.push_back({"frame_10000_ids", "orbel_view_frame",
                 R"({"session_id":"s-1","operation_id":"op-6","expected_view_revision":13,)"
                 R"("target":{"kind":"nodes","ids":[)" + ids + "]}}"});
  // Distinct keys in ascending order, with the integer 7 at every third index and 1.5 elsewhere,
  // so both number forms are read. The text comes to about 1.3 MB, within the 4 MiB frame.
  std::string params;
  for (int i = 0; i < 100000; ++i) params += fmt::format("{}\"p{:06}\":{}", i ? "," : "", i, i % 3 ? "1.5" : "7");
  out.push_back({"parameters_100000", "orbel_analysis_run",
                 R"({"session_id":"s-1","operation_id":"op-7","analysis":"ppr","scope_id":"sc-2","parameters":{)" +
                     params + "}}"});
  // One key of 1,048,576 characters puts nearly all the bytes into a single string, unlike the two
  // samples above, which consist of many short ones.
  out.push_back({"unknown_key_1MiB", "orbel_jobs",
                 R"({"session_id":"s-1",")" + std::string(1 << 20, 'k') + R"(":1})"});
  return out;
}

// The samples are built on the first call only, so the large strings are not generated again and
// the returned reference stays valid until the program ends.
const std::vector<Call>& all_calls() {
  static const std::vector<Call> c = calls();
  return c;
}

void parse_request_from_text(benchmark::State& state, const Call& c) {
  for (auto _ : state) {
    // The text is read afresh in each iteration because parse_request is handed the value by move.
    // Dereferencing v without a test relies on main having parsed the same text before registering
    // it. Destroying v and r falls inside the loop and is timed too.
    auto v = json::parse(c.args);
    auto r = capi::parse_request(c.tool, std::move(*v));
    benchmark::DoNotOptimize(r);
  }
  // Iterations times text length lets the library report bytes per second, which makes samples of
  // very different sizes comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.args.size()));
}

// The reading half alone, to show what decoding adds.
void read_only(benchmark::State& state, const Call& c) {
  // Subtracting this time from that of parse_request_from_text for the same sample gives the cost
  // of decoding. It is left out of the ratio pairs.
  for (auto _ : state) {
    auto v = json::parse(c.args);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.args.size()));
}

void nlohmann_parse(benchmark::State& state, const Call& c) {
  for (auto _ : state) {
    // No callback, and exceptions turned off: malformed text would yield a discarded value instead
    // of throwing out of the loop.
    auto j = nlohmann::json::parse(c.args, nullptr, false);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.args.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Call& c : all_calls()) {
    // A sanity check before timing: typical calls decode, the unknown key is refused.
    auto v = json::parse(c.args);
    // Unreadable text ends the program with status 1 before any benchmark has run.
    if (!v) {
      fmt::print(stderr, "{}: {}\n", c.name, v.error().display());
      return 1;
    }
    auto r = capi::parse_request(c.tool, std::move(*v));
    if (!r && c.name != "unknown_key_1MiB") {
      fmt::print(stderr, "{}: {}\n", c.name, r.error().message);
      return 1;
    }
    const std::string ours = "BM_ParseRequest/" + c.name, theirs = "BM_NlohmannParse/" + c.name;
    benchmark::RegisterBenchmark(theirs.c_str(), nlohmann_parse, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(ours.c_str(), parse_request_from_text, c)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_ReadOnly/" + c.name).c_str(), read_only, c)->Unit(benchmark::kMicrosecond);
    // The baseline comes first, the reverse of naming our own time first, because the ratio wanted
    // is one of throughput. Both sides read the same bytes, so 30 us for nlohmann against 20 us
    // here means 1.5 times the throughput.
    pairs.emplace_back(theirs, ours);
  }
  // The library's flags are taken in only after the loop, so the checks above cover all samples
  // even when a filter selects just a few benchmarks.
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nnlohmann parse time as a multiple of read + parse_request (the throughput ratio; aim >= 1.5):\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
