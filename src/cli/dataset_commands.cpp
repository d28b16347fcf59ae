// The read-only bundle commands: `info` prints the manifest summary, `verify`
// runs the full audit and prints one line per passed stage.

#include <algorithm>
#include <filesystem>
#include <ostream>

#include <sys/stat.h>

#include "analysis/result_store.hpp"

#include "cli/bundle_checks.hpp"
#include "cli/derived_audit.hpp"
#include "cli/progress_printer.hpp"
#include "cli/run.hpp"
#include "cli/summary_text.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"
#include "store/verify.hpp"

namespace orbel::cli {

namespace {

// When a result's metadata file was last written; none when it cannot be read.
std::optional<std::int64_t> stored_time_micros(std::filesystem::path const& meta_file) {
  struct stat st {};
  if (::stat(meta_file.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1'000;
}

std::vector<StoredResultLine> stored_result_lines(store::Dataset const& d) {
  std::vector<StoredResultLine> lines;
  auto const folder = analysis::results_folder(d.root());
  auto const listing = analysis::list_stored_results(d.root(), d.manifest().dataset_id);
  for (auto const& meta : listing.readable) {
    StoredResultLine line{meta.name, meta.analysis, analysis::result_status_text(meta.status),
                          stored_time_micros(folder / meta.name / "meta.json"), {}, {}, meta.tables.size()};
    for (auto const& column : meta.columns) {
      if (column.entity == analysis::ColumnEntity::Node) line.node_columns.push_back(column.name);
      else if (column.entity == analysis::ColumnEntity::Edge) line.edge_columns.push_back(column.name);
    }
    lines.push_back(std::move(line));
  }
  for (auto const& damaged : listing.damaged) {
    StoredResultLine line{damaged.name, "-", "unreadable", std::nullopt, {}, {}, 0, {}};
    line.problem = damaged.problem;
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
  return lines;
}

}  // namespace

CommandOutcome info_command(Info const& args, CommandContext const& context) {
  auto dataset = open_bundle(args.dataset, BundleReads::Manifest);
  if (!dataset) return std::unexpected(std::move(dataset).error());
  store::Dataset const& d = **dataset;
  // The stored out/in maxima say nothing useful for an undirected graph, so
  // its incident degree is computed from the rows.
  std::uint64_t incident = 0;
  if (!d.directed()) {
    auto const computed = max_incident_degree(d.out_rows(), d.in_rows());
    if (!computed) return std::unexpected(error_from_string("CSR offsets not monotone"));
    incident = *computed;
  }
  context.out << info_summary(d.manifest(), incident) << results_listing(stored_result_lines(d));
  // The summary reads the manifest and the files' sizes: damage inside a
  // file of the right size shows only to a reading of its contents.
  context.err << fmt::format("note: info checks the files' sizes, not their contents; `orbel-graph verify {}` reads "
                             "every file\n",
                             core::path_text(args.dataset));
  return {};
}

CommandOutcome verify_command(Verify const& args, CommandContext const& context) {
  // A writer killed while it replaced the bundle without the atomic exchange
  // leaves the earlier bundle aside; said here, where the user looks.
  if (auto missing = bundle_left_aside(args.dataset)) return std::unexpected(std::move(*missing));
  for (auto const& copy : store::ended_replaced_copies(args.dataset))
    context.err << fmt::format("note: {} is the copy this bundle replaced, left by a writer that ended; the next "
                               "writer of {} removes it\n",
                               core::path_text(copy), core::path_text(args.dataset));
  // The verification checks the structure itself, after the checksums.
  auto dataset = open_bundle(args.dataset, BundleReads::Manifest);
  if (!dataset) return std::unexpected(std::move(dataset).error());
  auto lines = store::verify_dataset(**dataset);
  if (!lines) return std::unexpected(error_from_typed(std::move(lines).error()));
  std::string text;
  for (auto const& line : *lines) text += "ok  " + line + "\n";
  // Every command refuses a damaged derived entry it reads, so verify does:
  // a bundle it passes is one every command reads.
  auto const derived = audit_derived_stores(**dataset, args.dataset);
  if (!derived.damaged.empty()) {
    context.out << text;
    context.out.flush();
    std::string said = fmt::format("{} damaged {} in the derived stores:", derived.damaged.size(),
                                   derived.damaged.size() == 1 ? "entry" : "entries");
    for (auto const& line : derived.damaged) said += "\n  " + line;
    return std::unexpected(error_from_string(std::move(said)));
  }
  text += fmt::format("ok  derived stores: {} results, {} layouts, {} embeddings, {} compositions\n", derived.results,
                      derived.layouts, derived.embeddings, derived.compositions);
  context.out << text;
  context.out.flush();
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

}  // namespace orbel::cli
