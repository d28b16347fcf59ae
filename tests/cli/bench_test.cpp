// The qualification benchmark: its presets, disk need, targets and folder
// sizes as pure pieces; the report as a golden text from fixed records; the
// machine probe; and whole runs on small graphs on the headless GPU (llvmpipe
// in CI), with the free-space and GPU probes replaced where a refusal is the
// point. Times are recorded, never judged.

#include "cli/bench/bench_report.hpp"
#include "cli/bench/bench_run.hpp"

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "cli/parse.hpp"
#include "core/json/json.hpp"
#include "gpu/gpu_report.hpp"
#include "gpu/gpu_support.hpp"
#include "run_fixture.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "store/writer_lock.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using bench::BenchRun;
using bench::StageRecord;
// Not-a-number for the fixed records. JSON has no number for it, so the golden report also shows
// how such a measurement is written.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads the whole file as raw bytes, with no line-ending changes, so texts can be compared byte
// for byte. A file that cannot be opened gives an empty string rather than an error, and the
// comparison that follows then reports the difference.
std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the file or replaces its content; the parent folder must exist already. The stream
// closes when the function returns, so a size or content check right after the call sees the full
// text.
void write_file(fs::path const& p, std::string const& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Gives the member names in the order the object iterates them. The expected lists in these tests
// are alphabetical, so a comparison checks that order as well as the set of names. A value that is
// not an object gives an empty list.
std::vector<std::string> keys_of(json::Value const& v) {
  std::vector<std::string> keys;
  if (auto const* o = v.as_object())
    for (auto const& [key, member] : *o) keys.push_back(key);
  return keys;
}

// ---- pure pieces ---------------------------------------------------------------

Bench parsed_bench(std::vector<std::string> words) {
  // The caller passes the words after the subcommand; the program name and "bench" go in front so
  // that the real command-line parser handles them. If parsing fails, the expectation records the
  // message and a default Bench comes back, so the calling test goes on to its own checks instead
  // of dereferencing an empty result.
  words.insert(words.begin(), {"orbel-graph", "bench"});
  ParseOutcome parsed = parse_command_line(words);
  EXPECT_TRUE(parsed.cli) << parsed.err;
  if (!parsed.cli) return {};
  return std::get<Bench>(*parsed.cli);
}

// Each row gives the typed words and the sizes they must lead to. A named profile fixes nodes,
// edges, community size and explicit edge ids: in the last row "--nodes 5" is typed, yet
// edge-scale still yields 1000000 nodes. Without a profile, typed sizes replace the defaults and
// the community size stays at 1000.
TEST(BenchPresets, ProfilesFixTheSizesOptionsTheRest) {
  struct Case {
    char const* name;
    std::vector<std::string> words;
    std::uint64_t nodes, edges, community;
    bool explicit_ids;
  } const cases[] = {
      {"defaults", {}, 1000000, 3000000, 1000, false},
      {"options as typed", {"--nodes", "2000", "--edges", "6000"}, 2000, 6000, 1000, false},
      {"node-scale", {"--profile", "node-scale"}, 10000000, 30000000, 1000, true},
      {"edge-scale wins over --nodes", {"--profile", "edge-scale", "--nodes", "5"}, 1000000, 100000000, 5000, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    BenchRun const run = bench::bench_run_from_args(parsed_bench(c.words));
    // All parameters are compared at once through the equality of the struct, so the ones no row
    // varies (seed 1, mixing 0.05, mixed topology, directed, with properties) are held fixed too.
    gen::GeneratorParams expected;
    expected.topology = gen::Topology::Mixed;
    expected.nodes = c.nodes;
    expected.edges = c.edges;
    expected.seed = 1;
    expected.community_size = c.community;
    expected.mixing = 0.05;
    expected.properties = true;
    expected.explicit_edge_ids = c.explicit_ids;
    expected.directed = true;
    EXPECT_EQ(run.params, expected);
    // None of the rows names a canvas, folder, layout or algorithm, so these defaults have to hold
    // under each profile.
    EXPECT_EQ(run.canvas_width, 2560u);
    EXPECT_EQ(run.canvas_height, 1440u);
    EXPECT_EQ(run.work, fs::path("data/bench"));
    EXPECT_EQ(run.out, fs::path("data/bench-result.json"));
    EXPECT_FALSE(run.keep);
    EXPECT_TRUE(run.gpu_layout);
    EXPECT_EQ(run.algorithm, store::AlgorithmId::Multilevel);
  }
  // The second half turns each remaining option away from its default, in one command line, to
  // show that they reach the run independently of the sizes.
  BenchRun const run = bench::bench_run_from_args(parsed_bench(
      {"--work", "w", "--out", "r.json", "--keep", "--cpu-layout", "--algorithm", "community-first"}));
  EXPECT_EQ(run.work, fs::path("w"));
  EXPECT_EQ(run.out, fs::path("r.json"));
  EXPECT_TRUE(run.keep);
  EXPECT_FALSE(run.gpu_layout);
  EXPECT_EQ(run.algorithm, store::AlgorithmId::CommunityFirst);
}

TEST(BenchDiskNeed, PresetFiguresAndSaturation) {
  struct Case {
    char const* name;
    std::vector<std::string> words;
    char const* line;
  } const cases[] = {
      {"defaults", {}, "[bench] disk preflight: need ≈3.7 GB, free 0.0 GB"},
      {"node-scale", {"--profile", "node-scale"}, "[bench] disk preflight: need ≈18.1 GB, free 0.0 GB"},
      {"edge-scale", {"--profile", "edge-scale"}, "[bench] disk preflight: need ≈41.8 GB, free 0.0 GB"},
  };
  for (auto const& c : cases) {
    BenchRun const run = bench::bench_run_from_args(parsed_bench(c.words));
    // Free space is passed as zero because the need is what matters here. The line rounds to one
    // decimal of a gigabyte of 10^9 bytes, so each text pins the estimate to within about 0.05 GB.
    EXPECT_EQ(bench::disk_preflight_line(bench::bench_disk_need(run.params), 0), c.line) << c.name;
  }
  gen::GeneratorParams p;
  p.nodes = 0;
  p.edges = 0;
  // With no nodes and no edges the estimate falls back to its fixed part, 2^31 bytes or
  // 2147483648. The checks below subtract that part to look at what the graph itself adds.
  EXPECT_EQ(bench::bench_disk_need(p), std::uint64_t{1} << 31);
  // Turning properties off leaves the plain cost per node, so the product in the next check has no
  // share from property columns.
  p.properties = false;
  p.nodes = 1000;
  // 1000 × 190 × 0.3 × 2.2, give or take the rounding of 0.3 and 2.2.
  EXPECT_NEAR(static_cast<double>(bench::bench_disk_need(p) - (std::uint64_t{1} << 31)), 125400.0, 1.0);
  // 40 E would wrap to a small figure; the need saturates instead.
  p.edges = std::numeric_limits<std::uint64_t>::max() / 8;
  // A need at the top of the 64-bit range is larger than any free space that could be reported
  // short of that same value, so an impossible size is turned down by the disk check instead of
  // slipping past it.
  EXPECT_EQ(bench::bench_disk_need(p), std::numeric_limits<std::uint64_t>::max());
  // Rounding is to the nearest tenth: 1949999999 bytes is 1.949999999 GB and prints as 1.9, and
  // the single byte above 50 GB disappears.
  EXPECT_EQ(bench::disk_preflight_line(1949999999, 50000000001), "[bench] disk preflight: need ≈1.9 GB, free 50.0 GB");
}

// Builds a stage object through the same conversion the report uses, so the sums below read the
// real member names. Both memory figures are zero and the quality value is absent, since the sums
// look at the label and the seconds alone.
json::Value stage(std::string label, json::Value seconds) {
  return bench::stage_record_to_value(StageRecord{std::move(label), std::move(seconds), 0, 0, {}});
}

// Stages are found by the start of their label, so the list mixes labels that share a beginning
// with ones that must stay out of a target. The large values, such as 100 for generating and 50
// for dist, would be obvious in a sum that wrongly took them in.
TEST(BenchTargets, SumsOverStagePrefixes) {
  json::Value::Array const stages = {
      stage("generate CSV source (not part of import target)", json::Value(100.0)),
      stage("import CSV -> validated canonical bundle", json::Value(2.0)),
      stage("reopen (manifest + mapped arrays, warm)", json::Value(0.5)),
      stage("analysis degree", json::Value(std::uint64_t{1})),
      stage("analysis dist", json::Value(50.0)),
      stage("analysis wcc", json::Value(0.25)),
      stage("analysis scc", json::Value()),  // null adds nothing
      stage("all-node layout (Multilevel force-directed)", json::Value(8.0)),
      stage("save layout checkpoint", json::Value(30.0)),
      bench::stage_record_to_value(StageRecord{std::string(bench::kQualityStage), json::Value(40.0), std::nullopt, 0,
                                               json::Value(json::Object())}),
      stage("spatial index + edge buckets", json::Value(0.125)),
      stage("style mapping (pagerank, log)", json::Value(60.0)),
      stage("camera path (64 views)", json::Value(70.0)),
      // Not stage objects of the run: skipped.
      json::Value("analysis degree"),
      json::Value(json::Object()),
  };
  // A prefix may match several stages: "analysis d" takes degree and dist, 1 + 50 = 51. An empty
  // prefix matches every stage object, which gives 361.875, and a prefix that matches nothing
  // gives zero rather than null.
  struct Case {
    char const* prefix;
    double sum;
  } const sums[] = {
      {"analysis degree", 1.0}, {"analysis d", 51.0},       {"analysis scc", 0.0}, {"reopen", 0.5},
      {"import", 2.0},          {"spatial index", 0.125},   {"nothing", 0.0},      {"", 361.875},
  };
  // Exact comparison of doubles works here because the seconds are whole numbers or halves,
  // quarters and eighths, which binary floating point holds without rounding.
  for (auto const& c : sums) EXPECT_EQ(bench::stage_seconds_sum(stages, c.prefix), c.sum) << c.prefix;
  // Traced from the list above: the basic scans are degree 1 + wcc 0.25 + scc 0 = 1.25, without
  // dist. The overview is import 2 + layout 8 + spatial index 0.125 = 10.125, without generating
  // the source, saving the checkpoint or measuring quality.
  EXPECT_EQ(*json::write_compact(bench::targets_3_3(stages)),
            R"({"all_node_placement_s":{"measured":8.0,"target":900},)"
            R"("basic_scans_s":{"measured_degree_wcc_scc":1.25,"target":120},)"
            R"("cached_reopen_warm_s":{"measured_open_only":0.5,"target":5},)"
            R"("import_validated_overview_s":{"measured_import_plus_layout_s":10.125,"target":600}})");
  // A sum that is not finite is null.
  json::Value::Array const huge = {stage("reopen", json::Value(std::numeric_limits<double>::max())),
                                   stage("reopen again", json::Value(std::numeric_limits<double>::max()))};
  // Both labels start with "reopen", so the two largest doubles are added and the sum overflows to
  // infinity, which has no JSON number.
  EXPECT_TRUE(bench::targets_3_3(huge).find("cached_reopen_warm_s")->find("measured_open_only")->is_null());
}

TEST(BenchFolderSize, CountsFilesAndLinksWithoutFollowingThem) {
  testing::ScratchDir dir;
  // A folder that does not exist counts as zero bytes and is not an error.
  EXPECT_EQ(bench::folder_size(dir / "missing"), 0u);
  fs::path const root = dir / "root";
  // The three files sit at different depths and have sizes of different magnitude, 10 + 200 + 3000
  // = 3210, so the total tells which level was missed if the walk stops early.
  fs::create_directories(root / "a" / "b");
  write_file(root / "top", std::string(10, 'x'));
  write_file(root / "a" / "mid", std::string(200, 'x'));
  write_file(root / "a" / "b" / "deep", std::string(3000, 'x'));
  EXPECT_EQ(bench::folder_size(root / "top"), 0u);  // a file is not a folder
  std::uint64_t const plain = 3210;
  EXPECT_EQ(bench::folder_size(root), plain);
  // A link counts its own size (the length of its target text), neither the
  // file nor the folder it points at.
  fs::path const outside = dir / "outside";
  fs::create_directories(outside);
  // The file outside is far larger than everything inside, so following either link would push the
  // total well past the expected one.
  write_file(outside / "big", std::string(100000, 'x'));
  fs::create_directory_symlink(outside, root / "to-folder");
  fs::create_symlink(outside / "big", root / "a" / "to-file");
  // A link to nothing must neither stop the walk nor be left out; it adds the 15 characters of its
  // target text.
  fs::create_symlink("dangling-target", root / "dangling");
  // The folder link and the file link were created with full paths, so their sizes depend on where
  // the scratch folder is and have to be computed. The 15 belongs to the dangling link.
  std::uint64_t const links = outside.string().size() + (outside / "big").string().size() + 15;
  EXPECT_EQ(bench::folder_size(root), plain + links);
}

// ---- the report -----------------------------------------------------------------

bench::BenchOutcome fixed_outcome(fs::path const& bundle) {
  // A hand-made result of a whole run, with values picked so that each shape the report can take
  // appears once or more: stages with and without a memory figure after them, null seconds,
  // numbers that are not finite, and an analysis that did not converge. Nothing in it is measured,
  // so the resulting text stays the same from run to run.
  bench::BenchOutcome o;
  // The fields are label, seconds, memory after the stage, peak memory and quality. The quality
  // and camera stages have no memory figure after them, and the camera stage has null seconds as
  // well.
  o.stages = {
      {"import CSV -> validated canonical bundle", json::Value(1.5), 1000, 2000, std::nullopt},
      {"analysis degree", json::Value(0.5), 1100, 2100, std::nullopt},
      {"analysis dist", json::Value(4.0), 1200, 2200, std::nullopt},
      {"all-node layout (Multilevel force-directed)", json::Value(10.0), 1300, 2300, std::nullopt},
      {std::string(bench::kQualityStage), json::Value(3.0), std::nullopt, 2400,
       json::Value(json::Object{})},
      {"spatial index + edge buckets", json::Value(0.125), 1400, 2500, std::nullopt},
      {std::string(bench::kCameraStage), json::Value(), std::nullopt, 2600, std::nullopt},
  };
  o.source_bytes = 777;
  o.bundle = bundle;
  o.import.dataset = bundle.string();
  o.import.nodes = 3;
  o.import.edges = 2;
  // The sample and the count below use the same kind of dropped row, once as a located example
  // with its message and once as a total under a combined key.
  o.import.samples = {{"edges", "missing_endpoint_dropped", 7, "missing endpoint z"}};
  o.import.counts = {{"edges.missing_endpoint_dropped", 1}};
  o.import.seconds = 1.25;
  o.import.format = "table set";
  o.import.notes = {"3 nodes, 2 edges (0 self-loops, 0 duplicate edges)"};
  // The second analysis has not-a-number for its time and its convergence figure and infinity for
  // a statistic, next to a finite iteration count. The golden text thus covers the non-finite path
  // in three different places.
  o.analyses = {
      {"degree", 0.5, analysis::result_status::Completed{}, {}, json::Value()},
      {"pagerank", kNaN, analysis::result_status::NotConverged{kNaN, 100},
       {{"max", analysis::Stat{std::numeric_limits<double>::infinity(), std::nullopt}}}, json::Value("top")},
  };
  o.layout.name = "multilevel";
  o.layout.algorithm = "multilevel force-directed";
  o.layout.dataset_id = "d1";
  o.layout.bounds = {-1, -2, 3, 4};
  o.layout.wall_seconds = 10;
  o.layout.status = "converged";
  o.layout.backend = "cpu";
  // The cell count and the camera record are carried separately from the stage list, and the
  // report gives them members of their own.
  o.spatial_cells = 42;
  json::Object path;
  path.set("seconds", json::Value(2.5));
  o.camera_path = json::Value(std::move(path));
  return o;
}

bench::BenchProbes stub_probes() {
  // The two readings that differ between machines and runs, hardware and peak memory, are replaced
  // by constants. Without that the golden text could match on one machine at most.
  bench::BenchProbes probes;
  // The GPU description passed in is ignored, and an empty object stands in its place. The null
  // system name keeps the case of an unknown value in the golden text.
  probes.hardware = [](gpu::GpuInfo const&) {
    json::Object h;
    h.set("os", json::Value());
    h.set("cpu", json::Value("test cpu"));
    h.set("logical_cpus", json::Value(std::uint64_t{8}));
    h.set("memory_bytes", json::Value(std::uint64_t{1} << 34));
    h.set("gpu", json::Value(json::Object{}));
    return json::Value(std::move(h));
  };
  probes.peak_rss = [] { return std::uint64_t{123456}; };
  return probes;
}

// With --force a run replaces the tables an earlier run wrote, as its record
// names them, and nothing else at their names: a user's file there, or a
// table edited since, is refused in words and left byte for byte.
TEST(BenchWorkFolder, ForceReplacesOnlyTheTablesAnEarlierRunWrote) {
  testing::ScratchDir dir;
  // The three flags are independent facts about the folder, and the last field is a part of the
  // refusal text, or null when the run may go ahead.
  struct Case {
    char const* what;
    bool force;
    bool recorded;  // an earlier run's record names the tables
    bool edited;    // nodes.csv changed after the record
    char const* refused;  // none: the folder is free for the run
  } const cases[] = {
      {"the user's tables, without --force", false, false, false, "nodes.csv already exists"},
      {"the user's tables, with --force", true, false, false,
       "nodes.csv is not a table an earlier bench run wrote, so bench leaves it, even with --force"},
      {"an earlier run's tables, without --force", false, true, false, "nodes.csv already exists"},
      {"an earlier run's tables, with --force", true, true, false, nullptr},
      {"an earlier run's tables edited since, with --force", true, true, true,
       "nodes.csv is not a table an earlier bench run wrote"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    BenchRun run;
    // Each case gets a work folder named after its description, so files and records left by one
    // case cannot affect the next.
    run.work = dir.path() / c.what;
    run.force = c.force;
    fs::path const source = run.work / "source-csv";
    fs::create_directories(source);
    write_file(source / "nodes.csv", "id\nn0\n");
    // This file is in no record in any of the cases. It does not block the run even in the case
    // that is let through, because the check is about the names of the tables and not about the
    // folder being empty.
    write_file(source / "mine.txt", "keep me");
    // The record is written while the table still has its first content. Editing the file
    // afterwards leaves a record that names the table but no longer matches it, which is what the
    // last case relies on.
    if (c.recorded) {
      auto recorded = bench::write_bench_tables_record(source, {source / "nodes.csv"});
      ASSERT_TRUE(recorded) << recorded.error().display();
    }
    if (c.edited) write_file(source / "nodes.csv", "id\nmine\n");
    // This call only decides. Even when it lets the run go ahead, the old table is still there
    // afterwards, as the content check below shows for the fourth case too.
    auto const checked = bench::check_work_folder(run);
    if (c.refused == nullptr) {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().text().find(c.refused), std::string::npos) << checked.error().text();
    }
    // The expected content is whatever the case itself wrote last, so a refusal that had already
    // truncated or replaced the table would show up here.
    EXPECT_EQ(slurp(source / "nodes.csv"), c.edited ? "id\nmine\n" : "id\nn0\n");
    EXPECT_EQ(slurp(source / "mine.txt"), "keep me");
  }
}

TEST(BenchReport, GoldenTextFromFixedRecords) {
  testing::ScratchDir dir;
  fs::path const bundle = dir / "bench.orbel";
  fs::create_directories(bundle / "sub");
  write_file(bundle / "a", std::string(10, 'x'));
  write_file(bundle / "sub" / "b", std::string(5, 'x'));
  BenchRun run;
  run.work = dir.path();
  run.out = dir / "report.json";
  // Only the generator parameters are taken from the parsed words. The paths point into the
  // scratch folder, so the test does not touch the default output locations.
  run.params = bench::bench_run_from_args(parsed_bench({"--nodes", "3", "--edges", "2"})).params;
  run.keep = true;
  std::ostringstream err;
  // The lock is taken here because the write is handed its ownership. The last check of the test
  // takes it again, which would be refused if the write had kept it.
  auto lock = store::acquire_writer_lock(bundle, "orbel-graph bench");
  ASSERT_TRUE(lock) << lock.error().display();
  auto wrote = bench::write_bench_report(run, gpu::GpuInfo{}, fixed_outcome(bundle), std::move(*lock), err,
                                         stub_probes());
  ASSERT_TRUE(wrote) << wrote.error().text();
  EXPECT_EQ(err.str(), "[bench] wrote " + run.out.string() + "\n");
  std::string const golden = slurp(fs::path(ORBEL_TEST_DATA) / "cli" / "bench-report.json");
  // The loop ends because the replacement word does not contain the path. The search is done in
  // the JSON text, so it relies on a scratch path without characters that JSON escapes.
  std::string text = slurp(run.out);
  // The scratch folder's name varies; the golden text says BUNDLE.
  for (std::size_t at; (at = text.find(bundle.string())) != std::string::npos;)
    text.replace(at, bundle.string().size(), "BUNDLE");
  EXPECT_EQ(text, golden);
  // Kept: the bundle stays, and its writer lock is free again.
  EXPECT_TRUE(fs::exists(bundle / "a"));
  EXPECT_TRUE(store::acquire_writer_lock(bundle, "test"));
}

// Three writes run against the same bundle: one whose target folder is missing, one whose record
// cannot be turned into JSON, and one that succeeds. The order matters, since the successful one
// removes the bundle the others need to find intact.
TEST(BenchReport, WithoutKeepTheBundleGoesAfterTheReportUnlessTheWriteFails) {
  testing::ScratchDir dir;
  fs::path const bundle = dir / "bench.orbel";
  fs::create_directories(bundle);
  write_file(bundle / "a", "x");
  BenchRun run;
  run.out = dir / "missing" / "report.json";
  std::ostringstream err;
  // No lock is passed in this test, so the write also has to work when it has none to release.
  auto failed = bench::write_bench_report(run, gpu::GpuInfo{}, fixed_outcome(bundle), std::nullopt, err,
                                          stub_probes());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("missing/report.json"), std::string::npos) << failed.error().text();
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(fs::exists(bundle / "a"));
  // The missing parent folder is reported and not created.
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A bundle path without a JSON form is refused before anything is written.
  run.out = dir / "report.json";
  bench::BenchOutcome odd = fixed_outcome(bundle);
  // The byte 0xff cannot occur in UTF-8, so this path cannot become a JSON string. The output path
  // is valid by now, which means the absent file below shows that the conversion comes before the
  // file is created.
  odd.import.dataset = "bad\xff";
  auto refused = bench::write_bench_report(run, gpu::GpuInfo{}, std::move(odd), std::nullopt, err, stub_probes());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(run.out));

  auto wrote = bench::write_bench_report(run, gpu::GpuInfo{}, fixed_outcome(bundle), std::nullopt, err,
                                         stub_probes());
  ASSERT_TRUE(wrote) << wrote.error().text();
  // By now the report is on disk, and the bundle, whose results it has summarised, is deleted
  // because keep was not set.
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_FALSE(slurp(run.out).ends_with("\n"));
}

TEST(BenchHardware, ProbeOfThisMachine) {
  gpu::GpuInfo info;
  info.adapter_name = "test adapter";
  // The real probe runs here with a GPU description that has one field set, and the expected
  // values are read from the same system that the probe looks at.
  json::Value const h = bench::probe_hardware(info);
  EXPECT_EQ(keys_of(h), (std::vector<std::string>{"cpu", "gpu", "logical_cpus", "memory_bytes", "os"}));
  // No sw_vers here; sysctl (when procps is installed) does not know the key.
  EXPECT_TRUE(h.find("os")->is_null());
  json::Value const& cpu = *h.find("cpu");
  EXPECT_TRUE(cpu.is_null() || (cpu.as_string() && cpu.as_string()->empty())) << *json::write_compact(cpu);
  // The count is of the processors this process may run on. Inside a container or under a CPU mask
  // that can be lower than the number in the machine, so the installed count would be the wrong
  // thing to compare with.
  cpu_set_t set;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(*h.find("logical_cpus"), json::Value(static_cast<std::uint64_t>(CPU_COUNT(&set))));
  // Total memory is physical pages times page size; both factors are widened to 64 bits before the
  // product so that it cannot overflow a narrower type.
  EXPECT_EQ(*h.find("memory_bytes"),
            json::Value(static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                        static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE))));
  EXPECT_EQ(*h.find("gpu"), gpu::gpu_report_to_value(info));

  // The doubled backslashes leave the escapes for the shell's printf to expand. Its output then
  // has blanks and a tab in front and two newlines behind, and all of them are trimmed.
  std::vector<std::string> const args{"-c", "printf '  \\t spaced out\\n\\n'"};
  EXPECT_EQ(bench::command_output_value("sh", args), json::Value("spaced out"));
  // Two things at once: the program's failing exit status does not discard its output, and the
  // byte 0xff (octal 377), which is not UTF-8, is replaced by the U+FFFD character.
  std::vector<std::string> const bad{"-c", "printf 'a\\377b'; exit 1"};
  // The literal is split because a hex escape takes as many hex digits as follow, and "b" is one;
  // joined up, it would become part of the last escape.
  EXPECT_EQ(bench::command_output_value("sh", bad), json::Value("a\xef\xbf\xbd" "b"));
  // A program that cannot be started gives null, which is different from one that runs and prints
  // nothing useful.
  EXPECT_TRUE(bench::command_output_value("orbel-no-such-program", {}).is_null());
}

// ---- whole runs -------------------------------------------------------------------

class BenchRuns : public ::testing::Test {
 protected:
  // A run of 2000 nodes and 6000 edges with all its output under the scratch folder. The work
  // folder is not created here, so the runs that use it also depend on the benchmark creating it.
  BenchRun small_run(bool keep) const {
    BenchRun run = bench::bench_run_from_args(parsed_bench({"--nodes", "2000", "--edges", "6000"}));
    run.work = dir_ / "work";
    run.out = dir_ / "report.json";
    run.keep = keep;
    run.canvas_width = 160;  // the path's cost grows with the canvas
    run.canvas_height = 90;
    return run;
  }
  // Replaces the opening of a GPU by a copy of the context the tests share. The pointer is
  // dereferenced when the probe is called, so a test has to assert that it is not null before it
  // starts a run.
  static bench::BenchProbes shared_gpu() {
    bench::BenchProbes probes;
    // Only this probe is set; the others keep their defaults, so disk space, hardware and memory
    // are read for real.
    probes.open_gpu = [] { return core::Result<gpu::GpuContext>(*gpu::testing::headless()); };
    return probes;
  }
  testing::ScratchDir dir_;
};

// Lists the labels in the order of the report. It assumes that the stages array and each label are
// there, so a report must have been parsed before it is passed in.
std::vector<std::string> stage_labels(json::Value const& report) {
  std::vector<std::string> labels;
  for (json::Value const& s : *report.find("stages")->as_array()) labels.push_back(*s.find("stage")->as_string());
  return labels;
}

// Through the command line: the full canvas, nothing on standard output, and
// afterwards only the work folder and the report; a user's file in the source
// folder stays.
TEST_F(BenchRuns, CommandRunsEndToEndAndCleansUp) {
  ASSERT_NE(gpu::testing::headless(), nullptr);
  fs::path const work = dir_ / "work";
  fs::create_directories(work / "source-csv");
  // The file is put in place before the run, in the folder where the benchmark generates its
  // tables. The cleanup therefore has to remove what the run wrote and not the folder as a whole.
  write_file(work / "source-csv" / "mine.txt", "keep me");
  fs::path const out = dir_ / "report.json";
  auto r = testing::run({"bench", "--nodes", "2000", "--edges", "6000", "--work", work.string(), "--out",
                         out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The fixed 2^31 bytes are about 2.147 GB, and this small graph adds just enough to round up to
  // 2.2. The free figure depends on the machine, so the comparison stops before it.
  EXPECT_TRUE(r.err.starts_with("[bench] disk preflight: need ≈2.2 GB, free ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("[bench] wrote " + out.string() + "\n")) << r.err;
  EXPECT_EQ(r.err.find("elapsed"), std::string::npos) << r.err;

  std::vector<fs::path> left;
  for (auto const& e : fs::recursive_directory_iterator(work)) left.push_back(e.path());
  // There is one entry on each level, and a folder is visited before its content, so the order of
  // the list is certain although directory order in general is not.
  EXPECT_EQ(left, (std::vector<fs::path>{work / "source-csv", work / "source-csv" / "mine.txt"}));

  std::string const text = slurp(out);
  auto doc = json::parse(text);
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(keys_of(*doc), (std::vector<std::string>{"analysis", "bundle_bytes", "camera_path", "hardware", "import",
                                                      "layout", "peak_rss_bytes", "profile", "source_bytes",
                                                      "spatial_cells", "stages", "targets_3_3"}));
  EXPECT_EQ(*doc->find("camera_path")->find("canvas"),
            json::Value(json::Value::Array{json::Value(2560u), json::Value(1440u)}));
  // The small run is made from the same node and edge words, so its parameters describe this run
  // as well; the canvas and paths in which they differ are not part of the profile.
  EXPECT_EQ(*doc->find("profile"), gen::generator_params_json(small_run(false).params));
}

// Directly, on a small canvas, keeping the bundle: the stages in order, one
// per runnable standard analysis, each record's members, and the embedded
// records equal to their own forms and to what the bundle holds.
TEST_F(BenchRuns, KeptRunRecordsEveryStageAndLeavesAnOpenableBundle) {
  ASSERT_NE(gpu::testing::headless(), nullptr);
  BenchRun const run = small_run(true);
  std::ostringstream err;
  auto ran = bench::run_bench(run, err, shared_gpu());
  ASSERT_TRUE(ran) << ran.error().text() << "\n" << err.str();
  auto doc = json::parse(slurp(run.out));
  ASSERT_TRUE(doc) << doc.error().display();

  fs::path const bundle = run.work / "bench.orbel";
  auto ds = store::open_dataset(bundle);
  ASSERT_TRUE(ds) << ds.error().display();
  store::Dataset const& dataset = **ds;

  // The standard set is planned again on the finished bundle, and its order gives the order of the
  // analysis stages and of the summaries. The names are also written out, so an analysis added to
  // or dropped from the plan is noticed here and does not silently change both sides of the
  // comparison.
  std::vector<std::string> runnable;
  for (auto const* a : analysis::plan_standard_set(dataset, analysis::analysis_registry()).runnable)
    runnable.emplace_back(a->name());
  EXPECT_EQ(runnable, (std::vector<std::string>{"degree", "dist", "decompose", "wcc", "scc", "bowtie",
                                                "reciprocity", "cores", "pagerank", "leiden"}));
  // The full protocol in order: generate, import and reopen, then one stage for each analysis,
  // then layout, checkpoint, quality, scene, style and camera. The comparison is of whole lists,
  // so a missing, repeated or swapped stage fails.
  std::vector<std::string> expected{std::string(bench::kGenerateStage), std::string(bench::kImportStage),
                                    std::string(bench::kReopenStage)};
  for (auto const& name : runnable) expected.push_back("analysis " + name);
  for (std::string_view s : {std::string_view("all-node layout (Multilevel force-directed)"),
                             bench::kCheckpointStage, bench::kQualityStage, bench::kSceneStage, bench::kStyleStage,
                             bench::kCameraStage})
    expected.emplace_back(s);
  EXPECT_EQ(stage_labels(*doc), expected);

  // Printed: a line before and after each protocol stage, none for the two
  // that time themselves.
  std::string const printed = err.str();
  // A label followed by an ellipsis is the line before a stage, and a label followed by a colon is
  // the line after it. For the silent stages both must be absent, so the two comparisons expect
  // the opposite result.
  for (std::string const& label : expected) {
    bool const silent = label == bench::kQualityStage || label == bench::kCameraStage;
    EXPECT_EQ(printed.find("[bench] " + label + " …\n") != std::string::npos, !silent) << label;
    EXPECT_EQ(printed.find("[bench] " + label + ": ") != std::string::npos, !silent) << label;
  }

  // The memory figure after the stage is left out of the quality and camera records rather than
  // written as null, and the quality value appears on its own stage alone. All stages carry a real
  // number of seconds in a finished run.
  for (json::Value const& s : *doc->find("stages")->as_array()) {
    std::string const& label = *s.find("stage")->as_string();
    if (label == bench::kQualityStage)
      EXPECT_EQ(keys_of(s), (std::vector<std::string>{"peak_rss", "quality", "seconds", "stage"}));
    else if (label == bench::kCameraStage)
      EXPECT_EQ(keys_of(s), (std::vector<std::string>{"peak_rss", "seconds", "stage"}));
    else
      EXPECT_EQ(keys_of(s), (std::vector<std::string>{"peak_rss", "rss_after", "seconds", "stage"})) << label;
    EXPECT_TRUE(s.find("seconds")->is_number()) << label;
  }
  json::Value const& camera = *doc->find("camera_path");
  // The camera stage comes last and repeats the seconds of the camera record, so the two places
  // must hold the same measurement.
  EXPECT_EQ(*doc->find("stages")->as_array()->back().find("seconds"), *camera.find("seconds"));
  EXPECT_EQ(*camera.find("canvas"), json::Value(json::Value::Array{json::Value(160u), json::Value(90u)}));

  // Every analysis summarised from its stored result, which the bundle holds.
  auto const stored = analysis::list_stored_results(bundle, dataset.manifest().dataset_id).readable;
  auto const& summaries = *doc->find("analysis")->as_array();
  // This must stop the test on failure, because the loop below reads the summaries by the index of
  // the planned analysis.
  ASSERT_EQ(summaries.size(), runnable.size());
  for (std::size_t i = 0; i < runnable.size(); ++i) {
    json::Value const& a = summaries[i];
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"name", "seconds", "stats", "status", "summary"}));
    EXPECT_EQ(*a.find("name")->as_string(), runnable[i]);
    // Stored results are looked up by name, since their listing need not follow the order of the
    // plan.
    auto meta = std::find_if(stored.begin(), stored.end(), [&](analysis::Meta const& m) { return m.name == runnable[i]; });
    ASSERT_NE(meta, stored.end()) << runnable[i];
    EXPECT_EQ(*a.find("status"), analysis::result_status_to_value(meta->status)) << runnable[i];
    EXPECT_EQ(*a.find("stats"), analysis::result_stats_to_value(meta->stats)) << runnable[i];
    EXPECT_EQ(*a.find("summary"), meta->summary) << runnable[i];
  }

  // The active layout is the one the report describes.
  auto const active = store::read_active_slot(dataset);
  ASSERT_TRUE(active);
  auto slot = store::load_layout_slot(dataset, *active);
  ASSERT_TRUE(slot) << slot.error().display();
  EXPECT_EQ(*doc->find("layout"), store::layout_meta_to_value(slot->meta));
  // One position for each of the 2000 nodes.
  EXPECT_EQ(slot->positions.size(), 2000u);

  json::Value const& import = *doc->find("import");
  EXPECT_EQ(*import.find("dataset")->as_string(), bundle.string());
  EXPECT_EQ(*import.find("nodes"), json::Value(std::uint64_t{2000}));
  EXPECT_EQ(*doc->find("hardware")->find("gpu"), gpu::gpu_report_to_value(gpu::testing::headless()->info()));
  EXPECT_EQ(*doc->find("profile"), gen::generator_params_json(run.params));
  // A count that is missing its unsigned form is treated as zero, so a wrong type fails the
  // comparison instead of dereferencing nothing.
  EXPECT_GT(doc->find("spatial_cells")->as_unsigned() ? *doc->find("spatial_cells")->as_unsigned() : 0u, 0u);
  // Kept: the source and the bundle with its results and layout, and the
  // record by which a run with --force knows these tables for its own.
  EXPECT_TRUE(fs::exists(run.work / "source-csv" / "graph.json"));
  EXPECT_TRUE(fs::exists(run.work / "source-csv" / bench::kBenchTablesRecord));
  // A second run in the same work folder is not started; the check alone shows that force would
  // accept the tables just written.
  BenchRun again = run;
  again.force = true;
  EXPECT_TRUE(bench::check_work_folder(again));
  // The folder is measured again after the run, so the report's figure has to include everything
  // the run left in the bundle, results and layout too.
  EXPECT_EQ(*doc->find("bundle_bytes"), json::Value(bench::folder_size(bundle)));
  EXPECT_EQ(*doc->find("source_bytes"), json::Value(bench::folder_size(run.work / "source-csv")));
}

TEST_F(BenchRuns, UnwritableReportFailsBeforeTheFirstStage) {
  ASSERT_NE(gpu::testing::headless(), nullptr);
  struct Case {
    // The first path has a parent that does not exist, the second a parent that is a plain file.
    // The two operating system messages differ, and each error is compared up to its first words.
    fs::path out;
    std::string error;  // the error the report's write would end with
  } const cases[] = {
      {dir_ / "missing" / "report.json", "I/O error at " + (dir_ / "missing" / "report.json").string() + ": No such"},
      {dir_ / "a-file" / "report.json", "I/O error at " + (dir_ / "a-file" / "report.json").string() + ": Not a"},
  };
  // The temporary stream is closed at the end of this statement, so the plain file exists before
  // the first run tries to use it as a folder.
  std::ofstream(dir_ / "a-file") << "x";
  for (auto const& c : cases) {
    BenchRun run = small_run(false);
    run.out = c.out;
    std::ostringstream err;
    auto ran = bench::run_bench(run, err, shared_gpu());
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().text().starts_with(c.error)) << ran.error().text();
    // No stage ran: no preflight line, no generated graph, no bundle.
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(fs::exists(run.work / "bench.orbel"));
    EXPECT_FALSE(fs::exists(run.work / "source-csv"));
  }
  // Trying out the report path must not create its parent folder.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(BenchRuns, RefusalsBeforeTheFirstStage) {
  // The rows follow the order of the checks: in the first two the disk check refuses, in the last
  // two there is room enough, 2^40 bytes, and the GPU refuses. An unknown amount of free space
  // counts as zero. The last row shows that a layout on the CPU does not remove the need for a
  // GPU.
  struct Case {
    char const* name;
    bool cpu_layout;
    std::optional<std::uint64_t> free;  // none: the probe cannot tell
    bool gpu_fails;
    std::string error;
  } const cases[] = {
      {"too little disk", false, 2'000'000'000,  false,
       "insufficient disk for this profile: need ≈2.2 GB, 2.0 GB free (free space or use --work on another volume)"},
      {"free space unknown", false, std::nullopt, false,
       "insufficient disk for this profile: need ≈2.2 GB, 0.0 GB free (free space or use --work on another volume)"},
      {"no GPU", false, std::uint64_t{1} << 40, true, "unsupported: no GPU adapter: none here"},
      {"no GPU, CPU layout", true, std::uint64_t{1} << 40, true, "unsupported: no GPU adapter: none here"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    BenchRun run = small_run(false);
    run.work = dir_ / c.name / "work";
    run.gpu_layout = !c.cpu_layout;
    bench::BenchProbes probes;
    // Counts the attempts to open a GPU, so the test can tell a refusal by the disk check, with
    // none, from a refusal by the GPU, with exactly one.
    int gpu_opened = 0;
    probes.free_disk = [&](fs::path const& at) {
      // Free space has to be asked for at the work folder, because --work may lie on another
      // volume than the current folder.
      EXPECT_EQ(at, run.work);
      return c.free;
    };
    probes.open_gpu = [&]() -> core::Result<gpu::GpuContext> {
      ++gpu_opened;
      if (c.gpu_fails) return std::unexpected(core::CoreError::unsupported("no GPU adapter: none here"));
      // Reached when the disk should have stopped the run already. The failure is recorded, and an
      // error is still returned so that the run ends here without a real GPU.
      ADD_FAILURE() << "the GPU is opened only after the disk check";
      return std::unexpected(core::CoreError::unsupported("unexpected"));
    };
    std::ostringstream err;
    auto ran = bench::run_bench(run, err, probes);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text(), c.error);
    EXPECT_EQ(gpu_opened, c.gpu_fails ? 1 : 0);
    // Only the preflight line; the work folder made and empty.
    std::string const printed = err.str();
    // The preflight line is printed even when its own check refuses the run, so the user sees both
    // figures. Exactly one newline shows that no stage was announced after it.
    EXPECT_TRUE(printed.starts_with("[bench] disk preflight: need ≈2.2 GB, free ")) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_TRUE(fs::is_directory(run.work));
    EXPECT_TRUE(fs::is_empty(run.work));
    EXPECT_FALSE(fs::exists(run.out));
  }
}

}  // namespace
}  // namespace orbel::cli
