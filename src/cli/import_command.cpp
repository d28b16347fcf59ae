// The `import` command: checks its arguments, then reads the file into a new
// bundle at --out with a progress line on standard error, and prints the
// import report. Edge lists are read here; the other source kinds arrive with
// the import pipeline.

#include <filesystem>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "cli/import_settings.hpp"
#include "cli/progress_printer.hpp"
#include "cli/run.hpp"
#include "import/detect.hpp"
#include "import/edge_list_reader.hpp"
#include "import/import_options.hpp"
#include "import/import_report.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

// An existing folder with entries, or any other existing thing, is occupied;
// a missing path or an empty folder is free. Checked before any work so that
// a refusal costs nothing.
core::Status check_import_destination(fs::path const& destination, bool replace) {
  std::error_code ec;
  bool occupied = false;
  if (fs::is_directory(destination, ec)) {
    occupied = fs::directory_iterator(destination, ec) != fs::directory_iterator();
    if (ec) occupied = true;
  } else {
    occupied = fs::exists(fs::symlink_status(destination, ec)) && !ec;
  }
  if (occupied && !replace)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{} already exists. Choose another destination, or allow replacing it (--force; Python: overwrite=True); "
        "replacing discards its analyses and layouts",
        core::path_text(destination))));
  return {};
}

import::ImportOptions import_options(Import const& args, ImportSettings const& s, CommandJob const& job) {
  import::ImportOptions o = import::default_import_options();
  o.cancel = job.cancel;
  o.progress = job.progress;
  if (s.edge_type || s.weight || s.time) o.roles = store::EdgeRoles{s.edge_type, s.weight, s.time};
  o.edge_delimiter = s.delimiter ? static_cast<std::uint8_t>(*s.delimiter) : import::kDetectDelimiter;
  o.edge_header = s.header == import::HeaderOption::Yes  ? import::kHeaderRow
                  : s.header == import::HeaderOption::No ? import::kHeaderNone
                                                         : import::kHeaderDetect;
  o.directed = !s.directed ? import::kDirectedAsSourceSays : *s.directed ? import::kDirected : import::kUndirected;
  o.join = static_cast<import::JoinStrategy>(args.join);
  o.replace = args.force;
  return o;
}

}  // namespace

CommandOutcome import_command(Import const& args, CommandContext const& context) {
  auto settings = import_settings(args);
  if (!settings) return std::unexpected(std::move(settings).error());

  import::SourceKind kind = import::SourceKind::EdgeList;
  if (settings->kind) {
    kind = *settings->kind;
  } else {
    auto detected = import::detect_source_kind(args.input);
    if (!detected) return std::unexpected(error_from_typed(std::move(detected).error()));
    kind = *detected;
  }
  if (kind != import::SourceKind::EdgeList)
    return std::unexpected(
        error_from_format("importing {} files is not available yet", import::source_kind_name(kind)));
  if (auto free = check_import_destination(args.out, args.force); !free)
    return std::unexpected(error_from_typed(std::move(free).error()));
  // Replacing a bundle is a write into it: no other program may be writing
  // there meanwhile. A new destination has no writers yet.
  std::optional<store::WriterLock> lock;
  std::error_code exists_error;
  if (fs::exists(args.out, exists_error)) {
    auto taken = store::acquire_writer_lock(args.out, "orbel-graph import");
    if (!taken) return std::unexpected(lock_error_to_command_error(taken.error()));
    lock.emplace(std::move(*taken));
  }

  CommandJob job = stage_start("import");
  import::ImportOptions options = import_options(args, *settings, job);
  core::progress_set_state(job.progress, core::kProgressRunning);
  auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
  auto report = import::import_edge_list(args.input, args.out, options);
  finish_command_job(job, report ? core::Status{} : core::Status(std::unexpected(report.error())));
  stop_progress_printer(printer);
  if (!report) return std::unexpected(error_from_typed(std::move(report).error()));

  // Notes first, so that a caller reading only standard output gets pure JSON.
  std::string notes;
  for (auto const& note : report->notes) notes += note + "\n";
  context.err << notes;
  context.err.flush();
  context.out << import::import_report_json(*report) << "\n";
  context.out.flush();
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

}  // namespace orbel::cli
