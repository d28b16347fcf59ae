// The `import` command: checks its arguments, then runs the import pipeline
// into a new bundle at --out with a progress line on standard error, and
// prints the import report.

#include <ostream>

#include <fmt/format.h>

#include "cli/created_paths.hpp"
#include "cli/import_settings.hpp"
#include "cli/progress_printer.hpp"
#include "cli/run.hpp"
#include "import/pipeline.hpp"
#include "import/import_options.hpp"
#include "import/import_report.hpp"

namespace orbel::cli {
namespace {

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
  o.edge_source_column = args.source;
  o.edge_target_column = args.target;
  o.edge_number_forms = s.number_forms;
  o.null_words = s.null_words;
  if (args.decimal) o.edge_list_options.push_back("--decimal");
  if (args.thousands) o.edge_list_options.push_back("--thousands");
  if (args.delimiter) o.edge_list_options.push_back("--delimiter");
  if (args.header) o.edge_list_options.push_back("--header");
  if (args.no_header) o.edge_list_options.push_back("--no-header");
  o.replace = args.force;
  return o;
}

}  // namespace

CommandOutcome import_command(Import const& args, CommandContext const& context) {
  auto settings = import_settings(args);
  if (!settings) return std::unexpected(std::move(settings).error());

  // Refused before any work or progress line; the pipeline checks again.
  if (auto free = import::check_import_destination(args.out, args.force); !free)
    return std::unexpected(error_from_typed(std::move(free).error()));
  if (auto admitted = import::admit_edge_list_file(args.input, settings->kind); !admitted)
    return std::unexpected(error_from_typed(std::move(admitted).error()));

  // The staging folder goes by itself on failure; the folders made above
  // a new destination for it go with this.
  CreatedPaths created;
  created.folder(args.out);
  CommandJob job = stage_start("import");
  import::ImportOptions options = import_options(args, *settings, job);
  core::progress_set_state(job.progress, core::kProgressRunning);
  auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
  auto report = import::run_import_pipeline(import::File{args.input, settings->kind}, args.out, options);
  finish_command_job(job, report ? core::Status{} : core::Status(std::unexpected(report.error())));
  stop_progress_printer(printer);
  // A failed import commits nothing, so whatever stands at --out now is
  // another writer's (an import to the same new name that committed first):
  // it stays, with the folders above it.
  if (std::error_code ec; !report && std::filesystem::exists(std::filesystem::symlink_status(args.out, ec)))
    created.keep();
  if (!report) {
    // A replacing import takes the bundle's writer lock inside the pipeline.
    if (report.error().is(core::CoreError::Kind::WriterBusy))
      return std::unexpected(lock_error_to_command_error(report.error()));
    return std::unexpected(error_from_typed(std::move(report).error()));
  }
  created.keep();

  // Notes first, so that a caller reading only standard output gets pure JSON.
  // The decisions' texts close the notes, after the summary line.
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
