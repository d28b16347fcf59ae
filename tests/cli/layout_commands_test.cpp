// layout, layouts, export-positions and import-positions on bundles built in
// a temporary folder, with the records made by the real argument parser.

#include "cli/layout_commands.hpp"

#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "core/budget.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/writer_lock.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

// Builds a nine-node bundle in a fresh temporary folder for each test and drives the layout
// commands on it. `run()` turns the words into a record with the real parser, calls the command
// body with string streams and returns the outcome with both texts; `layout()` and `layouts()` add
// the bundle's path for it. What one command stores reaches the next through the bundle on disk,
// so tests reopen the dataset to see the result. Where exit codes or a second writer matter, the
// built program is started as a process of its own.
class LayoutCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the six X characters in place, so the template must be a writable string,
    // and `dir_` is taken from it only after the call.
    std::string tmpl = (fs::temp_directory_path() / "orbel-layoutcmd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    bundle_ = build(dir_ / "bundle");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Text IDs, one with a comma and one with a quote: a 5-cycle with a tail,
  // a pair and an isolated node.
  static fs::path build(fs::path const& dest) {
    // A node's place in this list is its number in the edge arrays below.
    std::vector<std::string> ids{"a", "b,c", "say \"hi\"", "d", "e", "f", "g", "h", "lonely"};
    store::EntitySchema nodes, edges;
    // Both schemas are empty, so the rows pushed below carry no property values.
    auto b = store::new_dataset_builder(dest, "test", false, nodes, edges, true);
    EXPECT_TRUE(b) << b.error().display();
    for (auto const& id : ids) EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    // Read in pairs: 0-1, 1-2, 2-3, 3-4 and 4-0 close the cycle, 4-5 is the tail, 6-7 is the pair,
    // and 8 is in no edge. The components have 6, 2 and 1 nodes; tests below rely on the largest
    // being 6.
    std::vector<std::uint32_t> src{0, 1, 2, 3, 4, 4, 6}, dst{1, 2, 3, 4, 0, 5, 7};
    // One row is pushed for each edge, so the rows and the endpoint arrays agree in length when
    // the build is finished.
    for (std::size_t e = 0; e < src.size(); ++e) EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    // The memory budget is 2^32 bytes, 4 GiB, far more than nine nodes need.
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    return *root;
  }

  // The first word must name the command whose record is `R`: `std::get` throws when the parser
  // produced another command's record.
  template <class R>
  R parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "orbel-graph");
    ParseOutcome p = parse_command_line(args);
    EXPECT_TRUE(p.cli.has_value()) << p.err;
    return std::get<R>(*p.cli);
  }

  struct Run {
    CommandOutcome outcome;
    std::string out, err;
  };
  // `R` is named by the caller and `F` is deduced from the command function. Each call has its own
  // streams and start time, so text from an earlier command cannot satisfy a later check.
  template <class R, class F>
  Run run(F body, std::vector<std::string> args) {
    std::ostringstream out, err;
    CommandContext ctx{out, err, std::chrono::steady_clock::now()};
    auto outcome = body(parsed<R>(std::move(args)), ctx);
    return {std::move(outcome), out.str(), err.str()};
  }
  // The extra options go after the bundle's path; with none given, the command runs on its
  // defaults.
  Run layout(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"layout", bundle_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run<Layout>(layout_command, args);
  }
  Run layouts(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"layouts", bundle_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run<Layouts>(layouts_command, args);
  }

  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison in the caller.
  static std::string read(fs::path const& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Opening truncates an existing file, and the temporary stream closes it at the end of the
  // statement, so the text can be read back at once.
  static void write(fs::path const& p, std::string const& text) { std::ofstream(p) << text; }

  fs::path dir_, bundle_;
};

TEST_F(LayoutCommands, LayoutStoresTheActiveSlotAndPrintsItsMetadata) {
  auto r = layout({"--epochs", "30"});
  ASSERT_TRUE(r.outcome) << r.outcome.error().text();
  // No --algorithm: graph neighbour embedding.
  EXPECT_NE(r.out.find("\"algorithm_id\": \"graph-ne\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  // Opened afresh from disk, so the checks see what was stored and not what the command held in
  // memory.
  auto ds = store::open_dataset(bundle_);
  ASSERT_TRUE(ds);
  EXPECT_EQ(store::read_active_slot(**ds), "graph-ne");
  auto slot = store::load_layout_slot(**ds, "graph-ne");
  ASSERT_TRUE(slot) << slot.error().display();
  EXPECT_EQ(slot->positions.size(), 9u);
  // Index 8 is `lonely`, the node without an edge.
  EXPECT_EQ(slot->status[8], 254);
}

TEST_F(LayoutCommands, RequestFollowsTheOptionsOfTheChosenAlgorithm) {
  // The request is made from the parsed record alone, so `x` need not be a bundle that exists.
  auto ml = layout_request(parsed<Layout>({"layout", "x", "--algorithm", "multilevel", "--epochs", "7", "--seed",
                                           "9", "--skip-finest", "1", "--repulsion", "fa2", "--slot", "s1"}));
  ASSERT_NE(ml.algorithm.as_multilevel(), nullptr);
  EXPECT_EQ(ml.seed, 9u);
  EXPECT_EQ(ml.slot_name, "s1");
  EXPECT_EQ(ml.algorithm.as_multilevel()->schedule.skip_finest, 1u);
  EXPECT_EQ(ml.algorithm.as_multilevel()->force.repulsion, store::Repulsion::Fa2);
  // --epochs has no multilevel parameter: nothing else changed.
  auto plain = store::layout_params_for_algorithm(store::AlgorithmId::Multilevel).algorithm;
  plain.as_multilevel()->schedule.skip_finest = 1;
  plain.as_multilevel()->force.repulsion = store::Repulsion::Fa2;
  EXPECT_EQ(ml.algorithm, plain);

  auto snap = layout_request(parsed<Layout>({"layout", "x", "--algorithm", "snap-tfdp", "--epochs", "7",
                                             "--pivots", "20", "--deterministic", "--strip-leaves",
                                             "--category-regions", "kind"}));
  auto const* s = snap.algorithm.as_snap();
  ASSERT_NE(s, nullptr);
  // The same option that multilevel passes over sets a parameter here.
  EXPECT_EQ(s->epochs, 7u);
  EXPECT_TRUE(s->deterministic);
  EXPECT_EQ(s->init.pivots, 20u);
  EXPECT_TRUE(snap.fringe.strip_leaves);
  // No option sets this one; turning on `--strip-leaves` leaves it at its default.
  EXPECT_EQ(snap.fringe.connector_max_degree, 64u);
  ASSERT_TRUE(snap.category_anchor);
  EXPECT_EQ(snap.category_anchor->property, "kind");
  // Neither --anchor-from nor a side of the canvas was given, so both stay empty and are not
  // filled with defaults.
  EXPECT_FALSE(snap.anchor);
  EXPECT_FALSE(snap.canvas);

  // The canvas the packing is made for: either side given, the other the
  // default's.
  struct Canvas {
    // The default canvas is 1600 × 1200. A height of 1920 alone therefore gives 1600 × 1920, and a
    // width of 900 alone gives 900 × 1200.
    std::vector<std::string> args;
    store::PackCanvas canvas;
  } const canvases[] = {
      {{"--width", "1080", "--height", "1920"}, {1080, 1920}},
      {{"--height", "1920"}, {1600, 1920}},
      {{"--width", "900"}, {900, 1200}},
  };
  for (auto const& c : canvases) {
    std::vector<std::string> args{"layout", "x"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(layout_request(parsed<Layout>(args)).canvas, std::optional<store::PackCanvas>(c.canvas));
  }
}

// The start options of SNAP-tFDP and graph NE choose PivotMDS or random
// positions only for components of at least 1,000 nodes: on this bundle
// (its largest has 6) they change nothing, which is said after the run, and
// nothing is said where they were not given or do not apply.
TEST_F(LayoutCommands, StartOptionsThatChangeNothingAreSaid) {
  struct Case {
    std::vector<std::string> args;
    char const* note;  // empty: no note of the start
  } const cases[] = {
      {{"--algorithm", "graph-ne", "--epochs", "5", "--init", "random"},
       "note: --init random changed nothing: components of fewer than 1000 nodes start from random positions, and "
       "the largest here has 6\n"},
      {{"--algorithm", "snap-tfdp", "--epochs", "5", "--pivots", "10"},
       "note: --pivots changed nothing: components of fewer than 1000 nodes start from random positions, and the "
       "largest here has 6\n"},
      {{"--algorithm", "snap-tfdp", "--epochs", "5"}, ""},
      {{"--algorithm", "multilevel", "--init", "random"}, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    auto args = c.args;
    // All cases store into the one slot `s`, so --force goes along to let a later case replace the
    // layout of an earlier one.
    args.insert(args.end(), {"--slot", "s", "--force"});
    auto r = layout(args);
    ASSERT_TRUE(r.outcome) << r.outcome.error().text();
    if (*c.note) {
      EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    } else {
      // The search is for the words both notes share, so a note about either option would be
      // caught.
      EXPECT_EQ(r.err.find("changed nothing"), std::string::npos) << r.err;
    }
  }
}

TEST_F(LayoutCommands, FailedRunsLeaveTheSlotsUnchanged) {
  // The runs fail for different reasons: an option the algorithm does not support, an anchor that
  // is not there, and a value out of range. With `--width 0` the message shows 0 × 1200, since the
  // height not given takes its default before the check.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } const cases[] = {
      {{"--algorithm", "snap-tfdp", "--weight", "w"}, "validation error: SNAP-tFDP does not support edge weights"},
      {{"--anchor-from", "."}, "no layout to anchor to"},
      {{"--width", "0"}, "validation error: canvas 0 × 1200 px: width and height must be 1 to 65536 px"},
  };
  for (auto const& c : cases) {
    auto r = layout(c.args);
    ASSERT_FALSE(r.outcome) << c.message;
    EXPECT_EQ(r.outcome.error().text(), c.message);
  }
  // Looked at once after all the cases, which is enough: a slot stored by one of them would still
  // be listed.
  auto ds = store::open_dataset(bundle_);
  EXPECT_TRUE(store::list_layout_slots(**ds).readable.empty());
}

TEST_F(LayoutCommands, LayoutsListsAndActivates) {
  auto none = layouts();
  ASSERT_TRUE(none.outcome);
  EXPECT_EQ(none.out, "no layouts computed\n");

  // Without --slot a layout is stored under its algorithm's name, so these runs fill `multilevel`,
  // `snap-tfdp` and `zz`.
  ASSERT_TRUE(layout({"--algorithm", "multilevel"}).outcome);
  ASSERT_TRUE(layout({"--algorithm", "snap-tfdp", "--epochs", "20"}).outcome);
  ASSERT_TRUE(layout({"--algorithm", "multilevel", "--slot", "zz"}).outcome);
  // A newly stored layout becomes the active one, which would be `zz` here. The star on
  // `snap-tfdp` shows that the change is made before the list is printed.
  auto listed = layouts({"--activate", "snap-tfdp"});
  ASSERT_TRUE(listed.outcome) << listed.outcome.error().text();
  std::istringstream lines(listed.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 3u) << listed.out;
  // Two characters for the mark, ten for the name and two spaces make 14.
  EXPECT_EQ(got[0].substr(0, 14), "  multilevel  ");
  EXPECT_EQ(got[1].substr(0, 13), "* snap-tfdp  ");
  EXPECT_NE(got[1].find("SNAP-tFDP"), std::string::npos);
  EXPECT_EQ(got[2].substr(0, 4), "  zz");

  auto unknown = layouts({"--activate", "nope"});
  EXPECT_FALSE(unknown.outcome);
}

// A damaged active.json is said by `layouts`, which marks no slot as the
// active one; a slot listed unreadable is not made active, and the pointer
// stays as it was.
TEST_F(LayoutCommands, LayoutsSaysADamagedPointerAndActivatesNoDamagedSlot) {
  ASSERT_TRUE(layout({"--algorithm", "multilevel", "--slot", "a"}).outcome);
  ASSERT_TRUE(layout({"--algorithm", "multilevel", "--seed", "2", "--slot", "b"}).outcome);
  fs::path const layouts_dir = bundle_ / "derived" / "layout";
  fs::path const pointer = layouts_dir / "active.json";
  // Layout `b` was stored last, so the intact pointer names `b`. The text is kept to undo each
  // damage and to compare with at the end.
  std::string const intact = read(pointer);
  // `damage` spoils the pointer file on disk, and `said` is the part of the message that tells
  // this kind of damage from the others.
  struct Case {
    char const* what;
    std::function<void()> damage;
    char const* said;
  };
  // The pointer is in turn cut off in the middle of its JSON, made to name a path outside the
  // layouts folder, made to name a slot that does not exist, and replaced by a folder.
  std::vector<Case> const cases = {
      {"cut", [&] { std::ofstream(pointer, std::ios::trunc) << "{\"slot\": "; }, "not a record of the active layout"},
      {"outside", [&] { std::ofstream(pointer, std::ios::trunc) << R"({"slot": "../a"})"; },
       "names `../a`, which is no layout slot of this bundle"},
      {"unknown", [&] { std::ofstream(pointer, std::ios::trunc) << R"({"slot":"nosuch"})"; },
       "names `nosuch`, which is no layout slot of this bundle"},
      {"folder",
       [&] {
         // The file has to go first, because a directory cannot be created where a file of that
         // name exists.
         fs::remove(pointer);
         fs::create_directory(pointer);
       },
       "a folder, not the record of the active layout"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    auto const listed = layouts();
    // Listing still succeeds, so a user with a damaged pointer can see which names there are to
    // activate.
    ASSERT_TRUE(listed.outcome) << listed.outcome.error().text();
    EXPECT_NE(listed.out.find("  a "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  b "), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("* "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(pointer.string() + ": " + c.said), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("orbel-graph layouts " + bundle_.string() + " --activate NAME"), std::string::npos)
        << listed.out;
    // Every command that reads the active layout refuses with the same words,
    // rather than drawing or writing the first slot in its place.
    fs::path const out = dir_ / "out";
    // These span several commands, so the built program is run and its exit status checked too.
    // --anchor-from appears both as `.` and as the bundle's own path, and either way must meet the
    // damaged pointer.
    std::vector<std::vector<std::string>> const readers = {
        {"export-positions", bundle_.string(), "--out", (out / "p.csv").string()},
        {"layout-quality", bundle_.string()},
        {"snapshot", bundle_.string(), "--out", (out / "s.png").string(), "--size", "64"},
        {"render", bundle_.string(), "--out", (out / "r.svg").string()},
        {"export", bundle_.string(), "--out", (out / "g.gexf").string()},
        {"layout", bundle_.string(), "--anchor-from", ".", "--slot", "c"},
        {"layout", bundle_.string(), "--anchor-from", bundle_.string(), "--slot", "c"},
    };
    // Taken by value, because the program's path is put in front below. The label is made before
    // that and holds only the arguments.
    for (auto words : readers) {
      // The folder is made anew for each run and removed after it, so the emptiness check speaks
      // of this command alone.
      fs::create_directories(out);
      std::string const label = fmt::format("{}", fmt::join(words, " "));
      words.insert(words.begin(), ORBEL_GRAPH_BIN);
      auto const ran = test::run_program(words, {});
      ASSERT_TRUE(ran) << label;
      EXPECT_EQ(ran->status, 1) << label << ": " << ran->err;
      EXPECT_NE(ran->err.find("the active layout is unreadable: " + pointer.string() + ": " + c.said),
                std::string::npos)
          << label << ": " << ran->err;
      EXPECT_NE(ran->err.find("orbel-graph layouts "), std::string::npos) << label << ": " << ran->err;
      EXPECT_TRUE(fs::is_empty(out)) << label;  // nothing written from a layout no one made active
      // Slot `c` is the one the two anchored runs would have stored.
      EXPECT_FALSE(fs::exists(layouts_dir / "c")) << label;
      fs::remove_all(out);
    }
    // The pointer may be a file or a folder by now, and `remove_all` takes away either. The saved
    // text is then written back for the next case.
    fs::remove_all(pointer);
    std::ofstream(pointer) << intact;
  }

  // `a` holding `b`'s record is listed unreadable and cannot be made active.
  for (auto file : {"meta.json", "meta.sum"})
    fs::copy_file(layouts_dir / "b" / file, layouts_dir / "a" / file, fs::copy_options::overwrite_existing);
  // The two files were copied together and still fit each other, so what gives `a` away is the
  // slot name in its record, which differs from its folder.
  auto const refused = layouts({"--activate", "a"});
  ASSERT_FALSE(refused.outcome);
  EXPECT_NE(refused.outcome.error().text().find("layout `a` is damaged: "), std::string::npos)
      << refused.outcome.error().text();
  EXPECT_NE(refused.outcome.error().text().find("names `b`, but its folder is `a`"), std::string::npos)
      << refused.outcome.error().text();
  // The refusal must come before the pointer is written: it still holds the saved text, which
  // names `b`.
  EXPECT_EQ(read(pointer), intact);
  auto const listed = layouts();
  ASSERT_TRUE(listed.outcome);
  EXPECT_NE(listed.out.find("  a           unreadable  "), std::string::npos) << listed.out;
  // A search from the front and one from the back end at the same place, which rules out a second
  // such line.
  EXPECT_EQ(listed.out.find("* b"), listed.out.rfind("* b")) << listed.out;  // `b` once
}

// Writers under other users' or other HOMEs' settings write the same bundle:
// they meet one lock, and the second is refused in words.
TEST_F(LayoutCommands, WritersWithDifferentHomesMeetOneLock) {
  // `old` stays empty for a variable that was not set, so the restore can tell unset from set to
  // an empty string.
  struct Env {
    char const* name;
    std::optional<std::string> old;
  };
  Env envs[] = {{"HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"ORBEL_LOCK_DIR", {}}};
  for (Env& e : envs) {
    // The value is copied into a string, because a later `setenv` may invalidate the pointer that
    // `getenv` returned.
    if (char const* v = std::getenv(e.name)) e.old = v;
  }
  ::setenv("HOME", (dir_ / "home-a").c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("ORBEL_LOCK_DIR");
  // Taken while HOME is `home-a`. The lock is held to the end of the test, so it is in force while
  // the other program runs.
  auto held = store::acquire_writer_lock(bundle_, "Orbel");
  // The environment is put back before the lock is checked, since a failed ASSERT would leave the
  // test and pass the changed values on to later ones.
  for (Env const& e : envs) {
    if (e.old) {
      ::setenv(e.name, e.old->c_str(), 1);
    } else {
      ::unsetenv(e.name);
    }
  }
  ASSERT_TRUE(held) << held.error().display();
  fs::path const lock_file = held->path();
  // The lock file is keyed by this test's folder, which goes with the test.
  struct RemoveAfter {
    fs::path path;
    // The `error_code` form of `remove` does not throw on a file that is already gone, which
    // matters in a destructor. This object is declared after `held` and so is destroyed before it.
    ~RemoveAfter() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } const remove_after{lock_file};
  // The child gets another HOME and configuration folder than the lock was taken under. If the
  // place of the lock depended on them, the two writers would miss each other and this layout
  // would be stored.
  auto const ran = test::run_program({ORBEL_GRAPH_BIN, "layout", bundle_.string(), "--epochs", "5"},
                                     {{"HOME", (dir_ / "home-b").string()},
                                      {"XDG_CONFIG_HOME", (dir_ / "home-b" / ".config").string()},
                                      {"ORBEL_LOCK_DIR", ""}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->status, 1) << ran->err;
  // The pid is that of the test process, which holds the lock under the name `Orbel`.
  EXPECT_NE(ran->err.find(fmt::format("Orbel (pid {}) is writing to {}", ::getpid(), bundle_.string())),
            std::string::npos)
      << ran->err;
  // The dataset opens for reading although the writer lock is still held.
  auto ds = store::open_dataset(bundle_);
  ASSERT_TRUE(ds);
  EXPECT_TRUE(store::list_layout_slots(**ds).readable.empty()) << "the refused writer stored a layout";
}

TEST(LayoutsLine, Columns) {
  // 1.25 lies exactly between two one-decimal values and is printed as 1.2. Names and labels are
  // padded, so that the times in both rows start in the same column.
  EXPECT_EQ(layouts_line(true, "multilevel", store::AlgorithmId::Multilevel, 1.25, "refined at every level", "cpu"),
            "* multilevel  Multilevel force-directed       1.2s  refined at every level  [cpu]");
  EXPECT_EQ(layouts_line(false, "imported", store::AlgorithmId::Imported, 0, "s", "b"),
            "  imported    Imported positions              0.0s  s  [b]");
}

TEST_F(LayoutCommands, ExportThenImportRestoresPositionsBitForBit) {
  ASSERT_TRUE(layout({"--algorithm", "multilevel"}).outcome);
  fs::path const csv = dir_ / "pos.csv";
  auto exported = run<ExportPositions>(export_positions_command,
                                       {"export-positions", bundle_.string(), "--out", csv.string()});
  ASSERT_TRUE(exported.outcome) << exported.outcome.error().text();
  EXPECT_EQ(exported.err, "wrote " + csv.string() + " and " + (dir_ / "pos.meta.json").string() + "\n");
  std::string const text = read(csv);
  // The header takes 24 characters and the line break one, so 26 characters reach just into the
  // first ID, `a`.
  EXPECT_EQ(text.substr(0, 26), "id,x,y,refinement_status\na");
  // An ID with a comma must be quoted, and a quote inside an ID is doubled, so that each ID reads
  // back as one field.
  EXPECT_NE(text.find("\n\"b,c\","), std::string::npos);
  EXPECT_NE(text.find("\n\"say \"\"hi\"\"\","), std::string::npos);
  EXPECT_NE(text.find(",packed\n"), std::string::npos);
  std::string const sidecar = read(dir_ / "pos.meta.json");
  EXPECT_NE(sidecar.find("\"id_type\": \"utf8\""), std::string::npos) << sidecar;
  // An opening brace, a line break and two spaces of indent come to four characters, so offset 4
  // means that `dataset_id` is the first key.
  EXPECT_EQ(sidecar.find("\"dataset_id\""), 4u);
  EXPECT_NE(sidecar.find("\"layout\": {\n    \"algorithm\": "), std::string::npos) << "value form, keys in byte order";
  EXPECT_NE(sidecar.back(), '\n');

  // Columns found by name: reorder them to x, y, id.
  std::istringstream in(text);
  std::string reordered = "x,y,id\n";
  std::string line;
  // Drops the exported header, since `reordered` already begins with a new one.
  std::getline(in, line);
  // Rows are simple enough here to move the id behind the coordinates by
  // splitting at the last three commas.
  while (std::getline(in, line)) {
    // Counting from the right keeps clear of the comma inside `b,c`. A line `"b,c",1,2,packed` is
    // cut before 1, before 2 and before packed, and becomes `1,2,"b,c"`. The status column is lost
    // on the way, which shows that the import does not need it.
    auto s3 = line.rfind(','), s2 = line.rfind(',', s3 - 1), s1 = line.rfind(',', s2 - 1);
    reordered += line.substr(s1 + 1, s3 - s1 - 1) + "," + line.substr(0, s1) + "\n";
  }
  // An ID the bundle does not have is skipped and counted in the message, while the nine known
  // ones are stored.
  reordered += "1,2,unknown-node\n";
  write(dir_ / "re.csv", reordered);
  auto imported = run<ImportPositions>(import_positions_command,
                                       {"import-positions", bundle_.string(), (dir_ / "re.csv").string()});
  ASSERT_TRUE(imported.outcome) << imported.outcome.error().text();
  EXPECT_EQ(imported.err, "stored 9 positions as layout `imported` (1 rows for unknown ids skipped)\n");

  auto ds = store::open_dataset(bundle_);
  EXPECT_EQ(store::read_active_slot(**ds), "imported");
  // Exact equality, with no tolerance: the decimal text must carry enough digits to give back the
  // same float.
  EXPECT_EQ(store::load_layout_slot(**ds, "imported")->positions, store::load_layout_slot(**ds, "multilevel")->positions);

  // The same file behind a UTF-8 byte-order mark, as spreadsheets save it.
  write(dir_ / "bom.csv", "\xEF\xBB\xBF" + reordered);
  auto bom = run<ImportPositions>(import_positions_command,
                                  {"import-positions", bundle_.string(), (dir_ / "bom.csv").string(), "--slot", "bom"});
  ASSERT_TRUE(bom.outcome) << bom.outcome.error().text();
  ds = store::open_dataset(bundle_);
  EXPECT_EQ(store::load_layout_slot(**ds, "bom")->positions, store::load_layout_slot(**ds, "multilevel")->positions);
}

// A layout that leaves nodes unplaced (both coordinates NaN, or one) is
// exported with NaN where it has no coordinate and reads back the same; a
// file that places no node at all is still refused, by the layout's rule.
TEST_F(LayoutCommands, UnplacedNodesTravelOutAndBackAsNaN) {
  float const nan = std::nanf("");
  std::vector<std::array<float, 2>> xy;
  // Whole numbers and quarters are exact in a float; node 3, for example, sits at (3, 2.25).
  for (int v = 0; v < 9; ++v) xy.push_back({float(v), float(v * v) / 4});
  // Node 1 is `b,c`, with neither coordinate, and node 4 below is `e`, with an x but no y. The
  // second case shows that the known half is not thrown away.
  xy[1] = {nan, nan};
  xy[4] = {2.5f, nan};
  {
    auto ds = store::open_dataset(bundle_);
    ASSERT_TRUE(ds);
    // Stored through the library and not by an algorithm, because the test needs exact positions
    // with chosen gaps.
    auto slot = store::import_layout_positions(**ds, xy, "partial", "test");
    ASSERT_TRUE(slot) << slot.error().display();
    ASSERT_TRUE(store::save_layout_slot(**ds, *slot));
  }
  fs::path const csv = dir_ / "partial.csv";
  auto exported = run<ExportPositions>(
      export_positions_command, {"export-positions", bundle_.string(), "--layout", "partial", "--out", csv.string()});
  ASSERT_TRUE(exported.outcome) << exported.outcome.error().text();
  std::string const text = read(csv);
  EXPECT_NE(text.find("\n\"b,c\",NaN,NaN,"), std::string::npos) << text;
  EXPECT_NE(text.find("\ne,2.5,NaN,"), std::string::npos) << text;
  auto imported = run<ImportPositions>(import_positions_command,
                                       {"import-positions", bundle_.string(), csv.string(), "--slot", "back"});
  ASSERT_TRUE(imported.outcome) << imported.outcome.error().text();
  auto ds = store::open_dataset(bundle_);
  auto const back = store::load_layout_slot(**ds, "back");
  ASSERT_TRUE(back) << back.error().display();
  ASSERT_EQ(back->positions.size(), xy.size());
  // Compared as bytes, because NaN is unequal to itself and `==` would fail on the very nodes this
  // test is about.
  EXPECT_EQ(std::memcmp(back->positions.data(), xy.data(), xy.size() * sizeof xy[0]), 0);

  std::string nowhere = "id,x,y\n";
  // Each of the nine IDs gets a row. With one left out, the import would stop at the rule for
  // missing nodes and not reach the one meant here.
  for (std::string id : {"a", "\"b,c\"", "\"say \"\"hi\"\"\"", "d", "e", "f", "g", "h", "lonely"})
    nowhere += id + ",NaN,NaN\n";
  write(dir_ / "nowhere.csv", nowhere);
  auto refused = run<ImportPositions>(import_positions_command,
                                      {"import-positions", bundle_.string(), (dir_ / "nowhere.csv").string()});
  ASSERT_FALSE(refused.outcome);
  EXPECT_TRUE(refused.outcome.error().text().ends_with("layout `imported` places no node: every position is NaN"))
      << refused.outcome.error().text();
}

TEST_F(LayoutCommands, ExportAndImportFailures) {
  auto no_layout = run<ExportPositions>(export_positions_command,
                                        {"export-positions", bundle_.string(), "--out", (dir_ / "p.csv").string()});
  ASSERT_FALSE(no_layout.outcome);
  EXPECT_EQ(no_layout.outcome.error().text(), "dataset has no layout; run `orbel-graph layout` first");
  // The refused export must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(dir_ / "p.csv"));

  std::string const all = "a,0,0\n\"b,c\",1,0\n\"say \"\"hi\"\"\",2,0\nd,3,0\ne,4,0\nf,5,0\ng,6,0\nh,7,0\n";
  // `{}` in a message stands for the path of the input file. Two cases separate the limits on
  // size: 1e39 is more than a float can hold, while -3e38 fits a float but lies beyond the ±1e+15
  // allowed for a position. Both must be told apart from `inf`, which is not finite.
  struct Case {
    std::string label, text, message;
  } const cases[] = {
      {"no y", "id,x,z\n", "{} has no `y` column"},
      {"no id", "x,y\n", "{} has no `id` column"},
      {"tab-separated", "id\tx\ty\na\t0\t0\n",
       "{}: the header is one column split by tabs; positions are read as comma-separated CSV with `id`, `x` and `y` "
       "columns (as export-positions writes): replace the separator with commas"},
      {"missing node", "id,x,y\n" + all, "1 node has no position in {}"},
      {"bad number", "id,x,y\n" + all + "lonely,1.5.2,0\n", "{}: line 10: invalid float literal"},
      {"empty x", "id,x,y\n" + all + "lonely, ,0\n", "{}: line 10: the `x` coordinate is empty"},
      {"empty y", "id,x,y\n" + all + "lonely,1,\n", "{}: line 10: the `y` coordinate is empty"},
      {"duplicate ID", "id,x,y\n" + all + "lonely,1,1\nd,9,9\n",
       "{}: line 11: the ID `d` appears again (first on line 5)"},
      {"infinite", "id,x,y\n" + all + "lonely,inf,0\n", "{}: line 10: `inf` is not a finite coordinate"},
      // Finite, though past a float: not "not finite".
      {"past a float", "id,x,y\n" + all + "lonely,1e39,0\n",
       "{}: line 10: `1e39` is outside the range a position can hold (at most ±1e+15)"},
      {"a float, not a picture", "id,x,y\n" + all + "lonely,0,-3e38\n",
       "{}: line 10: `-3e38` is outside the range a position can hold (at most ±1e+15)"},
      {"short row", "id,x,y\n" + all + "lonely,1\n", "CSV error in {}: line 10: found 2 fields, the header has 3"},
      {"open quote", "id,x,y\n\"a,1,1\n", "CSV error in {}: line 2: unterminated quoted field"},
  };
  for (auto const& c : cases) {
    fs::path const p = dir_ / "in.csv";
    write(p, c.text);
    auto r = run<ImportPositions>(import_positions_command,
                                  {"import-positions", bundle_.string(), p.string()});
    ASSERT_FALSE(r.outcome) << c.label;
    std::string expected = c.message;
    // Puts the path of this run's file into the expected text, so that the whole message can be
    // compared and not just a part of it.
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, p.string());
    EXPECT_EQ(r.outcome.error().text(), expected) << c.label;
  }
  auto ds = store::open_dataset(bundle_);
  // Even the files whose fault is on their last line stored nothing: a file is taken whole or not
  // at all.
  EXPECT_TRUE(store::list_layout_slots(**ds).readable.empty());
}

}  // namespace
}  // namespace orbel::cli
