/*
 * Answers questions about single nodes and builds the index that speeds up one of them. `similar`
 * ranks nodes by their stored embedding, through an exact scan or the index that `index` writes;
 * `suggest` ranks two-hop neighbours from the graph alone and needs no embedding. Only `index`
 * takes the writer lock, and it does so before opening the bundle. Tables go to standard output,
 * while timings, notes and warnings go to standard error, so the output can be piped.
 */
#include "cli/embedding_commands.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/link_candidates.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "analysis/similar_nodes.hpp"
#include "analysis/similarity_index.hpp"
#include "cli/bundle_checks.hpp"
#include "store/dataset.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {
namespace an = orbel::analysis;

namespace {

// Caps the two-hop search, whose cost grows quickly around nodes of high degree. A search that
// hits the cap still returns candidates, with `truncated` set.
constexpr std::uint64_t kSuggestWorkBudget = 50'000'000;
// The default of similar's --groups in the command table.
constexpr std::string_view kDefaultGroups = "leiden";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One group per node from a partition or a categorical node property, read
// as layout-quality --partition reads it. A source that cannot be read fails
// the command: a "same" column of dashes would look like an answer.
std::expected<std::vector<std::uint32_t>, CommandError> node_groups_of(store::Dataset const& dataset,
                                                                      std::string_view spec) {
  // Looked up first, so that a partition not computed yet gets the missing-result error and not
  // whatever the resolver below would report.
  if (auto result = group_source_result(dataset, spec))
    if (auto missing = missing_result(dataset, *result)) return std::unexpected(std::move(*missing));
  auto groups = an::resolve_node_groups(dataset, spec);
  if (!groups) return std::unexpected(error_from_typed(std::move(groups).error()));
  return std::move(groups->group);
}

}  // namespace

// The inputs are checked in turn, node, embedding name, embedding, index, groups, and the first
// that fails ends the command before any table is printed.
CommandOutcome similar_command(Similar const& args, CommandContext const& context) {
  auto const start = std::chrono::steady_clock::now();
  // Graph, not Ids: each match is told with its shared neighbours, read
  // from the symmetric projection.
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  auto const node = store::find_node_by_id(dataset, args.node);
  if (!node) return std::unexpected(error_from_format("node {} not found", args.node));
  // The name comes from the command line, so its form is checked before it is used to look up a
  // stored embedding.
  if (auto named = an::validate_result_name(args.embedding); !named)
    return std::unexpected(error_from_typed(std::move(named).error()));
  if (auto missing = missing_fastrp(dataset, args.dataset, args.embedding)) return std::unexpected(std::move(*missing));
  auto embedding = an::load_embedding(dataset, args.embedding);
  if (!embedding) return std::unexpected(error_from_typed(std::move(embedding).error()));
  // The exact scan when asked for or when it is quick anyway; the index is
  // not even loaded then.
  bool const scan = args.exact || an::exact_scan_is_quick(*embedding);
  // Holds one of three outcomes: an error, which fails the command; an empty optional, meaning no
  // index; or the index itself. It starts as the empty optional, so a scan passes the error check
  // below without loading anything.
  core::Result<std::optional<an::SimilarityIndex>> index{std::nullopt};
  if (!scan) index = an::load_similarity_index(dataset, *embedding);
  if (!index) return std::unexpected(error_from_typed(std::move(index).error()));
  std::optional<std::vector<std::uint32_t>> groups;
  // --groups defaults to the Leiden partition, compared when it is stored;
  // a source the user names must be there.
  bool const default_absent = args.groups == kDefaultGroups && missing_result(dataset, kDefaultGroups);
  // With `groups` left empty the search compares no groups. That happens for an empty --groups and
  // for the default partition when it is not stored.
  if (!args.groups.empty() && !default_absent) {
    auto read = node_groups_of(dataset, args.groups);
    if (!read) return std::unexpected(std::move(read).error());
    groups = std::move(*read);
  }

  // A graph cannot give more matches than it has nodes: asking for 50 in a graph of 20 becomes 20.
  // Taking the minimum in 64 bits first also keeps the cast in range.
  std::size_t const k = static_cast<std::size_t>(std::min<std::uint64_t>(args.k, dataset.node_count()));
  // An empty `index` is passed as a null pointer and empty `groups` as nullopt; both are borrowed
  // by the call, not handed over.
  auto const found = an::find_similar_nodes(
      dataset, *embedding, *index ? &**index : nullptr, *node, k,
      groups ? std::optional<std::span<const std::uint32_t>>(*groups) : std::nullopt);

  std::string text = fmt::format("{:<40} {:>8} {:>8} {:>6}\n", "node", "cosine", "shared", "same");
  for (auto const& hit : found.hits) {
    // same_group has three values: 2 prints a dash, 1 prints yes and anything else no.
    std::string_view const same = hit.same_group == 2 ? "-" : hit.same_group == 1 ? "yes" : "no";
    text += fmt::format("{:<40} {:>8.4f} {:>8} {:>6}\n", store::node_id_text(dataset, hit.node), hit.score,
                        hit.shared, same);
  }
  context.out << text;
  // Warns when ties make up more than half of the matches asked for: with k at 10, six ties warn
  // (12 > 10) and five do not.
  if (2 * found.ties > args.k) {
    context.err << fmt::format(
        "warning: {} matches score within 0.001 of the best; their neighbourhoods are near-identical and the order "
        "among them is arbitrary\n",
        found.ties);
  }
  // Named from what the search reports it did, not from `scan`, which only says what was planned.
  context.err << fmt::format("{} in {:.2f}s\n", found.approximate ? "HNSW index" : "exact scan", seconds_since(start));
  // Which of the stored embeddings answered (each FastRP result keeps its own).
  context.err << fmt::format("embedding `{}`: {} dimensions\n", args.embedding, embedding->meta.dim);
  return {};
}

// Builds the index for the "fastrp" embedding only; the embedding's name is not an option here as
// it is in `similar`.
CommandOutcome index_command(Index const& args, CommandContext const& context) {
  auto const start = std::chrono::steady_clock::now();
  // Taken before the bundle is opened, so the embedding read and the index built from it belong to
  // the same state of the bundle. `lock` must stay in scope until the build has finished.
  auto lock = lock_bundle(args.dataset, "orbel-graph index");
  if (!lock) return std::unexpected(std::move(lock).error());
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  if (auto missing = missing_fastrp(dataset, args.dataset)) return std::unexpected(std::move(*missing));
  auto embedding = an::load_embedding(dataset, "fastrp");
  if (!embedding) return std::unexpected(error_from_typed(std::move(embedding).error()));
  // Stays empty without --scope, and the build then gets a null pointer in place of a node set.
  std::optional<an::BitSet> scope;
  if (args.scope) {
    // A scope can rest on a stored result; its absence is reported as such before the scope is
    // resolved.
    if (auto missing = missing_result(dataset, scope_result(*args.scope))) return std::unexpected(std::move(*missing));
    auto resolved = an::resolve_scope(dataset, *args.scope);
    if (!resolved) return std::unexpected(error_from_typed(std::move(resolved).error()));
    scope = std::move(*resolved);
  }
  auto built = an::build_similarity_index(dataset, *embedding, scope ? &*scope : nullptr, args.m, args.ef);
  if (!built) {
    // The index's own refusal of its connection count is a plain line on
    // standard output and status 1, not an error report.
    if (built.error().is(core::CoreError::Kind::Message) && built.error().text() == an::kTooManyConnections) {
      // The line is printed here and also handed back inside an already-reported error, so the
      // command still fails without the message being shown twice.
      std::string line = fmt::format("error {}", an::kTooManyConnections);
      context.out << line << '\n';
      return std::unexpected(error_already_reported(std::move(line)));
    }
    return std::unexpected(error_from_typed(std::move(built).error()));
  }
  // On success `built` holds the number of nodes indexed.
  context.err << fmt::format("indexed {} nodes in {:.1f}s\n", *built, seconds_since(start));
  return {};
}

// Works on the graph's rows alone, so it runs on a bundle that has no embedding stored.
CommandOutcome suggest_command(Suggest const& args, CommandContext const& context) {
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  auto const node = store::find_node_by_id(dataset, args.node);
  if (!node) return std::unexpected(error_from_format("node {} not found", args.node));
  std::uint64_t const k = std::min<std::uint64_t>(args.k, dataset.node_count());
  // Capped at the node count, as in `similar`.
  auto found = an::two_hop_candidates(dataset, *node, k, kSuggestWorkBudget);
  if (!found) return std::unexpected(error_from_typed(std::move(found).error()));
  std::string text = fmt::format("{:<40} {:>10} {:>10} {:>7}\n", "node", "adamic", "resource", "common");
  // Candidates are printed in the order the search returned them; nothing is sorted here.
  for (auto const& candidate : found->candidates) {
    text += fmt::format("{:<40} {:>10.4f} {:>10.6f} {:>7}\n", store::node_id_text(dataset, candidate.node),
                        candidate.adamic_adar, candidate.resource_allocation, candidate.common);
  }
  context.out << text;
  // A truncated search is still a success: the table above stands, and the note warns that
  // candidates reached only through the skipped neighbours may be absent.
  if (found->truncated) context.err << "note: stopped at the work budget; highest-degree neighbours were skipped\n";
  return {};
}

}  // namespace orbel::cli
