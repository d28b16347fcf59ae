/*
 * Compares two revisions of a graph and reports the difference as text and, on request, as JSON.
 * The command opens both bundles, has the analysis compute one VersionDiff, and passes it to the
 * two report builders, which only format it. Movers are held as node indices of the newer bundle,
 * so both builders need that dataset to turn them into IDs. The text goes to standard output
 * before the JSON file is written; warnings and the elapsed time go to standard error.
 */
#include "cli/diff_command.hpp"

#include <chrono>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "cli/bundle_checks.hpp"
#include "cli/save_report.hpp"
#include "cli/values.hpp"
#include "core/job.hpp"
#include "core/json/json.hpp"
#include "store/dataset.hpp"

namespace orbel::cli {
namespace an = orbel::analysis;

namespace {

// Limits the printed lists only; the JSON document carries every mover the comparison returned.
constexpr std::size_t kPrintedMovers = 10;

// An undirected comparison ranks degrees, and says so.
void mover_lines(std::string& text, std::vector<an::NodeChange> const& movers, store::Dataset const& newer,
                 bool undirected) {
  // The same two fields, in_before and in_now, are printed either way; only the word in front of
  // them changes.
  std::string_view const what = undirected ? "degree" : "in";
  // An empty list prints nothing, which leaves its heading standing alone in the report.
  for (std::size_t i = 0; i < movers.size() && i < kPrintedMovers; ++i) {
    auto const& m = movers[i];
    // The sign is always shown: a dz of 1.5 with counts 3 and 9 ends in "+1.500  in 3 → 9".
    text += fmt::format("  {:<40} {:+8.3f}  {} {} → {}\n", store::node_id_text(newer, m.node), m.dz, what,
                        m.in_before, m.in_now);
  }
}

// JSON has no NaN or infinity, so a value that is not finite is written as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// Keys are set in byte order, as the document promises. They keep the names in_before and in_now
// for an undirected graph too, where the text report says "degree".
json::Value movers_json(std::vector<an::NodeChange> const& movers, store::Dataset const& newer) {
  json::Value::Array list;
  for (auto const& m : movers) {
    json::Object o;
    o.set("dz", number_or_null(m.dz));
    o.set("in_before", json::Value(m.in_before));
    o.set("in_now", json::Value(m.in_now));
    o.set("node", json::Value(store::node_id_text(newer, m.node)));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

// Older first, then newer: 100 nodes that became 120 are written as [100, 120].
json::Value count_pair(std::pair<std::uint64_t, std::uint64_t> p) {
  return json::Value(json::Value::Array{json::Value(p.first), json::Value(p.second)});
}

// Nodes matched in both versions: without one, the communities' NMI is
// undefined.
bool shares_a_node(an::VersionDiff const& diff) { return diff.nodes.first > diff.nodes_removed; }

}  // namespace

std::string diff_report_text(an::VersionDiff const& diff, store::Dataset const& newer) {
  std::string text;
  text += fmt::format("nodes       {} → {}  (+{} −{})\n", diff.nodes.first, diff.nodes.second, diff.nodes_added,
                      diff.nodes_removed);
  text += fmt::format("edge pairs  {} → {}  (+{} −{})\n", diff.edge_pairs.first, diff.edge_pairs.second,
                      diff.pairs_added, diff.pairs_removed);
  text += diff.undirected ? "rising (Δ degree z):\n" : "rising (Δ in-degree z):\n";
  mover_lines(text, diff.rising, newer, diff.undirected);
  text += "falling:\n";
  mover_lines(text, diff.falling, newer, diff.undirected);
  // Three cases: no community comparison prints no line at all, one without a shared node says why
  // there is no number, and any other prints the NMI.
  if (diff.communities && shares_a_node(diff))
    text += fmt::format("Leiden communities across versions: NMI {:.3f}\n", diff.communities->community_nmi);
  else if (diff.communities)
    text += "Leiden communities across versions: no node is in both versions, so no NMI\n";
  // Older value, newer value, then newer minus older with its sign: 0.5 and 0.75 end in +0.250000.
  for (auto const& s : diff.stats)
    text += fmt::format("  {:<40} {:>14.6f} {:>14.6f} {:+.6f}\n", s.stat, s.older, s.newer, s.newer - s.older);
  return text;
}

std::expected<std::string, CommandError> diff_report_json(an::VersionDiff const& diff, store::Dataset const& newer,
                                                          Diff const& args) {
  // Checked before anything is built, because JSON text must be UTF-8 while a file path on Linux
  // may hold any bytes.
  std::string const older_path = args.older.string(), newer_path = args.newer.string();
  if (!is_valid_utf8(older_path) || !is_valid_utf8(newer_path))
    return std::unexpected(error_from_static_msg(json::kPathNotUtf8));
  json::Object doc;
  // Null stands for each case without a usable number: communities not compared, no node in both
  // versions, or an NMI that is not finite. A reader of the document cannot tell these apart by
  // this key.
  doc.set("community_nmi", diff.communities && shares_a_node(diff) ? number_or_null(diff.communities->community_nmi)
                                                                    : json::Value(nullptr));
  doc.set("edge_pairs", count_pair(diff.edge_pairs));
  doc.set("falling", movers_json(diff.falling, newer));
  doc.set("newer", json::Value(newer_path));
  doc.set("nodes", count_pair(diff.nodes));
  doc.set("nodes_added", json::Value(diff.nodes_added));
  doc.set("nodes_removed", json::Value(diff.nodes_removed));
  doc.set("older", json::Value(older_path));
  doc.set("pairs_added", json::Value(diff.pairs_added));
  doc.set("pairs_removed", json::Value(diff.pairs_removed));
  doc.set("rising", movers_json(diff.rising, newer));
  json::Value::Array stats;
  // Unlike the text report, the difference is not stored; a reader gets it from the two values,
  // either of which may be null.
  for (auto const& s : diff.stats) {
    json::Object o;
    o.set("newer", number_or_null(s.newer));
    o.set("older", number_or_null(s.older));
    o.set("stat", json::Value(s.stat));
    stats.push_back(json::Value(std::move(o)));
  }
  doc.set("stats", json::Value(std::move(stats)));
  auto text = json::write_pretty(json::Value(std::move(doc)));
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  return std::move(*text);
}

// Each failure returns at once with its own error, so a bundle that cannot be opened or a
// comparison that fails leaves standard output empty.
CommandOutcome diff_command(Diff const& args, CommandContext const& context) {
  auto const start = std::chrono::steady_clock::now();
  auto older = open_bundle(args.older);
  if (!older) return std::unexpected(std::move(older).error());
  auto newer = open_bundle(args.newer);
  if (!newer) return std::unexpected(std::move(newer).error());
  // The job handle stands in for a progress cell; nothing is printed from it.
  auto const job = core::new_job_handle("diff");
  // The comparison gets a plain pointer to the cancel flag, so `job` has to stay alive until the
  // call returns.
  auto diff = an::diff_versions(**older, **newer, job.cancel.get());
  if (!diff) return std::unexpected(error_from_typed(std::move(diff).error()));
  // Revisions are matched by node ID; with none shared the counts say only
  // that everything was removed and added, which is worth saying plainly.
  if (diff->nodes.first > 0 && diff->nodes.second > 0 && diff->nodes_removed == diff->nodes.first)
    context.err << fmt::format(
        "warning: {} and {} have no node ID in common: every node counts as removed and added; are they revisions "
        "of one graph?\n",
        core::path_text(args.older), core::path_text(args.newer));
  // Printed and flushed before the file is attempted: if the JSON cannot be built or saved, the
  // command fails but the user already has the report.
  context.out << diff_report_text(*diff, **newer);
  context.out.flush();
  if (args.json) {
    auto doc = diff_report_json(*diff, **newer, args);
    if (!doc) return std::unexpected(std::move(doc).error());
    if (auto saved = save_report(*doc, *args.json); !saved) return std::unexpected(error_from_typed(saved.error()));
  }
  // The time runs from before the bundles were opened, so it includes loading, printing and saving
  // as well as the comparison.
  context.err << fmt::format("compared in {:.1f}s\n",
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return {};
}

}  // namespace orbel::cli
