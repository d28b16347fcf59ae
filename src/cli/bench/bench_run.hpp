#pragma once
// The qualification benchmark: `orbel-graph bench` generates a CSV table set,
// imports it, reopens the bundle, runs the standard analyses, lays out every
// node, saves the layout, measures its neighbourhood preservation, builds the
// scene, maps a PageRank colour style and flies the camera path, timing each
// step, then writes the JSON report. Every line goes to standard error.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "cli/bench/bench_report.hpp"
#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"
#include "gen/params.hpp"

namespace orbel::cli::bench {

// The preset sizes: node-scale 10,000,000 nodes / 30,000,000 edges /
// communities of 1000 / explicit edge IDs; edge-scale 1,000,000 /
// 100,000,000 / 5000 / none; no profile: `--nodes` and `--edges`, 1000, none.
// Always the mixed topology, seed 1, mixing 0.05, properties and a directed
// graph; the canvas is 2560 × 1440.
BenchRun bench_run_from_args(Bench const& args);

// Without `force`, anything at bench.orbel in the work folder, a source-csv
// that is no folder, or one holding a file of a generated table's name
// (graph.json, nodes.csv, edges.csv) is refused: "{} already exists. Choose another --work
// folder, or allow replacing it (--force)". With `force`, such a file is
// replaced only when an earlier run wrote it as it is now (its record names
// it with this checksum); a user's file of that name is refused even then.
std::expected<void, CommandError> check_work_folder(BenchRun const& run);

// The record a run keeps in source-csv beside the tables it generated: each
// table's name and checksum, so that a later run tells its own tables from a
// user's files of the same names. Written durably; removed with the tables.
inline constexpr std::string_view kBenchTablesRecord = ".orbel-bench-tables.json";
core::Status write_bench_tables_record(std::filesystem::path const& source, std::vector<std::filesystem::path> const& tables);

// Bytes of disk the run may need: (190 N + 160 E) × 2.2 (× 0.3 without
// properties) + 40 E + 2 GiB, saturating instead of wrapping.
std::uint64_t bench_disk_need(gen::GeneratorParams const& params);

// "[bench] disk preflight: need ≈{:.1f} GB, free {:.1f} GB" (decimal GB).
std::string disk_preflight_line(std::uint64_t need, std::uint64_t free);

// Stage labels the targets and the tests refer to.
inline constexpr std::string_view kGenerateStage = "generate CSV source (not part of import target)";
inline constexpr std::string_view kImportStage = "import CSV -> validated canonical bundle";
inline constexpr std::string_view kReopenStage = "reopen (manifest + mapped arrays, warm)";
inline constexpr std::string_view kCheckpointStage = "save layout checkpoint";
inline constexpr std::string_view kQualityStage = "layout quality (NP on 10k sampled nodes; not part of a target)";
inline constexpr std::string_view kSceneStage = "spatial index + edge buckets";
inline constexpr std::string_view kStyleStage = "style mapping (pagerank, log)";
inline constexpr std::string_view kCameraStage = "camera path (64 views)";

// The whole run. The first failure ends it with that operation's error (no
// stage label, no report); what was produced so far stays in the work folder.
CommandOutcome run_bench(BenchRun const& run, std::ostream& err, BenchProbes const& probes = {});

// The command body: the run of the parsed options, nothing printed besides it.
CommandOutcome bench_command(Bench const& args, CommandContext const& context);

}  // namespace orbel::cli::bench
