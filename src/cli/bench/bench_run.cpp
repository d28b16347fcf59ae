/*
 * Runs the whole benchmark: it checks the destination and the disk, generates a CSV graph, imports
 * it into a bundle, and takes that bundle through reopening, analyses, layout, saving, quality,
 * scene, style and camera path. run_bench is the driver; later stages use what earlier ones left
 * on disk or in locals, and a failing stage ends the run. TimedStages collects the stage records
 * that go into the report. check_work_folder guards what already stands in the work folder, using
 * the table checksums that write_bench_tables_record left in an earlier run. The writer lock is
 * taken after the import and handed to write_bench_report at the end.
 */
#include "cli/bench/bench_run.hpp"

#include <array>
#include <map>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/graph_arrays.hpp"
#include "analysis/registry.hpp"
#include "analysis/run.hpp"
#include "cli/bench/bench_view.hpp"
#include "cli/bench/camera_path.hpp"
#include "cli/layout_commands.hpp"
#include "cli/progress_printer.hpp"
#include "cli/quality_sections.hpp"
#include "cli/save_report.hpp"
#include "core/durable.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "core/numeric.hpp"
#include "core/try.hpp"
#include "gen/files.hpp"
#include "gpu/layout_engines.hpp"
#include "import/pipeline.hpp"
#include "store/destination_gate.hpp"
#include "layout/entry.hpp"
#include "layout/quality/neighbourhood.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/style.hpp"
#include "store/dataset.hpp"
#include "store/file_checksum.hpp"
#include "store/layout/slots.hpp"

namespace orbel::cli::bench {

namespace fs = std::filesystem;

namespace {

// The GPU layout backend takes over levels from this many nodes, as in the
// application.
constexpr std::size_t kGpuLayoutMinNodes = 20000;
constexpr std::uint64_t kQualitySample = 10000;
constexpr std::uint64_t kQualityCap = 10000;

CommandError typed(core::CoreError e) { return error_from_typed(std::move(e)); }

// Lets a stage's work call library functions directly and still fail with the command's own error
// type. The value is moved out, so move-only results pass through as well.
template <class T>
std::expected<T, CommandError> or_typed(core::Result<T> r) {
  if (!r) return std::unexpected(typed(std::move(r).error()));
  return std::move(*r);
}

// Runs the timed stages: the label line before, the time and peak line after,
// and the stage's record. A failing stage returns its error with no record.
class TimedStages {
 public:
  explicit TimedStages(std::ostream& err) : err_(err) {}

  // The work must return something that tests false on failure, such as std::expected, and that
  // result is passed back unchanged. A record is appended only on success, so the records stand in
  // the order in which the stages finished.
  template <class Work>
  auto run(std::string const& label, Work&& work) -> decltype(work()) {
    auto const start = std::chrono::steady_clock::now();
    err_ << fmt::format("[bench] {} …\n", label);
    // Flushed so that the label is visible while a long stage is still working.
    err_.flush();
    auto result = work();
    if (!result) return result;
    auto const now = std::chrono::steady_clock::now();
    // A clock that has not moved on gives 0.0.
    double const seconds = now > start ? std::chrono::duration<double>(now - start).count() : 0.0;
    err_ << fmt::format("[bench] {}: {:.2f}s (peak RSS {:.2f} GiB)\n", label, seconds, peak_rss_gib());
    err_.flush();
    // Memory is read while the result is still alive, so what it holds counts in the resident
    // figure. The peak belongs to the whole process and therefore includes earlier stages.
    records_.push_back(StageRecord{label, json::Value(seconds), core::resident_memory_bytes(), peak_rss_bytes(), {}});
    return result;
  }

  // A stage that times itself and prints nothing.
  void add(StageRecord record) { records_.push_back(std::move(record)); }

  // Moves the records out, so it belongs after the last stage has been added.
  std::vector<StageRecord> take() { return std::move(records_); }

 private:
  // Borrowed: the stream must outlive this object.
  std::ostream& err_;
  std::vector<StageRecord> records_;
};

// Removes the generated files, then their folder when nothing else is in it:
// a user's files in a folder of that name stay. Failures are ignored.
void remove_generated_source(std::vector<fs::path> const& files, fs::path const& folder) {
  std::error_code ignored;
  for (fs::path const& f : files) fs::remove(f, ignored);
  // The record is the benchmark's own file and goes too; left behind, it would keep the folder
  // from ever being empty.
  fs::remove(folder / kBenchTablesRecord, ignored);
  fs::remove(folder, ignored);  // only an empty folder goes
}

// The tables an earlier run's record names, by name, with their checksums.
std::map<std::string, std::string> recorded_tables(fs::path const& source) {
  // A missing, unreadable or malformed record gives an empty map, and check_work_folder then
  // treats every table it finds as the user's. An entry whose checksum is not text is dropped and
  // counts as unrecorded.
  std::map<std::string, std::string> out;
  std::string text;
  if (!core::read_regular_file((source / kBenchTablesRecord).c_str(), text)) return out;
  auto value = json::parse(text);
  json::Value const* tables = value ? value->find("tables") : nullptr;
  if (tables == nullptr || !tables->as_object()) return out;
  for (auto const& [name, sum] : *tables->as_object())
    if (sum.as_string()) out.emplace(name, *sum.as_string());
  return out;
}

// Starts from the algorithm's defaults and then pins single fields, so a changed default for one
// of those does not alter what the benchmark lays out. Fields not named here, and the algorithm's
// own parameters, still follow the defaults.
store::LayoutParams bench_layout_params(store::AlgorithmId algorithm) {
  store::LayoutParams p = store::layout_params_for_algorithm(algorithm);
  p.seed = 1;
  p.small_component = 64;
  p.algorithm = store::default_algorithm_params(algorithm);
  p.weight_field.reset();
  p.slot_name.reset();
  p.anchor.reset();
  p.category_anchor.reset();
  p.fringe = store::FringeParams{};
  p.fringe.strip_leaves = false;
  p.fringe.strip_connectors = false;
  p.fringe.connector_max_degree = 64;
  p.fringe.leaf_spacing = 0.25f;
  return p;
}

// The colour comes from an analysis result named pagerank, which is why the style stage stands
// after the analyses in run_bench.
render::Style pagerank_log_style() {
  render::Style style = render::default_style();
  style.color.source = render::MappingSource::analysis("pagerank");
  style.color.scale = render::ScaleKind::Log;
  return style;
}

}  // namespace

// Decides whether the run may go ahead with what is in the work folder, and changes nothing on
// disk. Without force, an existing bundle or table is refused. With force the bundle passes, but a
// table passes only if its checksum equals the one an earlier run recorded: a nodes.csv edited by
// hand after a kept run no longer matches and is refused.
std::expected<void, CommandError> check_work_folder(BenchRun const& run) {
  auto taken = [](fs::path const& path) {
    return std::unexpected(error_from_format(
        "{} already exists. Choose another --work folder, or allow replacing it (--force)", core::path_text(path)));
  };
  // The run replaces the bundle, writes the generated tables by their names
  // and removes both afterwards: whatever stands at those names already is
  // the user's unless an earlier run's record says it wrote it. Other files
  // in the source folder are left alone.
  std::error_code ec;
  fs::path const bundle = run.work / "bench.orbel";
  // symlink_status looks at the name itself, so even a link that points nowhere counts as
  // existing.
  if (!run.force && fs::exists(fs::symlink_status(bundle, ec))) return taken(bundle);
  fs::path const source = run.work / "source-csv";
  auto const status = fs::symlink_status(source, ec);
  if (!fs::exists(status)) return {};
  // The status was read without following links, so a link to a folder does not count as a folder
  // here.
  if (!fs::is_directory(status)) return run.force ? std::expected<void, CommandError>{} : taken(source);
  // The record matters only under force; without it the first table found already ends the check.
  std::map<std::string, std::string> const own = run.force ? recorded_tables(source) : std::map<std::string, std::string>{};
  for (char const* name : {"graph.json", "nodes.csv", "edges.csv"}) {
    fs::path const table = source / name;
    if (!fs::exists(fs::symlink_status(table, ec))) continue;
    if (!run.force) return taken(table);
    auto const recorded = own.find(name);
    // Only a regular file is hashed. A link or folder with a table's name gets no checksum and is
    // refused below.
    auto const sum = fs::is_regular_file(fs::symlink_status(table, ec)) ? store::file_checksum(table) : std::nullopt;
    if (recorded == own.end() || !sum || store::checksum_text(*sum) != recorded->second)
      return std::unexpected(error_from_format(
          "{} is not a table an earlier bench run wrote, so bench leaves it, even with --force. Move it, or choose "
          "another --work folder",
          core::path_text(table)));
  }
  return {};
}

// Keys the checksums by bare file name, the same names check_work_folder looks up. It has to run
// once the tables are complete, since a checksum of a half-written table would never match later.
core::Status write_bench_tables_record(fs::path const& source, std::vector<fs::path> const& tables) {
  json::Object sums;
  for (fs::path const& table : tables) {
    auto const sum = store::file_checksum(table);
    if (!sum) return std::unexpected(core::last_io_error_at(table));
    sums.set(table.filename().string(), json::Value(store::checksum_text(*sum)));
  }
  json::Object top;
  top.set("tables", json::Value(std::move(sums)));
  auto text = json::write_pretty(json::Value(std::move(top)));
  if (!text) return std::unexpected(core::CoreError::message(text.error().display()));
  return core::write_file_durable(source / kBenchTablesRecord, *text);
}

BenchRun bench_run_from_args(Bench const& args) {
  gen::GeneratorParams p;
  p.topology = gen::Topology::Mixed;
  p.nodes = args.nodes;
  p.edges = args.edges;
  p.seed = 1;
  p.community_size = 1000;
  p.mixing = gen::kCommandLineMixing;
  p.properties = true;
  p.explicit_edge_ids = false;
  p.directed = true;
  // Applied after the arguments have been filled in, so the profile has the last word on whatever
  // fields it changes.
  if (args.profile)
    p = gen::apply_profile(p, *args.profile == ProfileArg::NodeScale ? gen::Profile::NodeScale : gen::Profile::EdgeScale);
  BenchRun run;
  run.work = args.work;
  run.out = args.out;
  run.params = p;
  run.canvas_width = kBenchCanvasWidth;
  run.canvas_height = kBenchCanvasHeight;
  run.keep = args.keep;
  run.force = args.force;
  run.gpu_layout = !args.cpu_layout;
  run.algorithm = layout_algorithm_id(args.algorithm);
  return run;
}

// Estimates the bytes the run needs from the table sizes, a share per edge and a fixed reserve of
// 2^31. For 1,000,000 nodes and 10,000,000 edges with properties: (190e6 + 1600e6) × 1.0 × 2.2 =
// 3.938e9, plus 0.4e9 for the edges, plus 2.147e9, about 6.5 GB. Without properties the first term
// shrinks to 1.181e9 and the total to about 3.7 GB.
std::uint64_t bench_disk_need(gen::GeneratorParams const& params) {
  double const f = params.properties ? 1.0 : 0.3;
  double const tables =
      (static_cast<double>(params.nodes) * 190.0 + static_cast<double>(params.edges) * 160.0) * f * 2.2;
  std::uint64_t need = core::saturating_cast<std::uint64_t>(tables);
  // Saturating steps hold an enormous request at the largest value; a wrapped sum could come out
  // small and pass the disk check.
  need = core::saturating_add(need, core::saturating_mul<std::uint64_t>(params.edges, 40));
  return core::saturating_add(need, std::uint64_t{1} << 31);
}

// Decimal gigabytes, unlike the GiB of the stage lines: 2^31 bytes show as 2.1 GB.
std::string disk_preflight_line(std::uint64_t need, std::uint64_t free) {
  return fmt::format("[bench] disk preflight: need ≈{:.1f} GB, free {:.1f} GB", static_cast<double>(need) / 1e9,
                     static_cast<double>(free) / 1e9);
}

// Runs the stages in their fixed order and returns the outcome of write_bench_report. An error on
// the way returns at once without a report, and this function does not remove what earlier stages
// wrote.
CommandOutcome run_bench(BenchRun const& run, std::ostream& err, BenchProbes const& probes) {
  // ---- preflight ----
  // The report is written after every stage: a folder it cannot go into
  // would waste the whole run.
  if (auto writable = check_report_folder(run.out); !writable) return std::unexpected(typed(writable.error()));
  if (auto note = replaced_report_note(run.out)) err << *note;
  // Has to precede the link removal and folder creation below, so that a refused run has not
  // touched the work folder.
  if (auto taken = check_work_folder(run); !taken) return std::unexpected(std::move(taken).error());
  {
    // A link at --work (let through with --force) is replaced by the folder.
    if (auto refused = store::remove_link_at(run.work)) return std::unexpected(error_from_string(std::move(*refused)));
    std::error_code ec;
    fs::create_directories(run.work, ec);
    if (ec) return std::unexpected(typed(core::CoreError::io_at(run.work, core::SystemError::from_code(ec.value()))));
  }
  std::uint64_t const need = bench_disk_need(run.params);
  // Asked after the folder was created, so the path exists. Unknown free space counts as 0, and
  // since the need is at least 2^31 bytes, the run is then refused.
  std::uint64_t const free = probes.free_disk(run.work).value_or(0);
  err << disk_preflight_line(need, free) << "\n";
  err.flush();
  if (free < need)
    return std::unexpected(error_from_format(
        "insufficient disk for this profile: need ≈{:.1f} GB, {:.1f} GB free (free space or use --work on another "
        "volume)",
        static_cast<double>(need) / 1e9, static_cast<double>(free) / 1e9));

  // The camera path draws frames, so the GPU is needed even for a CPU layout.
  // Its objects live and die on this thread, under this thread context.
  auto gpu_context = probes.open_gpu();
  if (!gpu_context) return std::unexpected(typed(std::move(gpu_context).error()));
  // Declared after gpu_context, so it is destroyed before the context it was made from.
  auto tc = gpu::GpuThreadContext::make(*gpu_context);
  if (!tc) return std::unexpected(typed(std::move(tc).error()));

  TimedStages stages(err);
  // The same budget goes to generation, the analyses and the quality measurement.
  core::MemoryBudget const budget(core::default_memory_limit_bytes());
  fs::path const source = run.work / "source-csv";
  fs::path const bundle = run.work / "bench.orbel";

  // ---- 1. generate ----
  auto written = stages.run(std::string(kGenerateStage), [&] {
    return or_typed(gen::write_generated_graph(source, run.params, gen::GeneratedFormat::Csv, budget));
  });
  if (!written) return std::unexpected(std::move(written).error());
  // Written before the import, so that a run stopping later still leaves tables that a forced run
  // can recognise.
  if (auto recorded = write_bench_tables_record(source, *written); !recorded)
    return std::unexpected(typed(std::move(recorded).error()));
  // Measured now because the source may be removed after the import. The record file just written
  // is part of the sum.
  std::uint64_t const source_bytes = folder_size(source);

  // ---- 2. import ----
  auto imported = stages.run(std::string(kImportStage), [&] {
    import::ImportOptions options = import::default_import_options();
    // A bundle already at this path gets this far only with force, as check_work_folder refuses it
    // otherwise.
    options.replace = true;
    return or_typed(import::run_import_pipeline(import::TableSetManifest{source / "graph.json"}, bundle, options));
  });
  if (!imported) return std::unexpected(std::move(imported).error());
  // The stages below work from the bundle, so the tables are no longer needed once the import has
  // succeeded.
  if (!run.keep) remove_generated_source(*written, source);
  // Held from here until the report is written; the replacing import took
  // and released its own.
  auto locked = store::acquire_writer_lock(bundle, "orbel-graph bench");
  if (!locked) return std::unexpected(lock_error_to_command_error(locked.error()));
  // Held in an optional so that write_bench_report can release it at a chosen point with reset; on
  // an earlier return its destructor does so.
  std::optional<store::WriterLock> lock(std::move(*locked));

  // ---- 3. reopen ----
  auto reopened = stages.run(std::string(kReopenStage), [&] { return or_typed(store::open_dataset(bundle)); });
  if (!reopened) return std::unexpected(std::move(reopened).error());
  store::DatasetHandle const dataset = std::move(*reopened);

  // ---- 4. standard analyses ----
  std::vector<AnalysisSummary> analyses;
  // Binding the loop to the member keeps the whole temporary plan alive until the loop ends. Only
  // the runnable part of the plan is used.
  for (analysis::Analysis const* a : analysis::plan_standard_set(*dataset, analysis::analysis_registry()).runnable) {
    // The report sums "analysis degree", "analysis wcc" and "analysis scc" by prefix, so a change
    // to this label's form would turn those sums into 0.
    auto ran = stages.run(fmt::format("analysis {}", a->name()), [&] {
      analysis::AnalysisRequest request = analysis::new_analysis_request(a->name());
      request.origin = analysis::RequestOrigin::CommandLine;
      CommandJob const job = stage_start(a->name());
      return or_typed(analysis::run_analysis_by_name(*dataset, request, job, budget));
    });
    if (!ran) return std::unexpected(std::move(ran).error());
    // Only the summary is kept; the full result is dropped at the end of each pass instead of
    // piling up in memory.
    analyses.push_back(analysis_summary(ran->meta));
  }

  // ---- 5. all-node layout ----
  auto laid_out = stages.run(fmt::format("all-node layout ({})", algorithm_display_name(run.algorithm)),
                             [&]() -> std::expected<store::LayoutResult, CommandError> {
                               CommandJob const job = stage_start("layout");
                               std::unique_ptr<gpu::GpuLayoutEngines> engines;
                               if (run.gpu_layout) {
                                 // Built inside the stage, so the set-up time counts as layout
                                 // time and a failure here fails the stage.
                                 auto built = gpu::new_gpu_layout_engines(*tc, kGpuLayoutMinNodes);
                                 if (!built) return std::unexpected(typed(std::move(built).error()));
                                 engines = std::move(*built);
                               }
                               store::LayoutParams const params = bench_layout_params(run.algorithm);
                               layout::LayoutHooks hooks;
                               // The hooks hold plain pointers into job and engines, so both must
                               // live until run_layout returns. The GPU pointer stays null for a
                               // CPU layout.
                               hooks.progress = &job.progress;
                               hooks.cancel = job.cancel.get();
                               hooks.gpu = engines.get();
                               return or_typed(layout::run_layout(*dataset, params, hooks));
                             });
  if (!laid_out) return std::unexpected(std::move(laid_out).error());

  // ---- 6. checkpoint ----
  auto saved = stages.run(std::string(kCheckpointStage), [&]() -> std::expected<bool, CommandError> {
    if (auto s = store::save_layout_slot(*dataset, *laid_out); !s) return std::unexpected(typed(s.error()));
    return true;
  });
  if (!saved) return std::unexpected(std::move(saved).error());
  store::LayoutMeta const layout_meta = laid_out->meta;

  // ---- 7. layout quality (times itself, prints nothing) ----
  {
    // The structure check comes before the arrays are built from the dataset. Neither is in the
    // stage's time, which is taken from the quality report.
    if (auto s = dataset->check_structure(); !s) return std::unexpected(typed(s.error()));
    analysis::GraphArrays const graph = analysis::graph_arrays(*dataset);
    std::array<std::uint32_t, 2> const radii{1, 2};
    core::JobHandle const job = core::new_job_handle("layout-quality");
    auto quality = layout::measure_layout_quality(graph, laid_out->positions, radii, kQualitySample, 1, kQualityCap,
                                                  job.cancel.get(), budget);
    if (!quality) return std::unexpected(typed(std::move(quality).error()));
    stages.add(StageRecord{std::string(kQualityStage), json::Value(quality->seconds), std::nullopt, peak_rss_bytes(),
                           json::Value(quality_report_to_json(*quality))});
  }

  // ---- 8. scene ----
  auto scene = stages.run(std::string(kSceneStage), [&]() -> std::expected<std::shared_ptr<render::Scene const>, CommandError> {
    // Takes the positions out of the layout result, so the checkpoint and the quality measurement,
    // which read them, must stay ahead of this stage.
    auto positions = std::make_shared<render::Positions const>(std::move(laid_out->positions));
    auto built = render::build_scene(dataset, std::move(positions), 1);
    if (!built) return std::unexpected(typed(std::move(built).error()));
    return std::make_shared<render::Scene const>(std::move(*built));
  });
  if (!scene) return std::unexpected(std::move(scene).error());
  // A scene without a spatial index reports 0 cells.
  std::uint64_t const spatial_cells = (*scene)->spatial ? (*scene)->spatial->cells.size() : 0;

  // ---- 9. style mapping ----
  auto mapping = stages.run(std::string(kStyleStage),
                            [&] { return or_typed(render::map_style(**scene, 1, pagerank_log_style())); });
  if (!mapping) return std::unexpected(std::move(mapping).error());

  // ---- 10. camera path (times itself, prints nothing) ----
  auto path = run_camera_path(*tc, *dataset, **scene, *mapping, run.canvas_width, run.canvas_height);
  if (!path) return std::unexpected(std::move(path).error());
  json::Value camera_path = camera_path_to_value(*path);
  // Points into camera_path, so the seconds must be copied into the record before camera_path is
  // moved into the outcome below.
  json::Value const* path_seconds = camera_path.find("seconds");
  stages.add(StageRecord{std::string(kCameraStage), path_seconds ? *path_seconds : json::Value(), std::nullopt,
                         peak_rss_bytes(), std::nullopt});

  BenchOutcome outcome;
  outcome.stages = stages.take();
  outcome.source_bytes = source_bytes;
  outcome.bundle = bundle;
  outcome.import = std::move(*imported);
  outcome.analyses = std::move(analyses);
  outcome.layout = layout_meta;
  outcome.spatial_cells = spatial_cells;
  outcome.camera_path = std::move(camera_path);
  // The lock moves along with the outcome: from here write_bench_report decides when the bundle is
  // released and whether it is removed.
  return write_bench_report(run, gpu_context->info(), std::move(outcome), std::move(lock), err, probes);
}

CommandOutcome bench_command(Bench const& args, CommandContext const& context) {
  return run_bench(bench_run_from_args(args), context.err);
}

}  // namespace orbel::cli::bench
