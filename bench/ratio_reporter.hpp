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

// Which of a run's times the ratios divide. CPU time suits single-threaded
// work on a loaded machine, where waiting for a core inflates wall time; rows
// with manual times (register_measured) have no CPU time of their own.
enum class RatioClock { kReal, kCpu };

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair is (benchmark, baseline), named by function name or by full
  // benchmark name ("BM_Sniff/1"). `header` runs before the ratios.
  RatioReporter(std::vector<std::pair<std::string, std::string>> pairs, std::function<void()> header = {},
                RatioClock clock = RatioClock::kReal)
      : pairs_(std::move(pairs)), header_(std::move(header)), clock_(clock) {}

  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto const& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions the median stands for the row (not the mean,
      // spread or variation, which share its name).
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      double const t = clock_ == RatioClock::kCpu ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      times_[r.benchmark_name()] = t;
      times_[r.run_name.function_name] = t;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (header_) header_();
    if (clock_ == RatioClock::kCpu) fmt::print("ratios of CPU time\n");
    for (auto const& [what, base] : pairs_) {
      auto a = times_.find(what), b = times_.find(base);
      if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
      fmt::print("{:<28} {:>7.2f} x {}\n", what, a->second / b->second, base);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::function<void()> header_;
  RatioClock clock_;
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
