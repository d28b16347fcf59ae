#include "cli/knn_command.hpp"

#include <array>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "cli/created_paths.hpp"
#include "cli/progress_printer.hpp"
#include "core/process.hpp"
#include "import/import_options.hpp"
#include "import/knn.hpp"
#include "import/pipeline.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

CommandError import_failure(core::CoreError error) {
  // A replacing import takes the bundle's writer lock inside the pipeline.
  if (error.is(core::CoreError::Kind::WriterBusy)) return lock_error_to_command_error(error);
  return error_from_typed(std::move(error));
}

// The child layout run: no lock is held here, the child takes its own. The
// bundle path is made absolute so that a relative one beginning with "-"
// cannot be read as an option (the child shares our working directory).
CommandOutcome lay_out(fs::path const& out, CommandContext const& context) {
  fs::path program;
  if (context.program) {
    program = *context.program;
  } else {
    auto self = core::running_program_path();
    if (!self) return std::unexpected(error_from_typed(std::move(self).error()));
    program = std::move(*self);
  }
  std::error_code ec;
  fs::path const bundle = fs::absolute(out, ec);
  if (ec) return std::unexpected(error_from_typed(core::CoreError::io_at(out, core::SystemError::from_code(ec.value()))));
  std::array<std::string, 4> const args{"layout", bundle.string(), "--algorithm", "graph-ne"};
  context.err.flush();
  context.out.flush();
  auto ended = core::run_program(program, args);
  if (!ended) return std::unexpected(error_from_typed(std::move(ended).error()));
  if (!ended->success()) return std::unexpected(error_from_format("graph-NE layout failed; the bundle is imported"));
  return {};
}

}  // namespace

CommandOutcome knn_command(Knn const& args, CommandContext const& context) {
  // With --force this is the replace rule (an empty folder or an Orbel
  // dataset), so a destination the import would refuse costs no index build.
  if (auto free = import::check_import_destination(args.out, args.force); !free)
    return std::unexpected(error_from_typed(std::move(free).error()));
  auto const start = std::chrono::steady_clock::now();
  fs::path const tables = import::knn_tables_dir(args.out);
  // An --out named like its own tables folder (x.knn-tables) would receive the
  // tables and then be refused by the import as occupied.
  fs::path out = fs::path(args.out).lexically_normal();
  if (!out.has_filename() && out.has_parent_path()) out = out.parent_path();  // "x/" is "x"
  if (tables.lexically_normal() == out)
    return std::unexpected(error_from_format("--out {} is the name of its own tables folder; choose another extension",
                                             core::path_text(args.out)));

  import::KnnRequest request;
  request.input = args.input;
  request.vector_column = args.vector;
  request.id_column = args.id;
  request.k = args.k;
  request.metric = args.metric == MetricArg::Cosine ? import::KnnMetric::Cosine : import::KnnMetric::Euclidean;
  request.tables_dir = tables;
  // The tables are kept beside a bundle that was imported from them; a run
  // that fails before that takes away the folder it made for them.
  CreatedPaths created_tables;
  created_tables.folder(tables);
  CommandJob knn_job = stage_start("knn");
  request.progress = knn_job.progress;
  core::progress_set_state(knn_job.progress, core::kProgressRunning);
  auto knn_printer = spawn_progress_printer(knn_job.progress, stream_line_sink(context.err));
  auto written = import::knn_graph(request);
  finish_command_job(knn_job, written ? core::Status{} : core::Status(std::unexpected(written.error())));
  stop_progress_printer(knn_printer);
  if (!written) return std::unexpected(error_from_typed(std::move(written).error()));
  context.err << fmt::format("{} rows × {} dims → {} kNN edges in {:.1f}s; tables in {}\n", written->rows,
                             written->dim, written->edges, seconds_since(start), core::path_text(tables));
  if (!written->dropped.empty()) {
    std::string names;
    for (auto const& name : written->dropped) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", name);
    context.err << fmt::format("left out {} of a type the node table cannot hold (timestamps, lists, binary …): {}\n",
                               written->dropped.size() == 1 ? "a column" : "columns", names);
  }
  if (written->without_vector > 0 && written->edges == 0)
    context.err << fmt::format("{} of {} rows have a null or all-zero vector (an all-zero vector has no direction "
                               "under cosine), so no two rows are compared and the graph has no edges\n",
                               written->without_vector, written->rows);
  else if (written->without_vector > 0)
    context.err << fmt::format("{} rows have a null or all-zero vector, so they have no kNN edges\n",
                               written->without_vector);
  context.err.flush();

  CommandJob job = stage_start("import");
  import::ImportOptions options = import::default_import_options();
  options.cancel = job.cancel;
  options.progress = job.progress;
  options.replace = args.force;
  core::progress_set_state(job.progress, core::kProgressRunning);
  auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
  auto report = import::run_import_pipeline(import::TableSetManifest{written->manifest}, args.out, options);
  finish_command_job(job, report ? core::Status{} : core::Status(std::unexpected(report.error())));
  stop_progress_printer(printer);
  if (!report) return std::unexpected(import_failure(std::move(report).error()));
  created_tables.keep();
  context.err << fmt::format("imported {}\n", core::path_text(args.out));
  context.err.flush();

  if (!args.no_layout) {
    if (auto laid = lay_out(args.out, context); !laid) return laid;
  }
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

}  // namespace orbel::cli
