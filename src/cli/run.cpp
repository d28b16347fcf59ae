/*
 * Carries a command line from its arguments to an exit status. run_cli parses, prints whatever
 * text the parser produced, works out which standard streams the command's output occupies and
 * hands the parsed variant to dispatch. There a chain of type tests finds the one matching body.
 * Failures come back as a CommandOutcome and are reported in one place at the end. The index of an
 * alternative in Cli also selects its command table entry, so both must keep the same order.
 */
#include "cli/run.hpp"

#include <new>
#include <ostream>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "cli/analyze_command.hpp"
#include "cli/bench/bench_run.hpp"
#include "cli/bench/bench_view.hpp"
#include "cli/command_table.hpp"
#include "cli/compose_command.hpp"
#include "cli/diff_command.hpp"
#include "cli/embedding_commands.hpp"
#include "cli/export_command.hpp"
#include "cli/generate_command.hpp"
#include "cli/gpu_report_command.hpp"
#include "cli/knn_command.hpp"
#include "cli/layout_commands.hpp"
#include "cli/layout_quality_command.hpp"
#include "cli/output_destination.hpp"
#include "cli/parse.hpp"
#include "cli/render_command.hpp"
#include "cli/share_command.hpp"
#include "cli/snapshot_command.hpp"
#include "core/log.hpp"

namespace orbel::cli {
namespace {

// The name of the subcommand an alternative of `Cli` stands for.
std::string_view command_name(Cli const& cli) { return command_table()[cli.index()].name; }

// An alternative added to Cli without a branch in dispatch still compiles and ends here at run
// time, as an ordinary command error.
CommandOutcome not_available(std::string_view name) {
  return std::unexpected(error_from_format("the `{}` command is not available yet", name));
}

}  // namespace

CommandOutcome dispatch(Cli cli, CommandContext const& context) {
  // Checked once for all subcommands, before a body can do any work.
  if (auto refused = refuse_destinations(cli)) return std::unexpected(std::move(*refused));
  // get_if gives null unless its type is the active one, so one branch at most matches and the
  // order of the tests does not affect the result. Bodies receive a reference into cli, which
  // lives until dispatch returns.
  if (auto* info = std::get_if<Info>(&cli)) return info_command(*info, context);
  if (auto* gpu = std::get_if<GpuReport>(&cli)) return gpu_report_command(*gpu, context);
  if (auto* verify = std::get_if<Verify>(&cli)) return verify_command(*verify, context);
  if (auto* preview = std::get_if<Preview>(&cli)) return preview_command(*preview, context);
  if (auto* import = std::get_if<Import>(&cli)) return import_command(*import, context);
  if (auto* analyze = std::get_if<Analyze>(&cli)) return analyze_command(*analyze, context);
  if (auto* layout = std::get_if<Layout>(&cli)) return layout_command(*layout, context);
  if (auto* quality = std::get_if<LayoutQuality>(&cli)) return layout_quality_command(*quality, context);
  if (auto* layouts = std::get_if<Layouts>(&cli)) return layouts_command(*layouts, context);
  if (auto* in = std::get_if<ImportPositions>(&cli)) return import_positions_command(*in, context);
  if (auto* out = std::get_if<ExportPositions>(&cli)) return export_positions_command(*out, context);
  if (auto* graph = std::get_if<Export>(&cli)) return export_command(*graph, context);
  if (auto* generate = std::get_if<Generate>(&cli)) return generate_command(*generate, context);
  if (auto* knn = std::get_if<Knn>(&cli)) return knn_command(*knn, context);
  if (auto* similar = std::get_if<Similar>(&cli)) return similar_command(*similar, context);
  if (auto* index = std::get_if<Index>(&cli)) return index_command(*index, context);
  if (auto* suggest = std::get_if<Suggest>(&cli)) return suggest_command(*suggest, context);
  if (auto* diff = std::get_if<Diff>(&cli)) return diff_command(*diff, context);
  if (auto* render = std::get_if<Render>(&cli)) return render_command(*render, context);
  if (auto* snapshot = std::get_if<Snapshot>(&cli)) return snapshot_command(*snapshot, context);
  if (auto* compose = std::get_if<Compose>(&cli)) return run_compose(*compose, context);
  if (auto* share = std::get_if<Share>(&cli)) return share_command(*share, context);
  if (auto* bench = std::get_if<Bench>(&cli)) return bench::bench_command(*bench, context);
  if (auto* view = std::get_if<BenchView>(&cli)) return bench::bench_view_command(*view, context);
  return not_available(command_name(cli));
}

int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  ParseOutcome parsed = parse_command_line(args);
  // The parser's own text is written and flushed even when there is no command to run.
  out << parsed.out;
  err << parsed.err;
  out.flush();
  err.flush();
  if (!parsed.cli) return parsed.exit_status;
  // A stream that is the command's output takes none of its messages
  // (results, notes, "wrote ..."): only the output. A failure is still said.
  StreamsWritten const taken = standard_streams_written(*parsed.cli);
  // A named object, so that it lasts until run_cli returns; an unnamed temporary would be gone
  // before the command starts.
  core::LogOffStreams const log_kept_off(taken.out, taken.err);
  // A stream without a buffer drops whatever is written to it.
  std::ostream quiet(nullptr);
  CommandContext context{taken.out ? quiet : out, taken.err ? quiet : err, std::chrono::steady_clock::now()};
  // Copied before the variant is moved into dispatch, because the out-of-memory message below
  // still needs it.
  std::string const name(command_name(*parsed.cli));
  // A buffer no admission sized ends the command with a word, never the
  // process with an abort.
  CommandOutcome outcome = [&]() -> CommandOutcome {
    try {
      // Only std::bad_alloc is turned into an outcome; other exceptions leave run_cli.
      return dispatch(std::move(*parsed.cli), context);
    } catch (std::bad_alloc const&) {
      return std::unexpected(error_from_typed(core::CoreError::admission(fmt::format(
          "`{}` ran out of memory: a buffer the memory budget did not admit could not be allocated", name))));
    }
  }();
  // Results are flushed before an error is reported. The report uses the real err and not the
  // quiet stream, so a failure is seen even when err carries the output.
  out.flush();
  return report_exit(outcome, err);
}

}  // namespace orbel::cli
