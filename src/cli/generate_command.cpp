#include "cli/generate_command.hpp"

#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/created_paths.hpp"
#include "cli/progress_printer.hpp"
#include "gen/bundle.hpp"
#include "gen/files.hpp"
#include "import/address_space_admission.hpp"
#include "import/pipeline.hpp"
#include "store/destination_gate.hpp"
#include "store/staging.hpp"
#include "store/writer_lock.hpp"

namespace orbel::cli {

gen::GeneratorParams generate_params(Generate const& args) {
  gen::GeneratorParams p;
  // The command line's topology names are the generator's own.
  p.topology = gen::topology_from_name(enum_name(kTopologyArg, args.topology)).value_or(gen::Topology::Mixed);
  p.nodes = args.nodes;
  p.edges = args.edges;
  p.seed = args.seed;
  p.community_size = args.community_size;
  p.mixing = gen::kCommandLineMixing;
  p.properties = !args.no_properties;
  p.explicit_edge_ids = args.explicit_edge_ids;
  p.directed = true;
  if (args.profile)
    p = gen::apply_profile(p, *args.profile == ProfileArg::NodeScale ? gen::Profile::NodeScale : gen::Profile::EdgeScale);
  return p;
}

namespace {

// The files write_generated_graph writes into its folder, in its order.
std::vector<std::string_view> generated_file_names(GenerateFormatArg format) {
  switch (format) {
    case GenerateFormatArg::Csv: return {"nodes.csv", "edges.csv", "graph.json"};
    case GenerateFormatArg::Jsonl: return {"nodes.jsonl", "edges.jsonl", "graph.json"};
    case GenerateFormatArg::NodeLink: return {"graph.nodelink.json"};
    case GenerateFormatArg::Bundle: break;
  }
  return {};
}

// Runs `write` with the progress line the other long commands print on
// standard error (a mistyped --edges shows at once how long it will take).
template <class Write>
auto with_progress(CommandContext const& context, Write const& write) {
  CommandJob job = stage_start("generate");
  core::progress_set_state(job.progress, core::kProgressRunning);
  auto printer = spawn_progress_printer(job.progress, stream_line_sink(context.err));
  auto result = write(job.progress);
  finish_command_job(job, result ? core::Status{} : core::Status(std::unexpected(result.error())));
  stop_progress_printer(printer);
  return result;
}

}  // namespace

CommandOutcome generate_command(Generate const& args, CommandContext const& context) {
  if (args.community_size == 0) return std::unexpected(error_from_static_msg("--community-size must be at least 1"));
  // The files are fixed tables (their columns and the table set's manifest);
  // only a bundle can be written without properties.
  if (args.no_properties && args.format != GenerateFormatArg::Bundle)
    return std::unexpected(error_from_format(
        "--no-properties applies to --format bundle only: the {} files always carry every property column (leave "
        "them out when importing)",
        enum_name(kGenerateFormatArg, args.format)));
  const gen::GeneratorParams params = generate_params(args);
  auto wrote = [&](std::filesystem::path const& path) {
    context.err << fmt::format("wrote {}\n", core::path_text(path));
    context.err.flush();
  };
  // A profile's sizes are large; say what it takes over before writing.
  if (args.profile) {
    context.err << fmt::format(
        "note: --profile {} generates {} nodes and {} edges in communities of {}; it replaces --nodes, --edges, "
        "--community-size, --topology and --explicit-edge-ids\n",
        enum_name(kProfileArg, *args.profile), params.nodes, params.edges, params.community_size);
    context.err.flush();
  }

  if (args.format == GenerateFormatArg::Bundle) {
    // Refused before anything is generated: an occupied destination without
    // --force, or with it anything but an empty folder or an Orbel dataset.
    if (auto free = import::check_import_destination(args.out, args.force); !free)
      return std::unexpected(error_from_typed(std::move(free).error()));
    // Under an address-space limit, refused in words before the first step
    // rather than when a mapping of the bundle fails.
    if (auto admitted = import::admit_generate_address_space(args.out, params.nodes, params.edges); !admitted)
      return std::unexpected(error_from_typed(std::move(admitted).error()));
    // A replacing run holds the bundle's writer lock through the commit.
    std::optional<store::WriterLock> lock;
    if (args.force && store::is_orbel_bundle(args.out)) {
      auto taken = store::acquire_writer_lock(args.out, "orbel-graph generate");
      if (!taken) return std::unexpected(lock_error_to_command_error(taken.error()));
      lock.emplace(std::move(*taken));
    }
    // The staging folder goes by itself on failure; the folders made above
    // the destination go with this.
    CreatedPaths created;
    created.folder(args.out);
    auto path = with_progress(context, [&](core::ProgressCell const& cell) {
      return gen::write_generated_bundle(params, args.out, args.force, &cell);
    });
    // Failed, this run committed nothing: a bundle at --out is another
    // writer's, and stays.
    if (std::error_code ec; !path && std::filesystem::exists(std::filesystem::symlink_status(args.out, ec)))
      created.keep();
    if (!path && !args.force && store::is_exists_refusal(path.error()))
      return std::unexpected(error_from_format(
          "{} appeared while this run generated (another program wrote it) and was kept; choose another "
          "destination, or allow replacing it (--force)",
          core::path_text(args.out)));
    if (!path) return std::unexpected(error_from_typed(std::move(path).error()));
    created.keep();
    wrote(*path);
  } else {
    const gen::GeneratedFormat format = args.format == GenerateFormatArg::Csv     ? gen::GeneratedFormat::Csv
                                        : args.format == GenerateFormatArg::Jsonl ? gen::GeneratedFormat::Jsonl
                                                                                  : gen::GeneratedFormat::NodeLink;
    // The files go into a folder: a device or stream at its name cannot take
    // them (a file or a link there is the destination gate's to judge).
    if (struct stat st{}; ::lstat(args.out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
      return std::unexpected(error_from_format(
          "{} is a file, not a folder; generate writes its tables and node-link files into the folder --out names. "
          "Choose another destination",
          core::path_text(args.out)));
    // Files are replaced only on request, as a bundle is.
    if (!args.force) {
      for (std::string_view name : generated_file_names(args.format)) {
        std::filesystem::path const path = args.out / name;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
          return std::unexpected(error_from_format(
              "{} already exists. Choose another destination, or allow replacing it (--force)", core::path_text(path)));
      }
    }
    // A link at --out (let through with --force) is replaced by the folder.
    if (auto refused = store::remove_link_at(args.out)) return std::unexpected(error_from_string(std::move(*refused)));
    // A failed run leaves neither the folder it made nor files it added.
    CreatedPaths created;
    created.folder(args.out);
    for (std::string_view name : generated_file_names(args.format)) created.file(args.out / name);
    auto paths = with_progress(context, [&](core::ProgressCell const& cell) {
      return gen::write_generated_graph(args.out, params, format,
                                        core::MemoryBudget(core::default_memory_limit_bytes()), &cell);
    });
    if (!paths) return std::unexpected(error_from_typed(std::move(paths).error()));
    created.keep();
    for (auto const& path : *paths) wrote(path);
  }
  print_elapsed_and_rss(context.start, context.err);
  return {};
}

}  // namespace orbel::cli
