#include "cli/knn_command.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "cli/progress_printer.hpp"
#include "core/durable.hpp"
#include "core/process.hpp"
#include "core/stop_signals.hpp"
#include "core/try.hpp"
#include "import/import_options.hpp"
#include "import/knn.hpp"
#include "import/pipeline.hpp"
#include "store/manifest.hpp"
#include "store/commit_group.hpp"
#include "store/staging.hpp"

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

// An import of the staged tables refused for memory, said of what this run
// did: the graph was built, and the tables and the staged bundle go with the
// refusal. The words keep the refusal's figures and advice, not the staging
// name the user never gave.
core::CoreError refused_import_of_staged(core::CoreError const& error, fs::path const& out, fs::path const& tables) {
  std::string const text = error.display();
  // "… maps about N MiB, and …" from the admission; ", since …" from a
  // mapping of the staged bundle refused later.
  std::size_t cut = text.find(" maps about ");
  if (cut == std::string::npos) cut = text.find(", since ");
  std::string rest = cut == std::string::npos ? ": " + text : text.substr(cut);
  constexpr std::string_view kNothing = "nothing was written";
  std::string const removed = fmt::format(
      "the kNN tables made for it were removed, and nothing was written at {} or {}", core::path_text(out),
      core::path_text(tables));
  if (auto const at = rest.find(kNothing); at != std::string::npos) rest.replace(at, kNothing.size(), removed);
  else rest += "; " + removed;
  return core::CoreError::admission(
      fmt::format("the kNN graph was built, but importing it into {}{}", core::path_text(out), rest));
}

bool is_stop_signal(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

// The layout child was stopped, by a stop meant for both of us (a terminal's
// interrupt reaches the whole process group) or for it alone: this run stops
// too, before its commit, by the same signal, so that its staged output goes
// and the earlier one stays. The stop handling ends the process; a signal
// that does not (ignored here) leaves the run to fail as a failed layout.
void stop_like(int sig) {
  ::kill(::getpid(), sig);
  for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  if (ended->signalled && is_stop_signal(ended->code)) stop_like(ended->code);
  if (!ended->success()) return std::unexpected(error_from_format("graph-NE layout failed; the bundle is imported"));
  return {};
}

// An earlier tables folder of ours holds only the table set's files.
store::ReplaceRule replace_knn_tables() {
  return store::ReplaceRule{[](fs::path const& p) {
                              std::error_code ec;
                              if (!fs::is_directory(fs::symlink_status(p, ec))) return false;
                              bool any = false;
                              for (fs::directory_iterator it(p, ec); !ec && it != fs::directory_iterator();
                                   it.increment(ec)) {
                                std::string const name = it->path().filename().string();
                                if (name != "manifest.json" && name != "nodes.csv" && name != "edges.csv")
                                  return false;
                                any = true;
                              }
                              return any && !ec;
                            },
                            "a kNN table set"};
}

// The bundle was imported from the staged tables: its record of its sources
// names them where they are about to be, beside it.
core::Status point_sources_at(fs::path const& bundle, fs::path const& staged_tables, fs::path const& tables) {
  fs::path const manifest_path = bundle / "manifest.json";
  std::ifstream in(manifest_path, std::ios::binary);
  std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto manifest = store::read_manifest_json(text);
  if (!manifest) return std::unexpected(core::CoreError::format(manifest.error().display()));
  std::string const from = core::lossy_utf8(staged_tables.native());
  std::string const to = core::lossy_utf8(tables.native());
  for (auto& source : manifest->provenance.sources)
    if (source.path.starts_with(from)) source.path = to + source.path.substr(from.size());
  ORBEL_TRY(auto rewritten, store::manifest_json_text(*manifest));
  return core::write_file_durable(manifest_path, rewritten);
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

  // The tables, the bundle and its layout are one output: each is made
  // under a staging name beside its destination and both are moved into
  // place together at the end, so a stop leaves the earlier pair or the new
  // one, never new tables beside the earlier bundle or a bundle without its
  // layout.
  if (auto free = store::check_replaceable(tables, replace_knn_tables()); !free)
    return std::unexpected(error_from_typed(std::move(free).error()));
  auto staged_tables = store::create_staging_dir(tables);
  if (!staged_tables) return std::unexpected(error_from_typed(std::move(staged_tables).error()));
  auto staged_bundle = store::create_staging_dir(args.out);
  if (!staged_bundle) return std::unexpected(error_from_typed(std::move(staged_bundle).error()));

  import::KnnRequest request;
  request.input = args.input;
  request.vector_column = args.vector;
  request.id_column = args.id;
  request.k = args.k;
  request.metric = args.metric == MetricArg::Cosine ? import::KnnMetric::Cosine : import::KnnMetric::Euclidean;
  request.tables_dir = staged_tables->root;
  CommandJob knn_job = stage_start("knn");
  request.progress = knn_job.progress;
  core::progress_set_state(knn_job.progress, core::kProgressRunning);
  auto knn_printer = spawn_progress_printer(knn_job.progress, stream_line_sink(context.err));
  auto written = import::knn_graph(request);
  finish_command_job(knn_job, written ? core::Status{} : core::Status(std::unexpected(written.error())));
  stop_progress_printer(knn_printer);
  if (!written) return std::unexpected(error_from_typed(std::move(written).error()));
  // The tables reach their name with the bundle, at the commit.
  context.err << fmt::format("{} rows × {} dims → {} kNN edges in {:.1f}s; tables staged for {}\n", written->rows,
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
  // Into the staging folder, empty so far, which the import replaces.
  options.replace = true;
  core::progress_set_state(job.progress, core::kProgressRunning);
  auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
  auto report =
      import::run_import_pipeline(import::TableSetManifest{written->manifest}, staged_bundle->root, options);
  finish_command_job(job, report ? core::Status{} : core::Status(std::unexpected(report.error())));
  stop_progress_printer(printer);
  if (!report && report.error().is(core::CoreError::Kind::AdmissionRefused))
    return std::unexpected(error_from_typed(refused_import_of_staged(report.error(), args.out, tables)));
  if (!report) return std::unexpected(import_failure(std::move(report).error()));
  if (auto pointed = point_sources_at(staged_bundle->root, staged_tables->root, tables); !pointed)
    return std::unexpected(error_from_typed(std::move(pointed).error()));

  // A failed layout still leaves the imported bundle, as said.
  CommandOutcome laid{};
  if (!args.no_layout) laid = lay_out(staged_bundle->root, context);

  {
    // Checked again: another writer may have taken the names meanwhile.
    if (auto free = import::check_import_destination(args.out, args.force); !free)
      return std::unexpected(error_from_typed(std::move(free).error()));
    // One group: a stop or a kill between the moves never leaves new
    // tables beside the earlier bundle. Each destination is checked before
    // either moves.
    store::GroupMove const moves[] = {
        {staged_bundle->root, args.out, args.force ? store::replace_bundle() : store::replace_empty_only()},
        {staged_tables->root, tables, replace_knn_tables()}};
    if (auto moved = store::commit_group(moves); !moved)
      return std::unexpected(error_from_typed(std::move(moved).error()));
    staged_bundle->committed = true;
    staged_tables->committed = true;
  }
  context.err << fmt::format("imported {}\n", core::path_text(args.out));
  context.err.flush();
  if (!laid) return laid;
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

}  // namespace orbel::cli
