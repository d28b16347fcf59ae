// The read-only bundle commands: `info` prints the manifest summary, `verify`
// runs the full audit and prints one line per passed stage.

#include <ostream>

#include "cli/bundle_checks.hpp"
#include "cli/progress_printer.hpp"
#include "cli/run.hpp"
#include "cli/summary_text.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/verify.hpp"

namespace orbel::cli {

CommandOutcome info_command(Info const& args, CommandContext const& context) {
  auto dataset = open_bundle(args.dataset);
  if (!dataset) return std::unexpected(std::move(dataset).error());
  store::Dataset const& d = **dataset;
  // The stored out/in maxima say nothing useful for an undirected graph, so
  // its incident degree is computed from the rows.
  std::uint64_t incident = d.directed() ? 0 : max_incident_degree(d.out_rows(), d.in_rows());
  context.out << info_summary(d.manifest(), incident);
  return {};
}

CommandOutcome verify_command(Verify const& args, CommandContext const& context) {
  auto dataset = open_bundle(args.dataset);
  if (!dataset) return std::unexpected(std::move(dataset).error());
  auto lines = store::verify_dataset(**dataset);
  if (!lines) return std::unexpected(error_from_typed(std::move(lines).error()));
  std::string text;
  for (auto const& line : *lines) text += "ok  " + line + "\n";
  context.out << text;
  context.out.flush();
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

}  // namespace orbel::cli
