#pragma once
// The qualification benchmark's records and its JSON report: one record per
// timed stage, one summary per analysis run, the machine's description, the
// four time targets set beside the measured stage sums, and the report file
// itself, written through the durable write with the bundle removed after it
// unless the run keeps it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/result.hpp"
#include "cli/command_error.hpp"
#include "core/budget.hpp"
#include "core/json/value.hpp"
#include "gen/params.hpp"
#include "gpu/context.hpp"
#include "gpu/info.hpp"
#include "import/import_report.hpp"
#include "store/layout/meta.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli::bench {

// One benchmark run as the command line asked for it.
struct BenchRun {
  std::filesystem::path work;  // the generated source and the bundle go here
  std::filesystem::path out;   // the JSON report
  gen::GeneratorParams params;
  std::uint32_t canvas_width = 2560;
  std::uint32_t canvas_height = 1440;
  bool keep = false;        // keep the generated source and the bundle
  bool gpu_layout = true;   // the layout may use the GPU backend
  // A bench.orbel or a source-csv with entries already in `work` is the
  // user's until they allow replacing it.
  bool force = false;
  store::AlgorithmId algorithm = store::AlgorithmId::Multilevel;
};

// The outside world as the benchmark sees it; tests replace single probes.
struct BenchProbes {
  std::function<std::optional<std::uint64_t>(std::filesystem::path const&)> free_disk = core::free_disk_bytes;
  std::function<core::Result<gpu::GpuContext>()> open_gpu = gpu::create_headless_gpu_context;
  std::function<json::Value(gpu::GpuInfo const&)> hardware;  // none: probe_hardware
  std::function<std::uint64_t()> peak_rss;                    // none: the process's own figure
};

// One timed stage. `seconds` is a number (null when not finite); the quality
// and camera-path stages carry no `rss_after`, the quality stage its report.
struct StageRecord {
  std::string stage;
  json::Value seconds;
  std::optional<std::uint64_t> rss_after;  // bytes resident right after the stage
  std::uint64_t peak_rss = 0;              // peak resident bytes of the process so far
  std::optional<json::Value> quality;
};
json::Value stage_record_to_value(StageRecord const& record);

// One analysis run, from the metadata its result was recorded with.
struct AnalysisSummary {
  std::string name;
  double seconds = 0;
  analysis::ResultStatus status;
  analysis::StatMap stats;
  json::Value summary;
};
AnalysisSummary analysis_summary(analysis::Meta const& meta);
// name, seconds (null when not finite), status, stats, summary.
json::Value analysis_summary_to_value(AnalysisSummary const& summary);

// Bytes under `folder`: entries are read without following symbolic links (a
// link adds its own size), sub-folders are summed recursively, and whatever
// cannot be listed or read adds 0; a missing folder or a file gives 0. The
// sum wraps like any unsigned sum.
std::uint64_t folder_size(std::filesystem::path const& folder);

// Sum of the `seconds` of the stage objects whose `stage` text begins with
// `prefix`; integers are converted, anything but a number adds 0.
double stage_seconds_sum(std::span<json::Value const> stages, std::string_view prefix);
// The four targets, each {target, measured value}; a sum that is not finite
// is null.
json::Value targets_3_3(std::span<json::Value const> stages);

// What a program prints on standard output, decoded (invalid UTF-8 replaced)
// and trimmed; null when the program cannot be started.
json::Value command_output_value(std::string const& program, std::span<const std::string> args);
// cpu (sysctl), logical_cpus (the process's CPU affinity, 0 when unknown),
// memory_bytes (physical pages × page size), os (sw_vers) and gpu (the
// context's capability report).
json::Value probe_hardware(gpu::GpuInfo const& gpu);

// Everything the stages produced, handed over to the report.
struct BenchOutcome {
  std::vector<StageRecord> stages;
  std::uint64_t source_bytes = 0;
  std::filesystem::path bundle;
  import::ImportReport import;
  std::vector<AnalysisSummary> analyses;
  store::LayoutMeta layout;
  std::uint64_t spatial_cells = 0;
  json::Value camera_path;
};

// The report's value tree, built in its fixed order: profile, hardware,
// source and bundle sizes (the bundle measured now), the embedded records,
// the targets, and the peak resident bytes read last.
json::Value bench_report_value(BenchRun const& run, gpu::GpuInfo const& gpu, BenchOutcome const& outcome,
                               BenchProbes const& probes);

// Builds the report, writes it pretty and without a final line feed to
// `run.out` (its folder is not created), prints "[bench] wrote {}", releases
// the bundle's writer lock and, unless the run keeps it, removes the bundle,
// ignoring a failed removal. A bundle path that is not valid UTF-8 or a
// failed write ends the run with that error and leaves the bundle in place.
CommandOutcome write_bench_report(BenchRun const& run, gpu::GpuInfo const& gpu, BenchOutcome outcome,
                                  std::optional<store::WriterLock> lock, std::ostream& err,
                                  BenchProbes const& probes = {});

}  // namespace orbel::cli::bench
