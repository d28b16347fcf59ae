#pragma once
// Console reporter that also prints chosen benchmarks' times as multiples of a
// baseline measured in the same run; absolute times on shared machines are
// noisy, ratios much less so.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace orbel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair is (benchmark, baseline), named by function name or by full
  // benchmark name ("BM_Sniff/1"). `header` runs before the ratios.
  RatioReporter(std::vector<std::pair<std::string, std::string>> pairs, std::function<void()> header = {})
      : pairs_(std::move(pairs)), header_(std::move(header)) {}

  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto const& r : runs) {
      if (r.error_occurred) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (header_) header_();
    for (auto const& [what, base] : pairs_) {
      auto a = times_.find(what), b = times_.find(base);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      fmt::print("{:<28} {:>7.2f} x {}\n", what, a->second / b->second, base);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::function<void()> header_;
  std::map<std::string, double> times_;
};

// A row for a time measured elsewhere (a peer's run, a frame budget), so the
// reporter can set it beside our rows.
inline void register_measured(std::string const& name, double seconds) {
  benchmark::RegisterBenchmark(name.c_str(), [seconds](benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(seconds);
  })
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
}

}  // namespace orbel::bench
