#include "cli/share_command.hpp"

#include <cerrno>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "cli/headless/headless_view.hpp"
#include "cli/headless/prepare.hpp"
#include "cli/headless/script_apply.hpp"
#include "cli/headless/share.hpp"
#include "core/fd_io.hpp"

namespace orbel::cli {

namespace {

// ", sampled", with the scope's own node count when the scope is smaller
// than the dataset.
std::string sampled_text(headless::ShareSummary const& summary) {
  if (!summary.sampled) return {};
  if (summary.population == summary.dataset_nodes) return ", sampled";
  return fmt::format(", sampled from the scope's {}", core::count_text(summary.population, "node", "nodes"));
}

}  // namespace

CommandOutcome share_command(Share const& args, CommandContext const& context) {
  if (args.max == 0) return std::unexpected(error_from_static_msg("--max must be at least 1"));
  if (args.width == 0 || args.height == 0)
    return std::unexpected(error_from_static_msg("--width and --height must be at least 1"));
  // Refused before any work: a share never spills its files into a folder
  // of other things unless asked to.
  if (auto free = headless::check_share_destination(args.out, args.force); !free)
    return std::unexpected(std::move(free).error());
  auto const start = std::chrono::steady_clock::now();

  auto view = args.view ? headless::load_named_view(args.dataset, *args.view) : headless::load_default_view(args.dataset);
  if (!view) return std::unexpected(std::move(view).error());
  std::string script;
  if (args.script) {
    auto text = headless::read_script_file(*args.script);
    if (!text) return std::unexpected(std::move(text).error());
    script = std::move(*text);
  }
  headless::ScriptSource source(script);
  source.file = args.script;

  // The page draws on a dark background; groups one node wide and the
  // densest edge fill keep the prepared packet close to the nodes written.
  headless::RenderBudgets budgets;
  budgets.group_width = 1.0f;
  budgets.edge_fill = 60.0;
  headless::CanvasSize const canvas{args.width, args.height};
  auto prepared = headless::prepare_view(args.dataset, std::move(*view), source, canvas, budgets, false,
                                         headless::LegendLayout::None, headless::LabelPlacement::None);
  if (!prepared) return std::unexpected(std::move(prepared).error());
  if (prepared->view.style.show_labels)
    prepared->view.notes.push_back(
        fmt::format("show labels: {}", "the page shows a node's label when it is pointed at or tapped, not every "
                                       "label at once"));
  headless::print_script_outcome(context.err, prepared->view, prepared->unchanged);

  auto summary = headless::write_share_bundle(*prepared, args.scope, canvas, args.max, args.out);
  if (!summary) return std::unexpected(std::move(summary).error());
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  context.err << fmt::format("wrote {} ({}, {}{}{}) in {:.1f}s; open {}\n", core::path_text(args.out),
                             core::count_text(summary->nodes, "node", "nodes"),
                             core::count_text(summary->edges, "edge", "edges"), sampled_text(*summary),
                             headless::share_edge_cut_text(summary->edges, summary->scope_edges), seconds,
                             core::path_text(args.out / "index.html"));
  return {};
}

}  // namespace orbel::cli
