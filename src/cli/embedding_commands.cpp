#include "cli/embedding_commands.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "analysis/embedding_store.hpp"
#include "analysis/link_candidates.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "analysis/similar_nodes.hpp"
#include "analysis/similarity_index.hpp"
#include "store/dataset.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {
namespace an = orbel::analysis;

namespace {

constexpr std::uint64_t kSuggestWorkBudget = 50'000'000;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One label per node from `result[/column]`, or none when that column is not
// a node column of integer labels (the comparison is then left out).
std::optional<std::vector<std::uint32_t>> node_groups_of(store::Dataset const& dataset, std::string_view reference) {
  auto const [result, column] = an::split_at_slash(reference);
  auto loaded = an::load_result_column(dataset, result, column);
  if (!loaded || loaded->column.entity != an::ColumnEntity::Node) return std::nullopt;
  auto labels = an::column_values_to_u32(loaded->values);
  if (!labels || labels->size() != dataset.node_count()) return std::nullopt;
  return labels;
}

}  // namespace

CommandOutcome similar_command(Similar const& args, CommandContext const& context) {
  auto const start = std::chrono::steady_clock::now();
  auto opened = store::open_dataset(args.dataset);
  if (!opened) return std::unexpected(error_from_typed(std::move(opened).error()));
  store::Dataset const& dataset = **opened;
  auto const node = store::find_node_by_id(dataset, args.node);
  if (!node) return std::unexpected(error_from_format("node {} not found", args.node));
  auto embedding = an::load_embedding(dataset, "fastrp");
  if (!embedding) return std::unexpected(error_from_typed(std::move(embedding).error()));
  auto index = an::load_similarity_index(dataset, *embedding);
  if (!index) return std::unexpected(error_from_typed(std::move(index).error()));
  std::optional<std::vector<std::uint32_t>> groups;
  if (!args.groups.empty()) groups = node_groups_of(dataset, args.groups);

  std::size_t const k = static_cast<std::size_t>(std::min<std::uint64_t>(args.k, dataset.node_count()));
  auto const found = an::find_similar_nodes(
      dataset, *embedding, *index ? &**index : nullptr, *node, k,
      groups ? std::optional<std::span<const std::uint32_t>>(*groups) : std::nullopt);

  std::string text = fmt::format("{:<40} {:>8} {:>8} {:>6}\n", "node", "cosine", "shared", "same");
  for (auto const& hit : found.hits) {
    std::string_view const same = hit.same_group == 2 ? "-" : hit.same_group == 1 ? "yes" : "no";
    text += fmt::format("{:<40} {:>8.4f} {:>8} {:>6}\n", store::node_id_text(dataset, hit.node), hit.score,
                        hit.shared, same);
  }
  context.out << text;
  if (2 * found.ties > args.k) {
    context.err << fmt::format(
        "warning: {} matches score within 0.001 of the best; their neighbourhoods are near-identical and the order "
        "among them is arbitrary\n",
        found.ties);
  }
  context.err << fmt::format("{} in {:.2f}s\n", found.approximate ? "HNSW index" : "exact scan", seconds_since(start));
  return {};
}

CommandOutcome index_command(Index const& args, CommandContext const& context) {
  auto const start = std::chrono::steady_clock::now();
  auto lock = store::acquire_writer_lock(args.dataset, "orbel-graph index");
  if (!lock) return std::unexpected(lock_error_to_command_error(lock.error()));
  auto opened = store::open_dataset(args.dataset);
  if (!opened) return std::unexpected(error_from_typed(std::move(opened).error()));
  store::Dataset const& dataset = **opened;
  auto embedding = an::load_embedding(dataset, "fastrp");
  if (!embedding) return std::unexpected(error_from_typed(std::move(embedding).error()));
  std::optional<an::BitSet> scope;
  if (args.scope) {
    auto resolved = an::resolve_scope(dataset, *args.scope);
    if (!resolved) return std::unexpected(error_from_typed(std::move(resolved).error()));
    scope = std::move(*resolved);
  }
  auto built = an::build_similarity_index(dataset, *embedding, scope ? &*scope : nullptr, args.m, args.ef);
  if (!built) {
    // The index's own refusal of its connection count is a plain line on
    // standard output and status 1, not an error report.
    if (built.error().is(core::CoreError::Kind::Message) && built.error().text() == an::kTooManyConnections) {
      std::string line = fmt::format("error {}", an::kTooManyConnections);
      context.out << line << '\n';
      return std::unexpected(error_already_reported(std::move(line)));
    }
    return std::unexpected(error_from_typed(std::move(built).error()));
  }
  context.err << fmt::format("indexed {} nodes in {:.1f}s\n", *built, seconds_since(start));
  return {};
}

CommandOutcome suggest_command(Suggest const& args, CommandContext const& context) {
  auto opened = store::open_dataset(args.dataset);
  if (!opened) return std::unexpected(error_from_typed(std::move(opened).error()));
  store::Dataset const& dataset = **opened;
  auto const node = store::find_node_by_id(dataset, args.node);
  if (!node) return std::unexpected(error_from_format("node {} not found", args.node));
  std::uint64_t const k = std::min<std::uint64_t>(args.k, dataset.node_count());
  auto found = an::two_hop_candidates(dataset, *node, k, kSuggestWorkBudget);
  if (!found) return std::unexpected(error_from_typed(std::move(found).error()));
  std::string text = fmt::format("{:<40} {:>10} {:>10} {:>7}\n", "node", "adamic", "resource", "common");
  for (auto const& candidate : found->candidates) {
    text += fmt::format("{:<40} {:>10.4f} {:>10.6f} {:>7}\n", store::node_id_text(dataset, candidate.node),
                        candidate.adamic_adar, candidate.resource_allocation, candidate.common);
  }
  context.out << text;
  if (found->truncated) context.err << "note: stopped at the work budget; highest-degree neighbours were skipped\n";
  return {};
}

}  // namespace orbel::cli
