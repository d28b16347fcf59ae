// Bodies of `layout`, `layouts`, `export-positions` and `import-positions`.

#include "cli/layout_commands.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cli/bundle_checks.hpp"
#include "cli/enums.hpp"
#include "cli/headless/prepare.hpp"
#include "cli/progress_printer.hpp"
#include "cli/values.hpp"
#include "core/coordinate_range.hpp"
#include "core/count_text.hpp"
#include "core/csv_field.hpp"
#include "core/durable.hpp"
#include "core/durable_stream.hpp"
#include "core/json/json.hpp"
#include "gpu/context.hpp"
#include "gpu/layout_engines.hpp"
#include "layout/community_first.hpp"
#include "layout/entry.hpp"
#include "layout/snap_core.hpp"
#include "store/dataset.hpp"
#include "store/failure_words.hpp"
#include "store/ids.hpp"
#include "store/layout/meta.hpp"
#include "store/layout/position_csv.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/schema.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {
namespace fs = std::filesystem;

namespace {

CommandError typed(core::CoreError e) { return error_from_typed(std::move(e)); }

store::AlgorithmId algorithm_of(std::optional<LayoutAlgorithmArg> arg) {
  return layout_algorithm_id(arg.value_or(LayoutAlgorithmArg::GraphNe));
}

// Canonical form for comparing two spellings of one folder; the path itself
// when it cannot be resolved (then it only equals an identical spelling).
fs::path canonical_or_self(fs::path const& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// The --gpu-min-nodes the command line gives when the option is left out.
constexpr std::size_t kDefaultGpuMinNodes = 20000;

// Options that would change nothing in this run are said before it starts:
// those of another algorithm (when given a value other than their default,
// which could change nothing either), and the GPU options where the GPU
// cannot use them.
void note_inert_options_before(Layout const& args, std::ostream& err) {
  using A = LayoutAlgorithmArg;
  A const algorithm = args.algorithm.value_or(A::GraphNe);
  bool const multilevel = algorithm == A::Multilevel;
  bool const community = algorithm == A::CommunityFirst;
  bool const snap = !multilevel && !community;
  std::string_view const name = enum_name(kLayoutAlgorithmArg, algorithm);
  struct Foreign {
    char const* option;
    bool given;
    bool used;           // by this run's algorithm
    char const* owners;  // the algorithms that use it
  };
  Foreign const foreign[] = {
      {"--skip-finest", args.skip_finest != 0, multilevel, "multilevel"},
      {"--level-work", args.level_work.has_value(), multilevel, "multilevel"},
      {"--repulsion", args.repulsion != RepulsionArg::Unit, multilevel, "multilevel"},
      {"--epochs", args.epochs.has_value(), snap, "snap-tfdp and graph-ne"},
      {"--negatives", args.negatives.has_value(), snap, "snap-tfdp and graph-ne"},
      {"--exaggeration", args.exaggeration.has_value(), algorithm == A::GraphNe, "graph-ne"},
      {"--init", args.init != InitArg::Pmds, snap, "snap-tfdp and graph-ne"},
      {"--pivots", args.pivots.has_value(), snap, "snap-tfdp and graph-ne"},
      {"--deterministic", args.deterministic, snap, "snap-tfdp and graph-ne"},
      {"--communities", args.communities != "leiden", community, "community-first"},
      {"--hyperbolic", args.hyperbolic, community, "community-first"},
      {"--radial", args.radial.has_value(), community, "community-first"},
  };
  for (auto const& f : foreign)
    if (f.given && !f.used) err << fmt::format("note: {} applies to {}; {} ignores it\n", f.option, f.owners, name);
  if (snap && args.pivots && args.init == InitArg::Random)
    err << "note: --pivots sets the PivotMDS start; --init random ignores it\n";
  // Options that refine another option, given without it.
  struct Dependent {
    char const* option;
    bool given;
    bool main_given;
    char const* main;
  };
  Dependent const dependent[] = {
      {"--leaf-order", args.leaf_order.has_value(), args.strip_leaves, "--strip-leaves"},
      {"--anchor-slot", args.anchor_slot.has_value(), args.anchor_from.has_value(), "--anchor-from"},
      {"--anchor-weight", args.anchor_weight != 0.8, args.anchor_from.has_value(), "--anchor-from"},
      {"--category-strength", args.category_strength != 0.5f, args.category_regions.has_value(),
       "--category-regions"},
  };
  for (auto const& d : dependent)
    if (d.given && !d.main_given) err << fmt::format("note: {} applies with {}; without it nothing changes\n", d.option, d.main);

  if (args.gpu_iterations && !args.gpu)
    err << "note: --gpu-iterations is ignored without --gpu (every level runs on the CPU)\n";
  else if (args.gpu_iterations && !multilevel)
    err << fmt::format("note: --gpu-iterations sets the iterations of multilevel levels on the GPU; {} ignores it{}\n",
                       name, snap ? " (--epochs sets its work)" : "");
  if (args.gpu_min_nodes != kDefaultGpuMinNodes && !args.gpu)
    err << "note: --gpu-min-nodes is ignored without --gpu (the layout runs on the CPU)\n";
  else if (args.gpu_min_nodes != kDefaultGpuMinNodes && community)
    err << fmt::format("note: --gpu-min-nodes is ignored by community-first, which sends communities of at least {} "
                       "nodes to the GPU\n",
                       layout::kCommunityGpuNodes);
}

// --init and --pivots choose the start of SNAP-tFDP and graph NE on
// components of at least layout::kPivotMdsMinNodes nodes: where the largest
// is smaller, every component started from random positions, which is said
// after the run.
void note_inert_start_after(Layout const& args, store::LayoutMeta const& meta, std::ostream& err) {
  store::AlgorithmId const id = algorithm_of(args.algorithm);
  if (id != store::AlgorithmId::SnapTfdp && id != store::AlgorithmId::GraphNe) return;
  if (meta.largest_component >= layout::kPivotMdsMinNodes) return;
  std::string const given = args.init == InitArg::Random && args.pivots ? "--init random and --pivots"
                            : args.init == InitArg::Random             ? "--init random"
                            : args.pivots                              ? "--pivots"
                                                                       : "";
  if (given.empty()) return;
  err << fmt::format("note: {} changed nothing: components of fewer than {} nodes start from random positions, and "
                     "the largest here has {}\n",
                     given, layout::kPivotMdsMinNodes, meta.largest_component);
}

// --gpu that left the run on the CPU is said after it, with the reason.
void note_cpu_run_after(Layout const& args, store::LayoutMeta const& meta, std::ostream& err) {
  if (!args.gpu) return;
  if (meta.backend.find("gpu") != std::string::npos) return;
  if (args.algorithm == LayoutAlgorithmArg::CommunityFirst) {
    err << fmt::format("note: --gpu: the GPU took no part of this layout (community-first sends it only communities "
                       "of at least {} nodes); it ran on the CPU\n",
                       layout::kCommunityGpuNodes);
  } else if (meta.largest_component < args.gpu_min_nodes) {
    err << fmt::format("note: --gpu: the largest component has {} nodes, below --gpu-min-nodes {}; the layout ran on "
                       "the CPU\n",
                       meta.largest_component, args.gpu_min_nodes);
  } else if (args.deterministic && args.algorithm != LayoutAlgorithmArg::Multilevel) {
    err << "note: --gpu: --deterministic runs the epochs on the CPU in a fixed order (the GPU runs them lock-free, "
           "in no fixed order); the layout ran on the CPU\n";
  } else if (args.algorithm == LayoutAlgorithmArg::Multilevel && args.repulsion != RepulsionArg::Unit) {
    err << fmt::format("note: --gpu: --repulsion {} runs on the CPU only; the layout ran on the CPU\n",
                       enum_name(kRepulsionArg, args.repulsion));
  } else {
    err << "note: --gpu: the GPU took no part of this layout; it ran on the CPU\n";
  }
}

}  // namespace

store::AlgorithmId layout_algorithm_id(LayoutAlgorithmArg arg) {
  switch (arg) {
    case LayoutAlgorithmArg::Multilevel: return store::AlgorithmId::Multilevel;
    case LayoutAlgorithmArg::SnapTfdp: return store::AlgorithmId::SnapTfdp;
    case LayoutAlgorithmArg::GraphNe: return store::AlgorithmId::GraphNe;
    case LayoutAlgorithmArg::CommunityFirst: return store::AlgorithmId::CommunityFirst;
  }
  return store::AlgorithmId::GraphNe;
}

std::string layouts_line(bool active, std::string_view slot, store::AlgorithmId id, double wall_seconds,
                         std::string_view status, std::string_view backend) {
  return fmt::format("{} {:<11} {:<26} {:>8.1f}s  {}  [{}]", active ? "*" : " ", slot, algorithm_display_name(id),
                     wall_seconds, status, backend);
}

store::LayoutParams layout_request(Layout const& args) {
  store::LayoutParams p = store::layout_params_for_algorithm(algorithm_of(args.algorithm));
  p.seed = args.seed;
  p.weight_field = args.weight;
  if (auto* ml = p.algorithm.as_multilevel()) {
    ml->schedule.skip_finest = args.skip_finest;
    if (args.level_work) ml->schedule.level_work = *args.level_work;
    ml->force.repulsion = static_cast<store::Repulsion>(args.repulsion);
  }
  if (auto* s = p.algorithm.as_snap()) {
    if (args.epochs) s->epochs = *args.epochs;
    if (args.negatives) s->negatives = *args.negatives;
    if (args.exaggeration) s->exaggeration = *args.exaggeration;
    s->init = args.init == InitArg::Random ? store::SnapInit{store::SnapInit::Kind::Random, std::nullopt}
                                           : store::SnapInit{store::SnapInit::Kind::Pmds, args.pivots};
    s->deterministic = args.deterministic;
    s->gpu_min_nodes = args.gpu_min_nodes;
  }
  if (auto* c = p.algorithm.as_community()) {
    c->partition = args.communities;
    c->hyperbolic = args.hyperbolic;
    if (args.radial)
      c->radial = *args.radial == RadialArg::Depth ? store::RadialRole::Depth : store::RadialRole::OutShare;
  }
  p.fringe.strip_leaves = args.strip_leaves;
  p.fringe.strip_connectors = args.strip_connectors;
  p.fringe.leaf_order = args.leaf_order;
  p.fringe.connector_max_degree = 64;
  p.fringe.leaf_spacing = 0.25f;
  p.slot_name = args.slot;
  if (args.category_regions) p.category_anchor = store::CategoryAnchor{*args.category_regions, args.category_strength};
  if (args.width || args.height) {
    store::PackCanvas canvas;
    p.canvas = store::PackCanvas{args.width.value_or(canvas.width), args.height.value_or(canvas.height)};
  }
  return p;
}

namespace {

// A slot named by --slot that holds another algorithm's layout is that
// layout's: replacing it takes --force, as another analysis's result does.
std::optional<CommandError> slot_of_another_algorithm(store::Dataset const& dataset, std::string_view slot,
                                                      store::AlgorithmId id) {
  // A damaged slot of the name is replaced as an empty one would be: what
  // it held cannot be told.
  for (auto const& meta : store::list_layout_slots(dataset).readable) {
    std::string_view const name = meta.slot.empty() ? store::default_slot_name(meta.algorithm_id) : meta.slot;
    if (name != slot || meta.algorithm_id == id) continue;
    return error_from_format(
        "layout slot `{}` holds a {} layout; name another --slot, or pass --force to replace it with this {} layout",
        slot, store::algorithm_display_name(meta.algorithm_id), store::algorithm_display_name(id));
  }
  return std::nullopt;
}

}  // namespace

CommandOutcome layout_command(Layout const& args, CommandContext const& context) {
  auto lock = lock_bundle(args.dataset, "orbel-graph layout");
  if (!lock) return std::unexpected(std::move(lock).error());
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;

  // The groups the layout reads must be stored before it starts.
  std::vector<std::string_view> group_sources;
  if (args.algorithm == LayoutAlgorithmArg::CommunityFirst) group_sources.push_back(args.communities);
  if (args.category_regions) group_sources.push_back(*args.category_regions);
  for (std::string_view source : group_sources)
    if (auto result = group_source_result(dataset, source))
      if (auto missing = missing_result(dataset, *result)) return std::unexpected(std::move(*missing));

  store::LayoutParams request = layout_request(args);
  if (args.slot && !args.force)
    if (auto refused = slot_of_another_algorithm(dataset, *args.slot, request.algorithm.id()))
      return std::unexpected(std::move(*refused));
  if (args.anchor_from) {
    fs::path const& from = *args.anchor_from;
    bool const self = from == fs::path(".") || canonical_or_self(from) == canonical_or_self(args.dataset);
    std::string slot;
    if (args.anchor_slot) {
      slot = *args.anchor_slot;
    } else {
      std::optional<std::string> active;
      if (self) {
        auto read = active_layout(dataset, args.dataset);
        if (!read) return std::unexpected(std::move(read).error());
        active = std::move(*read);
      } else {
        auto other = open_bundle(from, BundleReads::Manifest);
        if (!other) return std::unexpected(std::move(other).error());
        auto read = active_layout(**other, from);
        if (!read) return std::unexpected(std::move(read).error());
        active = std::move(*read);
      }
      if (!active) return std::unexpected(error_from_static_msg("no layout to anchor to"));
      slot = *active;
    }
    request.anchor = store::AnchorParams{self ? std::nullopt : std::optional<std::string>(from.string()), slot,
                                         args.anchor_weight};
  }

  // The packing keeps free the corner that the legend of the bundle's
  // default picture covers, in PNG and SVG alike.
  auto corner = headless::default_legend_corner(args.dataset, *opened);
  if (!corner) return std::unexpected(std::move(corner).error());
  note_inert_options_before(args, context.err);
  CommandJob job = stage_start("layout");
  core::progress_set_state(job.progress, core::kProgressRunning);
  auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
  layout::LayoutHooks hooks;
  hooks.progress = &job.progress;
  hooks.cancel = job.cancel.get();
  if (!corner->empty()) {
    hooks.legend_width_px = std::max(hooks.legend_width_px, corner->right);
    hooks.legend_height_px = std::max(hooks.legend_height_px, corner->bottom);
  }
  // Declared in this order so that the engines' GL objects go before the
  // thread context that owns them, and that before the GPU context.
  std::optional<gpu::GpuContext> gpu_context;
  std::optional<gpu::GpuThreadContext> gpu_thread;
  std::unique_ptr<gpu::GpuLayoutEngines> engines;
  if (args.gpu) {
    auto fail = [&](core::CoreError e) -> CommandOutcome {
      finish_command_job(job, core::Status(std::unexpected(e)));
      stop_progress_printer(printer);
      return std::unexpected(typed(std::move(e)));
    };
    auto opened_gpu = gpu::create_headless_gpu_context();
    if (!opened_gpu) return fail(std::move(opened_gpu).error());
    gpu_context.emplace(std::move(*opened_gpu));
    // The layout engine calls the GPU backend from this thread only.
    auto made = gpu::GpuThreadContext::make(*gpu_context);
    if (!made) return fail(std::move(made).error());
    gpu_thread.emplace(std::move(*made));
    auto built = gpu::new_gpu_layout_engines(*gpu_thread, args.gpu_min_nodes);
    if (!built) return fail(std::move(built).error());
    engines = std::move(*built);
    // Without --gpu-iterations a level the GPU solves keeps the budget the
    // CPU would give it: a fixed smaller one costs the layout its quality
    // once --gpu-min-nodes sends the smaller, later-refined levels there.
    engines->set_level_iterations(args.gpu_iterations);
    hooks.gpu = engines.get();
  }
  auto result = layout::run_layout(dataset, request, hooks);
  finish_command_job(job, result ? core::Status{} : core::Status(std::unexpected(result.error())));
  stop_progress_printer(printer);
  if (!result) return std::unexpected(typed(std::move(result).error()));

  note_cpu_run_after(args, result->meta, context.err);
  note_inert_start_after(args, result->meta, context.err);
  if (auto saved = store::save_layout_slot(dataset, *result); !saved) return std::unexpected(typed(saved.error()));
  auto text = store::layout_meta_to_text(result->meta);
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  context.out << *text << "\n";
  context.out.flush();
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

CommandOutcome layouts_command(Layouts const& args, CommandContext const& context) {
  std::optional<store::WriterLock> lock;
  if (args.activate) {
    auto taken = store::acquire_writer_lock(args.dataset, "orbel-graph layouts --activate");
    if (!taken) return std::unexpected(lock_error_to_command_error(taken.error()));
    lock.emplace(std::move(*taken));
  }
  auto opened = open_bundle(args.dataset, BundleReads::Manifest);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  if (args.activate) {
    if (auto s = store::set_active_slot(dataset, *args.activate); !s) return std::unexpected(typed(s.error()));
  }
  // A damaged pointer is said, not taken for the first slot's name.
  auto const pointer = active_layout(dataset, args.dataset);
  std::optional<std::string> const active = pointer ? *pointer : std::nullopt;
  std::string text;
  auto const listing = store::list_layout_slots(dataset);
  for (auto const& meta : listing.readable) {
    std::string const slot = meta.slot.empty() ? std::string(store::default_slot_name(meta.algorithm_id)) : meta.slot;
    text += layouts_line(active && *active == slot, slot, meta.algorithm_id, meta.wall_seconds, meta.status,
                         meta.backend);
    text += "\n";
  }
  for (auto const& damaged : listing.damaged)
    text += fmt::format("{} {:<11} unreadable  {}\n", active && *active == damaged.name ? "*" : " ", damaged.name,
                        damaged.problem);
  if (!active && pointer) text += "no layouts computed\n";
  if (!pointer) text += pointer.error().text() + "\n";
  context.out << text;
  context.out.flush();
  return {};
}

CommandOutcome export_positions_command(ExportPositions const& args, CommandContext const& context) {
  auto opened = open_bundle(args.dataset, BundleReads::Ids);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  auto chosen = layout_to_read(dataset, args.layout, args.dataset);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  std::optional<std::string> const slot = std::move(*chosen);
  if (!slot) return std::unexpected(error_from_static_msg(kNoLayoutMessage));
  auto loaded = store::load_layout_slot(dataset, *slot);
  if (!loaded) return std::unexpected(typed(std::move(loaded).error()));
  store::LayoutSlotData const& data = *loaded;
  std::uint64_t const n = dataset.node_count();
  if (data.positions.size() != n || data.status.size() != n)
    return std::unexpected(error_from_format("layout `{}` holds {} positions for {} nodes", *slot,
                                             data.positions.size(), n));

  // Both files go through the durable write, so a failed export leaves no
  // truncated file behind, and they are renamed into place together.
  auto wrote_sidecar = store::write_position_csv_and_sidecar(args.out, dataset, data);
  if (!wrote_sidecar) return std::unexpected(typed(std::move(wrote_sidecar).error()));
  std::string const out_path = args.out.string();
  std::string const sidecar = store::position_sidecar_path(args.out).string();
  if (!*wrote_sidecar) {
    // /dev/stdout, a pipe or a device has no folder of its own: a file beside
    // it would land in /dev or /proc, so the description is not written.
    context.err << fmt::format(
        "wrote {}; {} is not a regular file, so its description ({}) was not written\n", out_path, out_path,
        store::position_sidecar_path(args.out).filename().string());
    return {};
  }
  context.err << fmt::format("wrote {} and {}\n", out_path, sidecar);
  return {};
}

CommandOutcome import_positions_command(ImportPositions const& args, CommandContext const& context) {
  auto lock = lock_bundle(args.dataset, "orbel-graph import-positions");
  if (!lock) return std::unexpected(std::move(lock).error());
  auto opened = open_bundle(args.dataset, BundleReads::Ids);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;
  std::string const csv_name = args.csv.string();

  std::string text;
  {
    // A folder opens as a stream that reads nothing: said as the folder it is,
    // not as a table without columns.
    if (store::path_state(args.csv) == store::PathState::Folder)
      return std::unexpected(typed(store::path_shape_error(args.csv, EISDIR, store::PathUse::Read)));
    std::ifstream in(args.csv, std::ios::binary);
    if (!in) return std::unexpected(with_context(core::SystemError::last(), csv_name));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::unexpected(with_context(core::SystemError::last(), csv_name));
    text = std::move(buf).str();
  }
  if (auto split = store::position_pair_disagreement(args.csv)) return std::unexpected(typed(std::move(*split)));
  // A byte-order mark before the header, as spreadsheet programs write.
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  auto records = core::parse_csv_records(body);
  if (!records) return std::unexpected(error_from_format("CSV error in {}: {}", csv_name, records.error()));
  if (records->empty()) return std::unexpected(error_from_format("{} has no `id` column", csv_name));
  auto const& header = (*records)[0].fields;
  auto column_index = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return k;
    return std::nullopt;
  };
  std::size_t cols[3];
  char const* const names[3] = {"id", "x", "y"};
  for (int k = 0; k < 3; ++k) {
    auto c = column_index(names[k]);
    // One header field holding another separator: a TSV or a semicolon file.
    if (!c && header.size() == 1)
      for (char const sep : {'\t', ';', '|'})
        if (header[0].find(sep) != std::string::npos)
          return std::unexpected(error_from_format(
              "{}: the header is one column split by {}; positions are read as comma-separated CSV with `id`, `x` "
              "and `y` columns (as export-positions writes): replace the separator with commas",
              csv_name, sep == '\t' ? "tabs" : sep == ';' ? "semicolons" : "pipes"));
    if (!c) return std::unexpected(error_from_format("{} has no `{}` column", csv_name, names[k]));
    cols[k] = *c;
  }

  std::uint64_t const n = dataset.node_count();
  float const nan = std::nanf("");
  std::vector<std::array<float, 2>> positions(n, {nan, nan});
  std::uint64_t skipped = 0;
  // The line that gave each node its position (0: none yet): a second row for
  // one node would silently replace the first.
  std::vector<std::uint64_t> placed_on(n, 0);
  for (std::size_t r = 1; r < records->size(); ++r) {
    auto const& rec = (*records)[r];
    if (rec.fields.size() != header.size())
      return std::unexpected(error_from_format("CSV error in {}: line {}: found {} fields, the header has {}",
                                               csv_name, rec.line, rec.fields.size(), header.size()));
    auto node = store::find_node_by_id(dataset, rec.fields[cols[0]]);
    if (!node) {
      ++skipped;
      continue;
    }
    if (placed_on[*node] != 0)
      return std::unexpected(error_from_format("{}: line {}: the ID `{}` appears again (first on line {})", csv_name,
                                               rec.line, rec.fields[cols[0]], placed_on[*node]));
    placed_on[*node] = rec.line;
    float xy[2];
    for (int k = 0; k < 2; ++k) {
      auto const cell = trim_unicode_white_space(rec.fields[cols[k + 1]]);
      if (cell.empty())
        return std::unexpected(
            error_from_format("{}: line {}: the `{}` coordinate is empty", csv_name, rec.line, names[k + 1]));
      // Read at double precision so that a value past the float range is
      // told as such rather than as the infinity it would narrow to.
      auto v = parse_f64_value(cell);
      if (!v) return std::unexpected(error_from_format("{}: line {}: {}", csv_name, rec.line, v.error()));
      // Coordinates that cannot be drawn or packed are refused here rather
      // than stored as a slot nothing can use. NaN is what export-positions
      // writes for a node the layout leaves unplaced on that axis, and is
      // kept as such: the slot's own rule (not every node unplaced) holds it
      // as it holds a computed layout.
      if (auto fault = std::isnan(*v) ? core::CoordinateFault::None : core::coordinate_fault(*v, core::kPositionLimit);
          fault != core::CoordinateFault::None)
        return std::unexpected(error_from_format(
            "{}: line {}: `{}` {}", csv_name, rec.line, rec.fields[cols[k + 1]],
            core::coordinate_fault_words(fault, "position", core::kPositionLimit)));
      xy[k] = static_cast<float>(*v);
    }
    positions[*node] = {xy[0], xy[1]};
  }
  // A node without a row, not one whose row holds NaN.
  std::uint64_t const missing = static_cast<std::uint64_t>(std::count(placed_on.begin(), placed_on.end(), 0));
  if (missing > 0) return std::unexpected(error_from_format("{} no position in {}", core::count_text(missing, "node has", "nodes have"), csv_name));

  std::string const source = args.csv.filename().string();
  auto result = store::import_layout_positions(dataset, std::move(positions), args.slot, source);
  if (!result) return std::unexpected(typed(std::move(result).error()));
  // The positions keep what they were computed from, so that what the export
  // held back is not shown again once the file comes back.
  if (auto* params = result->meta.params.as_object())
    params->set("made_from", store::imported_positions_made_from(dataset, args.csv));
  result->meta.lineage = store::imported_positions_lineage(dataset, args.csv);
  // Saved with the pointer that makes it the active layout, in one commit.
  if (auto s = store::save_layout_slot(dataset, *result); !s) return std::unexpected(typed(s.error()));
  std::string note = skipped ? fmt::format(" ({} rows for unknown ids skipped)", skipped) : std::string();
  context.err << fmt::format("stored {} positions as layout `{}`{}\n", n, args.slot, note);
  return {};
}

}  // namespace orbel::cli
