// Every writer of orbel-graph, found through its command's row, against every
// kind of thing that may stand where each of its files goes: nothing, a file
// of the user's, a folder of the user's, a look-alike of its own output, a
// link, the file the command reads, a place inside another bundle; with and
// without --force. The files walked are the ones the row declares, so a
// writer, or a file a writer adds, is walked as soon as its row names it; a
// command without a sample line in cli/writer_samples.hpp fails the walk.
//
// For each case: what the user made is byte for byte as before (everything
// when refused; all but the destinations when written), both bundles still
// verify, and a refusal is in the program's own words, before any work.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/command_table.hpp"
#include "cli/command_writes.hpp"
#include "cli/output_destination.hpp"
#include "cli/parse.hpp"
#include "cli/run_fixture.hpp"
#include "cli/writer_samples.hpp"
#include "store/file_checksum.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::filled;
using testing::parsed;
using testing::run;
using testing::Sample;
using testing::samples;
using testing::ScratchDir;

using Tree = std::map<std::string, std::string>;

std::string bytes_of(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every entry under `root` by relative path: a file's bytes, "/" for a
// folder, "-> target" for a link; entries at `skipped` (and below) left out.
Tree snapshot(fs::path const& root, std::vector<fs::path> const& skipped = {}) {
  Tree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    fs::path const& p = it->path();
    bool skip = false;
    for (auto const& s : skipped) {
      auto const [a, b] = std::mismatch(s.begin(), s.end(), p.begin(), p.end());
      skip = skip || a == s.end();
    }
    if (skip) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
      continue;
    }
    std::string const rel = fs::relative(p, root).string();
    if (it->is_symlink(ec)) tree[rel] = "-> " + fs::read_symlink(p, ec).string();
    else if (it->is_directory(ec)) tree[rel] = "/";
    else tree[rel] = bytes_of(p);
  }
  return tree;
}

void write_file(fs::path const& p, std::string const& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

bool has_force(std::string_view command) {
  for (auto const& o : find_command(command)->options)
    if (o.id == "force") return true;
  return false;
}

enum class Place {
  New,
  UsersFile,
  UsersFolder,
  EmptyFolder,
  LookAlike,
  Link,
  DanglingLink,
  OwnInput,
  InsideBundle,
  BelowAFile,
  ABundle
};

char const* place_text(Place p) {
  switch (p) {
    case Place::New: return "nothing";
    case Place::UsersFile: return "a file of the user's";
    case Place::UsersFolder: return "a folder of the user's";
    case Place::EmptyFolder: return "an empty folder";
    case Place::LookAlike: return "a look-alike (another tool's manifest.json and frame-000000.png)";
    case Place::Link: return "a link to the user's file (folder for a film)";
    case Place::DanglingLink: return "a link to nothing";
    case Place::OwnInput: return "the file the command reads";
    case Place::InsideBundle: return "a path inside another bundle";
    case Place::BelowAFile: return "a path below a file of the user's";
    case Place::ABundle: return "a bundle";
  }
  return "?";
}

enum class Outcome { Written, WrittenBeside, Refused };

char const* outcome_text(Outcome o) {
  switch (o) {
    case Outcome::Written: return "written";
    case Outcome::WrittenBeside: return "written beside the user's files";
    case Outcome::Refused: return "refused";
  }
  return "?";
}

// What a destination of this kind does with what stands at its place. The
// file the user names is theirs to replace (a link there is replaced, never
// followed); a description beside it replaces only its own earlier self;
// a film takes a new folder or a film, and another folder only with --force.
// A folder a writer fills may be an empty one, and a bundle is made at a
// new name (an empty folder is replaced only with --force); a folder of the
// user's is refused, except by a writer that puts its files beside what is
// there under names no file there has (`beside`). A file of the user's is
// never replaced by a folder or a bundle, even with --force; a link there,
// to something or to nothing, is replaced only with --force.
Outcome expected(WriteKind kind, Place place, bool force, bool beside) {
  if (kind == WriteKind::Folder || kind == WriteKind::Bundle) {
    switch (place) {
      case Place::EmptyFolder: return kind == WriteKind::Folder || force ? Outcome::Written : Outcome::Refused;
      case Place::UsersFolder: return beside ? Outcome::WrittenBeside : Outcome::Refused;
      case Place::UsersFile: return Outcome::Refused;
      case Place::Link:
      case Place::DanglingLink: return force ? Outcome::Written : Outcome::Refused;
      default: break;
    }
  }
  switch (place) {
    case Place::EmptyFolder: return kind == WriteKind::Film ? Outcome::Written : Outcome::Refused;
    case Place::New: return Outcome::Written;
    case Place::OwnInput:
    case Place::InsideBundle:
    case Place::BelowAFile:
    case Place::ABundle: return Outcome::Refused;
    case Place::UsersFile:
      if (kind == WriteKind::Film) return Outcome::Refused;
      return kind == WriteKind::File || force ? Outcome::Written : Outcome::Refused;
    case Place::Link:
    case Place::DanglingLink:
      return kind == WriteKind::Description && !force ? Outcome::Refused : Outcome::Written;
    case Place::UsersFolder:
    case Place::LookAlike: return kind == WriteKind::Film && force ? Outcome::WrittenBeside : Outcome::Refused;
  }
  return Outcome::Refused;
}

constexpr std::string_view kUsersText = "the user's own file\n";

// Makes `place` at `at`; the things a link points to live in `work/elsewhere`.
void plant(Place place, WriteKind kind, fs::path const& at, fs::path const& work) {
  switch (place) {
    case Place::New:
    case Place::InsideBundle:
    case Place::BelowAFile: return;
    case Place::UsersFile:
    case Place::OwnInput: write_file(at, std::string(kUsersText)); return;
    case Place::UsersFolder: write_file(at / "mine.txt", std::string(kUsersText)); return;
    case Place::EmptyFolder: fs::create_directories(at); return;
    case Place::ABundle: fs::copy(work / "other.orbel", at, fs::copy_options::recursive); return;
    case Place::LookAlike:
      write_file(at / "manifest.json", "{\"name\": \"a web app\"}\n");
      write_file(at / "frame-000000.png", "not a frame of ours\n");
      write_file(at / "mine.txt", std::string(kUsersText));
      return;
    case Place::Link:
      if (kind == WriteKind::Film) {
        write_file(work / "elsewhere" / "folder" / "mine.txt", std::string(kUsersText));
        fs::create_directory_symlink(work / "elsewhere" / "folder", at);
      } else {
        write_file(work / "elsewhere" / "file.txt", std::string(kUsersText));
        fs::create_symlink(work / "elsewhere" / "file.txt", at);
      }
      return;
    case Place::DanglingLink: fs::create_symlink(work / "elsewhere" / "nowhere", at); return;
  }
}

bool holds_output(Written const& w) {
  std::error_code ec;
  auto const st = fs::symlink_status(w.path, ec);
  if (w.kind == WriteKind::Film) return fs::is_directory(st) && fs::exists(w.path / "manifest.json");
  if (w.kind == WriteKind::File || w.kind == WriteKind::Description)
    return fs::is_regular_file(st) && bytes_of(w.path) != kUsersText;
  return fs::is_directory(st) && !fs::is_empty(w.path, ec);
}

struct Case {
  Sample const* sample;
  std::size_t write = 0;  // the row's write the place is made at
  Place place = Place::New;
  bool force = false;
};

class CommandWritesWalk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    base_ = scratch_->path() / "base.orbel";
    auto const must = [](std::vector<std::string> words) {
      auto const ran = run(words);
      ASSERT_EQ(ran.status, 0) << words.front() << ": " << ran.err;
    };
    must({"import", std::string(ORBEL_TEST_DATA) + "/cli/karate.csv", "--out", base_.string(), "--undirected"});
    must({"layout", base_.string(), "--epochs", "5"});
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static ScratchDir* scratch_;
  static fs::path base_;
};

ScratchDir* CommandWritesWalk::scratch_ = nullptr;
fs::path CommandWritesWalk::base_;

TEST_F(CommandWritesWalk, EveryCommandHasASampleWhoseRowIsWalked) {
  std::vector<Sample> const all = samples();
  for (auto const& c : command_table()) {
    bool found = false;
    for (auto const& s : all) found = found || s.command == c.name;
    EXPECT_TRUE(found) << "`" << c.name << "` has no sample line here, so the files it writes are not walked";
  }
  for (auto const& s : all) {
    auto const cli = parsed(filled(s.words, "k.orbel", "out"));
    ASSERT_TRUE(cli) << fmt::format("{}", fmt::join(s.words, " "));
    EXPECT_EQ(command_table()[cli->index()].name, s.command);
  }
}

TEST_F(CommandWritesWalk, EveryFileEachWriterWritesAgainstEveryKindOfDestination) {
  std::vector<Sample> const all = samples();
  std::vector<Case> cases;
  for (auto const& s : all) {
    auto const cli = parsed(filled(s.words, "k.orbel", "out"));
    ASSERT_TRUE(cli);
    CommandWrites const rows = command_writes(*cli);
    if (rows.writes.empty()) continue;
    std::vector<bool> forces{false};
    if (has_force(s.command)) forces.push_back(true);
    for (bool const force : forces) {
      cases.push_back({&s, 0, Place::New, force});
      cases.push_back({&s, 0, Place::InsideBundle, force});
      cases.push_back({&s, 0, Place::BelowAFile, force});
      for (std::size_t i = 0; i < rows.writes.size(); ++i) {
        WriteKind const kind = rows.writes[i].kind;
        if (kind != WriteKind::Bundle) cases.push_back({&s, i, Place::ABundle, force});
        if (kind == WriteKind::Bundle || kind == WriteKind::Folder) {
          // A file or a link at a bundle's or a filled folder's place is
          // the gate's to judge; a folder there is that writer's own, before
          // any work: walked where the writer runs, with an empty folder,
          // and without --force a folder of the user's. The rest:
          // tests/cli/destination_gate_test.cpp.
          for (Place p : {Place::UsersFile, Place::Link, Place::DanglingLink}) cases.push_back({&s, i, p, force});
          if (!s.runs) continue;
          cases.push_back({&s, i, Place::EmptyFolder, force});
          if (!force) cases.push_back({&s, i, Place::UsersFolder, force});
          continue;
        }
        cases.push_back({&s, i, Place::EmptyFolder, force});
        for (Place p : {Place::UsersFile, Place::UsersFolder, Place::LookAlike, Place::Link, Place::DanglingLink})
          cases.push_back({&s, i, p, force});
        if (s.reads) cases.push_back({&s, i, Place::OwnInput, force});
      }
    }
  }

  std::string table = "\nwriter | file | destination | --force | expected | got\n";
  std::map<std::string, int> tally;
  for (auto const& c : cases) {
    fs::path const work = scratch_->path() / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::path const bundle = work / "k.orbel", other = work / "other.orbel";
    fs::copy(base_, bundle, fs::copy_options::recursive);
    fs::copy(base_, other, fs::copy_options::recursive);
    write_file(work / "neighbour.txt", std::string(kUsersText));
    fs::path const out = c.place == Place::InsideBundle ? other / "out"
                         : c.place == Place::BelowAFile ? work / "neighbour.txt" / "out"
                                                        : work / "out";
    std::vector<std::string> words = filled(c.sample->words, bundle, out);
    if (c.force) words.push_back("--force");
    CommandWrites rows = command_writes(*parsed(words));
    Written const& at = rows.writes[c.write];
    if (c.place == Place::OwnInput) {
      words.push_back(c.sample->reads);
      words.push_back(at.path.string());
    }
    plant(c.place, at.kind, at.path, work);
    // Generated tables go beside what the folder holds, under their own names.
    bool const beside = c.sample->command == "generate" && at.kind == WriteKind::Folder;
    Outcome const want = expected(at.kind, c.place, c.force, beside);
    std::string const where =
        fmt::format("{} | {} | {} | {}", fmt::join(c.sample->words, " "),
                    at.kind == WriteKind::Description ? "description" : at.option, place_text(c.place),
                    c.force ? "yes" : "no");
    SCOPED_TRACE(where);

    std::vector<fs::path> destinations;
    for (auto const& w : rows.writes) destinations.push_back(w.path);
    destinations.push_back(bundle);  // its own writers may store in it (a composition); it must verify
    Tree const everything_before = snapshot(work);
    Tree const users_before = snapshot(work, destinations);

    bool ok = true;
    std::string got;
    if (!c.sample->runs) {
      // Asked of the gate alone: a refusal there comes before any work.
      auto const refused = refuse_destinations(*parsed(words));
      got = refused ? "refused" : "let through";
      ok = (want == Outcome::Refused) == refused.has_value();
      if (refused) ok = ok && refused->text().find("os error") == std::string::npos;
      ok = ok && snapshot(work) == everything_before;
    } else {
      auto const ran = run(words);
      if (ran.status != 0) {
        got = "refused: " + ran.err.substr(0, ran.err.find('\n'));
        // Refused before any work: the refusal is the first thing said, with
        // no stage of the work reported before it.
        ok = want == Outcome::Refused && snapshot(work) == everything_before && ran.err.starts_with("Error: ") &&
             ran.err.find("os error") == std::string::npos;
      } else {
        got = "written";
        ok = want != Outcome::Refused && snapshot(work, destinations) == users_before;
        for (auto const& w : rows.writes) ok = ok && holds_output(w);
        if (want == Outcome::WrittenBeside) {
          Tree const inside = snapshot(at.path);
          ok = ok && inside.contains("mine.txt") && inside.at("mine.txt") == kUsersText;
        }
      }
    }
    std::vector<fs::path> bundles{bundle, other};
    if (c.place == Place::ABundle) bundles.push_back(at.path);
    for (auto const& b : bundles) {
      auto const verified = run({"verify", b.string()});
      EXPECT_EQ(verified.status, 0) << b << ": " << verified.err;
    }
    EXPECT_TRUE(ok) << "expected " << outcome_text(want) << ", got " << got;
    ++tally[ok ? fmt::format("as expected: {}", outcome_text(want)) : "NOT AS EXPECTED"];
    table += fmt::format("{} | {} | {}{}\n", where, outcome_text(want), ok ? "" : "NOT AS EXPECTED: ", got);
  }
  for (auto const& [what, count] : tally) table += fmt::format("{}: {}\n", what, count);
  std::cout << table;
  EXPECT_EQ(tally.count("NOT AS EXPECTED"), 0u) << table;
}

// A description replaces only the one it wrote for the same file: two
// outputs whose descriptions share a name ("run" and "run.csv" both give
// "run.meta.json"; "out.png" and the film "out" both give "out.render.json")
// never take each other's.
TEST_F(CommandWritesWalk, ADescriptionReplacesOnlyItsOwnFilesEarlierDescription) {
  fs::path const work = scratch_->path() / "descriptions";
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(base_, work / "k.orbel", fs::copy_options::recursive);
  std::string const k = (work / "k.orbel").string();
  auto const at = [&](char const* name) { return (work / name).string(); };
  std::vector<std::string> const film{"compose", k,      "film", "--format", "frames", "--width", "32",
                                      "--height", "24",  "--duration", "0.1", "--fps", "20", "--out"};
  auto const with = [](std::vector<std::string> w, std::string const& last) {
    w.push_back(last);
    return w;
  };
  // An earlier export's description, as it was written before descriptions
  // named their file.
  auto const unnamed = [&] {
    std::string text = bytes_of(work / "run.meta.json");
    auto const from = text.find("  \"describes\"");
    if (from == std::string::npos) return;
    text.erase(from, text.find("  \"id_type\"") - from);
    write_file(work / "run.meta.json", text);
  };
  struct Step {
    char const* what;
    std::function<void()> before;
    std::vector<std::string> words;
    bool refused;
    char const* description;  // the description that must be as before when refused
  };
  std::vector<Step> const steps = {
      {"a first export", [] {}, {"export-positions", k, "--out", at("run.csv")}, false, nullptr},
      {"the same export again", [] {}, {"export-positions", k, "--out", at("run.csv")}, false, nullptr},
      {"an export to `run` beside run.csv", [] {}, {"export-positions", k, "--out", at("run")}, true,
       "run.meta.json"},
      {"an export to `run` beside run.csv whose description names no file", unnamed,
       {"export-positions", k, "--out", at("run")}, true, "run.meta.json"},
      {"run.csv again over its own unnamed description", unnamed, {"export-positions", k, "--out", at("run.csv")},
       false, nullptr},
      {"a still", [] {}, {"compose", k, "still", "--width", "32", "--height", "24", "--out", at("out.png")}, false,
       nullptr},
      {"a film at the still's name without its extension", [] {}, with(film, at("out")), true, "out.render.json"},
      {"the still again", [] {}, {"compose", k, "still", "--width", "32", "--height", "24", "--out", at("out.png")},
       false, nullptr},
  };
  for (auto const& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    std::string const kept = step.description ? bytes_of(work / step.description) : std::string();
    Tree const before = snapshot(work, {work / "k.orbel"});
    auto const ran = run(step.words);
    if (step.refused) {
      EXPECT_NE(ran.status, 0);
      EXPECT_NE(ran.err.find(std::string("not a description this command wrote")), std::string::npos) << ran.err;
      EXPECT_EQ(bytes_of(work / step.description), kept);
      EXPECT_TRUE(snapshot(work, {work / "k.orbel"}) == before) << "a refused run changed its folder";
    } else {
      EXPECT_EQ(ran.status, 0) << ran.err;
    }
  }
  // The still's report carries the checksum of the picture it describes.
  std::string const report = bytes_of(work / "out.render.json");
  auto const picture = store::file_checksum(work / "out.png");
  ASSERT_TRUE(picture);
  EXPECT_NE(report.find("\"output_xxh3_64\": \"" + store::checksum_text(*picture) + "\""), std::string::npos) << report;

  // Beside an output written in place no description is written, so a file
  // at its name stays and is no reason to refuse.
  fs::create_symlink("/dev/null", work / "sink");
  write_file(work / "sink.meta.json", std::string(kUsersText));
  auto const streamed = run({"export-positions", k, "--out", at("sink")});
  EXPECT_EQ(streamed.status, 0) << streamed.err;
  EXPECT_EQ(bytes_of(work / "sink.meta.json"), kUsersText);
  EXPECT_EQ(run({"verify", k}).status, 0);
}

// A film takes the folder of a film it made whole, whatever its earlier size
// and length; in a folder of the user's (with --force) its own names hold
// only the new film's frames, and the user's other files stay.
TEST_F(CommandWritesWalk, AFilmLeavesNoFrameOfAnEarlierOne) {
  fs::path const work = scratch_->path() / "films";
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(base_, work / "k.orbel", fs::copy_options::recursive);
  auto const film = [&](fs::path const& out, char const* size, char const* duration, bool force) {
    std::vector<std::string> words{"compose",  (work / "k.orbel").string(), "film", "--format", "frames",
                                   "--width",  size,   "--height", size, "--duration", duration, "--fps", "20",
                                   "--out",    out.string()};
    if (force) words.push_back("--force");
    return run(words);
  };
  auto const names = [](fs::path const& folder) {
    std::set<std::string> found;
    for (auto const& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
  };
  std::set<std::string> const two{"frame-000000.png", "frame-000001.png", "manifest.json"};

  ASSERT_EQ(film(work / "film", "48", "0.2", false).status, 0);
  EXPECT_EQ(names(work / "film").size(), 5u);
  auto const again = film(work / "film", "32", "0.1", false);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(names(work / "film"), two);

  // Named with a final separator, the film's report still goes beside it,
  // and the folder stays a film that the next run takes.
  fs::path const slashed = (work / "slashed").string() + "/";
  ASSERT_EQ(film(slashed, "32", "0.1", false).status, 0);
  auto const slashed_again = film(slashed, "32", "0.2", false);
  EXPECT_EQ(slashed_again.status, 0) << slashed_again.err;
  EXPECT_TRUE(fs::is_regular_file(work / "slashed.render.json"));
  EXPECT_EQ(names(work / "slashed").size(), 5u);

  write_file(work / "mine" / "mine.txt", std::string(kUsersText));
  write_file(work / "mine" / "frame-000007.png", "an earlier frame\n");
  auto const refused = film(work / "mine", "32", "0.1", false);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("not a film's frames"), std::string::npos) << refused.err;
  EXPECT_EQ(names(work / "mine"), (std::set<std::string>{"frame-000007.png", "mine.txt"}));
  auto const forced = film(work / "mine", "32", "0.1", true);
  ASSERT_EQ(forced.status, 0) << forced.err;
  std::set<std::string> with_mine = two;
  with_mine.insert("mine.txt");
  EXPECT_EQ(names(work / "mine"), with_mine);
  EXPECT_EQ(bytes_of(work / "mine" / "mine.txt"), kUsersText);
}

// A CSV that is not the file its description was written with is refused
// by the reader of the pair, in words, and the bundle keeps its layouts.
TEST_F(CommandWritesWalk, ImportPositionsRefusesAPairWhoseChecksumsDisagree) {
  fs::path const work = scratch_->path() / "pairs";
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(base_, work / "k.orbel", fs::copy_options::recursive);
  std::string const k = (work / "k.orbel").string(), csv = (work / "p.csv").string();
  ASSERT_EQ(run({"export-positions", k, "--out", csv}).status, 0);
  Tree const bundle_before = snapshot(work / "k.orbel");
  std::string text = bytes_of(csv);
  text.replace(text.find(',', text.find('\n')) + 1, 1, "7");  // one coordinate of the first row
  write_file(csv, text);
  auto const refused = run({"import-positions", k, csv, "--slot", "mine"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("checksums differ"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("os error"), std::string::npos) << refused.err;
  EXPECT_TRUE(snapshot(work / "k.orbel") == bundle_before);
  fs::remove(work / "p.meta.json");
  auto const without = run({"import-positions", k, csv, "--slot", "mine"});
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(run({"verify", k}).status, 0);
}

}  // namespace
}  // namespace orbel::cli
