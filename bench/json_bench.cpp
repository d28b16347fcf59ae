// Reading and writing a ~50 MB document of mixed records with the JSON core,
// beside nlohmann-json's parse and dump of the same text in the same run.
// Prints each throughput as a ratio to the nlohmann baseline.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace {

// The fields mix an integer, strings, doubles, a float, a bool, an array, a map and an optional,
// so one record takes the typed reader and writer through many conversions. The Describe
// specialization below ties them to JSON keys; a field added here must be listed there too.
struct BenchRecord {
  std::uint64_t id = 0;
  std::string name;
  double x = 0;
  double y = 0;
  float weight = 0;
  bool active = false;
  std::vector<std::uint32_t> neighbours;
  std::map<std::string, std::string> attrs;
  std::optional<std::string> note;
};

}  // namespace

// Sits outside the unnamed namespace because a specialization must be declared in a namespace
// enclosing its template. It must also come before the first read or write of a BenchRecord.
template <>
struct orbel::json::Describe<BenchRecord> {
  static constexpr auto record = json::record<BenchRecord>(
      "BenchRecord", json::field("id", &BenchRecord::id), json::field("name", &BenchRecord::name),
      json::field("x", &BenchRecord::x), json::field("y", &BenchRecord::y), json::field("weight", &BenchRecord::weight),
      json::field("active", &BenchRecord::active), json::field("neighbours", &BenchRecord::neighbours),
      json::field("attrs", &BenchRecord::attrs), json::field("note", &BenchRecord::note));
};

namespace {

namespace json = orbel::json;

const std::vector<BenchRecord>& records() {
  // Built once, on the first call, and shared by reference afterwards. The fixed seed repeats the
  // same engine sequence in each run.
  static const std::vector<BenchRecord> recs = [] {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
    std::vector<BenchRecord> out;
    std::size_t bytes = 0;
    // The size is tested before a record is added, so the total passes 52,428,800 bytes by at most
    // one record. The extra byte per record stands for the comma after it in the array.
    while (bytes < 50u << 20) {
      BenchRecord r;
      // The shift of 0 to 63 bits varies the number of digits: a shift of 60 leaves 0 to 15, a
      // shift of 0 up to 20 digits. The modulus keeps it below 64, where shifting would be
      // undefined.
      r.id = rng() >> (rng() % 64);
      // About a quarter of the names carry quotes and a tab, which JSON must escape, and a
      // two-byte UTF-8 character.
      r.name = "node-" + std::to_string(out.size()) + (rng() % 4 == 0 ? " \"quoted\"\t\xc3\xa9" : "");
      r.x = coord(rng);
      r.y = coord(rng);
      r.weight = static_cast<float>(coord(rng) / 7.0);
      r.active = rng() % 2;
      // The count, 0 to 11, is drawn once in the initializer, so empty arrays occur too.
      for (int k = static_cast<int>(rng() % 12); k > 0; --k) r.neighbours.push_back(static_cast<std::uint32_t>(rng()));
      for (int k = static_cast<int>(rng() % 3); k > 0; --k) r.attrs["key" + std::to_string(k)] = "value " + std::to_string(rng() % 1000);
      if (rng() % 3 == 0) r.note = "a longer note that runs on for a while so that strings are copied in runs";
      bytes += json::write_compact(r).value().size() + 1;
      out.push_back(std::move(r));
    }
    return out;
  }();
  return recs;
}

const std::string& compact_text() {
  // Reading and parsing benchmarks on both sides take this one string as input, and its size is
  // the byte count behind each throughput.
  static const std::string text = json::write_compact(records()).value();
  return text;
}

void BM_OrbelReadRecords(benchmark::State& state) {
  const std::string& text = compact_text();
  for (auto _ : state) {
    auto r = json::read<std::vector<BenchRecord>>(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OrbelParseValueTree(benchmark::State& state) {
  const std::string& text = compact_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OrbelWriteCompact(benchmark::State& state) {
  // Fetching the text first also builds the records, so the records() call inside the loop only
  // returns a reference.
  const std::string& text = compact_text();
  for (auto _ : state) {
    auto s = json::write_compact(records());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OrbelWriteValueTree(benchmark::State& state) {
  const std::string& text = compact_text();
  // Parsed before the loop, so only writing the tree is timed.
  const json::Value tree = json::parse(text).value();
  for (auto _ : state) {
    auto s = json::write_compact(tree);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = compact_text();
  for (auto _ : state) {
    // With no callback and exceptions off, malformed text would give a discarded value instead of
    // a throw.
    auto j = nlohmann::json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannDump(benchmark::State& state) {
  const std::string& text = compact_text();
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  for (auto _ : state) {
    auto s = j.dump();
    benchmark::DoNotOptimize(s);
  }
  // Counts the shared text's size, not that of the dumped string, so both writers are rated on the
  // same number of bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Benchmarks run in the order registered here.
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbelReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbelParseValueTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbelWriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbelWriteValueTree)->Unit(benchmark::kMillisecond);

// Keeps each run's throughput so that ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // The counter is already a rate by the time it is reported: 250,000,000 bytes a second is
      // stored as 250. Repeated runs under one name overwrite each other, so the last one stays.
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) mb_per_s_[r.benchmark_name()] = it->second.value / 1e6;
    }
  }
  void print_ratios() const {
    auto get = [&](const char* name) {
      auto it = mb_per_s_.find(name);
      // A benchmark left out by a command-line filter reads as 0, and the checks on the divisors
      // below then print 0.00x instead of dividing by zero.
      return it == mb_per_s_.end() ? 0.0 : it->second;
    };
    const double parse = get("BM_NlohmannParse");
    const double dump = get("BM_NlohmannDump");
    std::printf("\ndocument: %.1f MB\n", static_cast<double>(compact_text().size()) / 1e6);
    // The ratio is ours over nlohmann's, so above 1 is faster: 300 MB/s beside 100 prints 3.00x.
    std::printf("read records   %8.1f MB/s  %.2fx nlohmann parse\n", get("BM_OrbelReadRecords"),
                parse > 0 ? get("BM_OrbelReadRecords") / parse : 0.0);
    std::printf("parse to tree  %8.1f MB/s  %.2fx nlohmann parse\n", get("BM_OrbelParseValueTree"),
                parse > 0 ? get("BM_OrbelParseValueTree") / parse : 0.0);
    std::printf("write records  %8.1f MB/s  %.2fx nlohmann dump\n", get("BM_OrbelWriteCompact"),
                dump > 0 ? get("BM_OrbelWriteCompact") / dump : 0.0);
    std::printf("write tree     %8.1f MB/s  %.2fx nlohmann dump\n", get("BM_OrbelWriteValueTree"),
                dump > 0 ? get("BM_OrbelWriteValueTree") / dump : 0.0);
  }

 private:
  std::map<std::string, double> mb_per_s_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, which fills the reporter's map.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
