// The view records' JSON at the size the render tab meets: the compact text of
// a composition whose style holds marks of 10^5 and 10^6 node IDs, hashed
// with XXH3 as the change keys are, and a saved view of the same style read
// back from its pretty text; beside nlohmann-json's dump and parse and
// Python's json.dumps and json.loads of the same documents, in the same run.
// The write-and-hash time is also reported against one 16 ms frame.
//
//   view_records_bench [--benchmark_filter=...]
//   ORBEL_BENCH_VIEW_IDS=100000,1000000   mark sizes (IDs in total)
//   ORBEL_BENCH_VIEW_PEERS=0              no Python peer

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ratio_reporter.hpp"
#include "thread_counts.hpp"
#include "core/json/json.hpp"
#include "render/style.hpp"
#include "viewmodel/composition.hpp"
#include "viewmodel/saved_view.hpp"

namespace {

namespace json = orbel::json;
namespace vm = orbel::viewmodel;

// Four marks sharing `ids` IDs between them, on the default style.
orbel::render::Style style_with_marks(std::size_t ids) {
  orbel::render::Style s = orbel::render::default_style();
  for (std::size_t m = 0; m < 4; ++m) {
    std::vector<std::string> members;
    members.reserve(ids / 4);
    // Stepping by 4 from m deals the IDs out in turn, so the marks share none. The multiplier and
    // modulus have no common factor, so numbers stay distinct for i below the modulus, but they do
    // not simply ascend: i = 1 gives 7919, and i = 12628 wraps round to 1125.
    for (std::size_t i = m; i < ids; i += 4) members.push_back(fmt::format("node-{}", i * 7919 % 100000007));
    s.marks.push_back(orbel::render::Mark{fmt::format("mark {}", m), orbel::render::Rgb{0.9f, 0.3f, 0.1f}, 1.5f,
                                          m % 2 == 0, true, orbel::render::make_members(std::move(members))});
  }
  return s;
}

// Built once per size before the benchmarks run, so the timed loops only read it.
struct Documents {
  vm::Composition composition;
  std::string composition_text;
  std::string view_text;  // pretty
};

std::optional<std::map<std::string, double>> run_python(std::filesystem::path const& composition,
                                                        std::filesystem::path const& view) {
  // Found through the path this source was compiled from, so the source tree must still be there
  // at run time.
  auto const script = std::filesystem::path(__FILE__).parent_path() / "peers" / "view_records_json.py";
  auto const cmd = fmt::format("/usr/bin/python3 '{}' '{}' '{}' 3 2>/dev/null", script.string(), composition.string(),
                               view.string());
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::map<std::string, double> out;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char key[64];
    double value = 0;
    // The width 63 leaves room for the terminating zero in the 64 bytes of key.
    if (std::sscanf(line, "METRIC %63s %lf", key, &value) == 2) out[key] = value;
  }
  // pclose comes first in the test, so the child is waited for in either case. A non-zero status
  // or fewer than two figures counts as no result, since main needs both the dumps and the loads
  // time.
  if (::pclose(p) != 0 || out.size() < 2) return std::nullopt;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Only the exact text "0" turns the peer off; an unset or empty variable leaves it on.
  char const* peers_env = std::getenv("ORBEL_BENCH_VIEW_PEERS");
  bool const peers = !(peers_env && std::string(peers_env) == "0");
  // The benchmark lambdas keep plain pointers to these documents. Growth of the vector moves the
  // unique_ptrs and not the documents, so the pointers stay valid, and docs must outlive the
  // benchmark run below.
  std::vector<std::unique_ptr<Documents>> docs;
  std::vector<std::pair<std::string, std::string>> pairs;
  // A fixed figure in seconds under a benchmark name, so that the pairs below can use it as a
  // baseline.
  orbel::bench::register_measured("frame_16ms", 0.016);
  // The thread list parser serves for sizes too: entries that are zero or not numbers are dropped,
  // so "1000,0,abc" leaves only 1000.
  for (std::size_t n : orbel::bench::thread_counts("ORBEL_BENCH_VIEW_IDS", "100000,1000000")) {
    auto d = std::make_unique<Documents>();
    d->composition.style = style_with_marks(n);
    d->composition.name = "bench";
    d->composition_text = vm::composition_to_compact_json(d->composition).value();
    vm::SavedView view;
    view.dataset_id = "bench";
    // The same style goes into both documents, so the write and read benchmarks handle the same
    // marks.
    view.style = d->composition.style;
    d->view_text = json::write_pretty(view).value();
    // Taken before the move on the next line, which leaves d empty.
    Documents const* doc = d.get();
    docs.push_back(std::move(d));

    // The lambda runs only after this loop has ended, so it captures the pointer by value and not
    // the loop's locals.
    benchmark::RegisterBenchmark(fmt::format("write_hash/{}", n).c_str(), [doc](benchmark::State& state) {
      for (auto _ : state) {
        auto text = vm::composition_to_compact_json(doc->composition);
        benchmark::DoNotOptimize(XXH3_64bits(text->data(), text->size()));
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("read_view/{}", n).c_str(), [doc](benchmark::State& state) {
      for (auto _ : state) {
        auto v = json::read<vm::SavedView>(doc->view_text);
        if (!v) state.SkipWithError(v.error().display().c_str());
        benchmark::DoNotOptimize(v);
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("nlohmann_dump/{}", n).c_str(), [doc](benchmark::State& state) {
      // Parsed ahead of the loop, so only the dump and the hash are timed. The tree comes from our
      // own text and therefore holds the same document that write_hash writes.
      nlohmann::json const j = nlohmann::json::parse(doc->composition_text);
      for (auto _ : state) {
        auto s = j.dump();
        benchmark::DoNotOptimize(XXH3_64bits(s.data(), s.size()));
      }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("nlohmann_parse/{}", n).c_str(), [doc](benchmark::State& state) {
      for (auto _ : state) {
        // The last argument turns exceptions off, so malformed text would give a discarded value.
        auto j = nlohmann::json::parse(doc->view_text, nullptr, false);
        benchmark::DoNotOptimize(j);
      }
    })->Unit(benchmark::kMillisecond);
    // The first name of a pair is ours and the second its baseline. write_hash appears twice,
    // against the library and against the frame.
    pairs.emplace_back(fmt::format("write_hash/{}", n), fmt::format("nlohmann_dump/{}", n));
    pairs.emplace_back(fmt::format("read_view/{}", n), fmt::format("nlohmann_parse/{}", n));
    pairs.emplace_back(fmt::format("write_hash/{}", n), "frame_16ms");

    // Skips the Python peer alone; the benchmarks and pairs for this size are already registered.
    if (!peers) continue;
    auto const dir = std::filesystem::temp_directory_path();
    auto const cfile = dir / fmt::format("orbel-view-bench-{}-{}-composition.json", ::getpid(), n);
    auto const vfile = dir / fmt::format("orbel-view-bench-{}-{}-view.json", ::getpid(), n);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file. Python, started two lines on, would otherwise risk reading a truncated document.
    std::ofstream(cfile, std::ios::binary) << doc->composition_text;
    std::ofstream(vfile, std::ios::binary) << doc->view_text;
    auto const py = run_python(cfile, vfile);
    // Removed before the result is examined, so a failed peer leaves no files behind.
    std::filesystem::remove(cfile);
    std::filesystem::remove(vfile);
    if (!py) {
      fmt::print("python json peer did not run (/usr/bin/python3)\n");
      // Leaves before the pairs are added, so none of them names a baseline that has no figure.
      continue;
    }
    // Python has already been timed by now, during registration, so it does not run alongside our
    // own benchmarks.
    orbel::bench::register_measured(fmt::format("python_dumps/{}", n), py->at("dumps_s"));
    orbel::bench::register_measured(fmt::format("python_loads/{}", n), py->at("loads_s"));
    pairs.emplace_back(fmt::format("write_hash/{}", n), fmt::format("python_dumps/{}", n));
    pairs.emplace_back(fmt::format("read_view/{}", n), fmt::format("python_loads/{}", n));
  }
  // Built after the loop because it takes over the finished list of pairs.
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / baseline (aims: write_hash <= 0.5 x nlohmann_dump, read_view <= 0.33 x nlohmann_parse, "
               "write_hash of 10^6 IDs <= 1 x frame_16ms)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
