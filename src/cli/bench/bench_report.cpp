/*
 * Turns the measurements of a finished benchmark run into a JSON tree and saves it.
 * bench_report_value assembles the tree from small converters for stages, analyses, hardware and
 * time targets; write_bench_report calls it, serialises and saves the result, and then gives up
 * the bundle. The targets are computed from the already converted stages, matched by the beginning
 * of their labels, so the labels given by the timing code and the prefixes used here have to
 * agree. The bundle must still exist when the tree is built, because its size is measured at that
 * moment.
 */
#include "cli/bench/bench_report.hpp"

#include <sched.h>
#include <sys/stat.h>

#include <cmath>
#include <ostream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cli/progress_printer.hpp"
#include "cli/save_report.hpp"
#include "core/error.hpp"
#include "core/json/json.hpp"
#include "core/process.hpp"
#include "core/unicode_space.hpp"
#include "gpu/gpu_report.hpp"

namespace orbel::cli::bench {

namespace fs = std::filesystem;

json::Value stage_record_to_value(StageRecord const& record) {
  json::Object o;
  o.set("stage", json::Value(record.stage));
  o.set("seconds", record.seconds);
  // An empty optional leaves its key out altogether, whereas seconds is set in every record, as
  // null when there is no number.
  if (record.rss_after) o.set("rss_after", json::Value(*record.rss_after));
  o.set("peak_rss", json::Value(record.peak_rss));
  if (record.quality) o.set("quality", *record.quality);
  return json::Value(std::move(o));
}

AnalysisSummary analysis_summary(analysis::Meta const& meta) {
  // Initialised by position, so the order here must follow the order of the fields in
  // AnalysisSummary.
  return AnalysisSummary{meta.name, meta.wall_seconds, meta.status, meta.stats, meta.summary};
}

json::Value analysis_summary_to_value(AnalysisSummary const& summary) {
  json::Object o;
  o.set("name", json::Value(summary.name));
  o.set("seconds", json::Value(summary.seconds));
  o.set("status", analysis::result_status_to_value(summary.status));
  o.set("stats", analysis::result_stats_to_value(summary.stats));
  o.set("summary", summary.summary);
  return json::Value(std::move(o));
}

std::uint64_t folder_size(fs::path const& folder) {
  std::error_code ec;
  // The error_code forms keep a folder that has vanished or cannot be opened from throwing.
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // lstat: a link is counted by its own size and never followed.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // A sub-folder counts only for what lies under it, not for its own entry: a 100-byte file
    // beside a folder holding 50 bytes gives 150. st_size is a file's length, not the blocks it
    // occupies, so a sparse file counts in full.
    if (S_ISDIR(st.st_mode)) total += folder_size(it->path());
    else total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

double stage_seconds_sum(std::span<json::Value const> stages, std::string_view prefix) {
  double sum = 0.0;
  for (json::Value const& entry : stages) {
    json::Value const* stage = entry.find("stage");
    // A prefix picks up every label that begins with it, so "all-node layout" finds the layout
    // stage whichever algorithm name follows in parentheses. Entries without a text label are
    // passed over.
    if (!stage || !stage->as_string() || !stage->as_string()->starts_with(prefix)) continue;
    json::Value const* seconds = entry.find("seconds");
    if (!seconds) continue;
    if (auto const* u = seconds->as_unsigned()) sum += static_cast<double>(*u);
    else if (auto const* i = seconds->as_signed()) sum += static_cast<double>(*i);
    else if (auto const* f = seconds->as_float()) sum += *f;
  }
  return sum;
}

json::Value targets_3_3(std::span<json::Value const> stages) {
  auto target = [](std::uint64_t seconds, std::string_view measured_key, double measured) {
    json::Object o;
    o.set("target", json::Value(seconds));
    o.set(std::string(measured_key), json::Value(measured));  // null when not finite
    return json::Value(std::move(o));
  };
  // A target whose stages are absent shows 0, not null, since the sum over no stages is 0.
  auto const s = [&](std::string_view prefix) { return stage_seconds_sum(stages, prefix); };
  // Summed once because two targets use it: with 300 s of layout, 100 s of import and 20 s of
  // spatial index, the first reports 300 and the last 420.
  double const layout = s("all-node layout");
  json::Object t;
  t.set("all_node_placement_s", target(900, "measured", layout));
  t.set("basic_scans_s",
        target(120, "measured_degree_wcc_scc", s("analysis degree") + s("analysis wcc") + s("analysis scc")));
  t.set("cached_reopen_warm_s", target(5, "measured_open_only", s("reopen")));
  t.set("import_validated_overview_s",
        target(600, "measured_import_plus_layout_s", layout + s("import") + s("spatial index")));
  return json::Value(std::move(t));
}

json::Value command_output_value(std::string const& program, std::span<const std::string> args) {
  auto output = core::program_output(program, args);
  if (!output) return json::Value();
  return json::Value(std::string(core::trim_unicode_white_space(core::lossy_utf8(*output))));
}

namespace {

// Processing units the process may run on; 0 when the system does not say.
std::uint64_t logical_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread, so a run restricted to 4 processors of a 16-processor machine
  // reports 4.
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return static_cast<std::uint64_t>(CPU_COUNT(&set));
}

}  // namespace

json::Value probe_hardware(gpu::GpuInfo const& gpu) {
  std::vector<std::string> const cpu_args{"-n", "machdep.cpu.brand_string"};
  std::vector<std::string> const os_args{"-productVersion"};
  json::Object h;
  h.set("cpu", command_output_value("sysctl", cpu_args));
  h.set("logical_cpus", json::Value(logical_cpus()));
  h.set("memory_bytes", json::Value(core::physical_memory_bytes()));
  h.set("os", command_output_value("sw_vers", os_args));
  h.set("gpu", gpu::gpu_report_to_value(gpu));
  return json::Value(std::move(h));
}

json::Value bench_report_value(BenchRun const& run, gpu::GpuInfo const& gpu, BenchOutcome const& outcome,
                               BenchProbes const& probes) {
  json::Object r;
  r.set("profile", gen::generator_params_json(run.params));
  r.set("hardware", probes.hardware ? probes.hardware(gpu) : probe_hardware(gpu));
  r.set("source_bytes", json::Value(outcome.source_bytes));
  r.set("bundle_bytes", json::Value(folder_size(outcome.bundle)));
  r.set("import", import::import_report_value(outcome.import));
  json::Value::Array stages;
  stages.reserve(outcome.stages.size());
  for (StageRecord const& s : outcome.stages) stages.push_back(stage_record_to_value(s));
  json::Value::Array analyses;
  analyses.reserve(outcome.analyses.size());
  for (AnalysisSummary const& a : outcome.analyses) analyses.push_back(analysis_summary_to_value(a));
  r.set("analysis", json::Value(std::move(analyses)));
  r.set("layout", store::layout_meta_to_value(outcome.layout));
  r.set("spatial_cells", json::Value(outcome.spatial_cells));
  r.set("camera_path", outcome.camera_path);
  // Must come before the next line, which moves the stage array away; the targets are read from
  // that array.
  r.set("targets_3_3", targets_3_3(stages));
  r.set("stages", json::Value(std::move(stages)));
  r.set("peak_rss_bytes", json::Value(probes.peak_rss ? probes.peak_rss() : peak_rss_bytes()));
  return json::Value(std::move(r));
}

CommandOutcome write_bench_report(BenchRun const& run, gpu::GpuInfo const& gpu, BenchOutcome outcome,
                                  std::optional<store::WriterLock> lock, std::ostream& err,
                                  BenchProbes const& probes) {
  // The bundle's path goes into the report as text: a path that is not
  // UTF-8 has no JSON form.
  if (!core::is_valid_utf8(outcome.import.dataset)) return std::unexpected(error_from_static_msg(json::kPathNotUtf8));
  json::Value const report = bench_report_value(run, gpu, outcome, probes);
  auto text = json::write_pretty(report);
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  // Nothing is deleted until the report has been saved, so a failed save still leaves the bundle
  // to look at.
  if (auto saved = save_report(*text, run.out); !saved) return std::unexpected(error_from_typed(saved.error()));
  err << fmt::format("[bench] wrote {}\n", core::path_text(run.out));
  err.flush();
  // Released before the removal, so the lock is not held on a bundle that is already gone. On the
  // early returns above, the by-value parameter's destructor releases it instead.
  lock.reset();
  if (!run.keep) {
    std::error_code ignored;
    fs::remove_all(outcome.bundle, ignored);
  }
  return {};
}

}  // namespace orbel::cli::bench
