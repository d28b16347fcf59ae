// A walk over a bundle a user may be handed damaged: every file of a small
// bundle with a layout, stored results, an embedding and its index, each
// cut, enlarged, swapped with a file of its kind, bit-flipped with and
// without its checksums mended, and given huge counts, through every
// command that reads a bundle without `verify`, each run as its own process.
// A run is refused in words (a status of 1 and an "Error: " line), or right
// (exit 0 with the output and the files of the intact bundle), or it is a
// fault: a signal, a run past the hang guard, or an answer of its own with
// exit 0. Two answers count with the refusals: one that names the damaged
// file as unreadable (the listings of stored results and layouts), and,
// over a change that leaves a consistent bundle (its checksums mended or none
// to mend, and `verify` accepting it), any answer: a value that was edited,
// not damaged, may change it. ORBEL_WALK_TRACE=1 prints the edited runs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/run_fixture.hpp"
#include "store/array.hpp"
#include "store/derived_meta.hpp"
#include "store/file_checksum.hpp"
#include "store/staging.hpp"
#include "store/manifest.hpp"
#include "store/small_bundle.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

std::string slurp(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(fs::path const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Ran {
  enum class End { Exited, Signalled, Hung } end = End::Exited;
  int status = 0;
  std::string out, err;
};

// orbel-graph with `words`, its outputs in files beside `scratch`, killed
// after the hang guard.
Ran run_program(std::vector<std::string> const& words, fs::path const& scratch) {
  std::vector<std::string> args{ORBEL_GRAPH_BIN};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fs::path const out_path = scratch.string() + ".out", err_path = scratch.string() + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int const spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Ran ran;
  if (spawned != 0) {
    ran.end = Ran::End::Signalled;
    ran.err = "could not start orbel-graph";
    return ran;
  }
  // Generous: the slowest command here takes well under a second.
  auto const guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > guard) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ran.end = Ran::End::Hung;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ran.end != Ran::End::Hung) {
    if (WIFEXITED(wstatus)) ran.status = WEXITSTATUS(wstatus);
    else ran.end = Ran::End::Signalled;
  }
  ran.out = slurp(out_path);
  ran.err = slurp(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return ran;
}

// Durations, clock times and memory figures differ between any two runs.
std::string steady(std::string text, fs::path const& bundle) {
  static std::regex const varying(
      R"(\d+(\.\d+)?\s?(s|ms)\b|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z|peak RSS [0-9.]+ [GMK]iB|"[a-z_]*seconds": [0-9.e-]+)");
  std::string out = std::regex_replace(text, varying, "~");
  for (std::size_t at = out.find(bundle.string()); at != std::string::npos; at = out.find(bundle.string(), at))
    out.replace(at, bundle.string().size(), "BUNDLE");
  return out;
}

struct Command {
  std::string name;
  // Words over the bundle `b`, the intact bundle `intact` and a folder `out`.
  std::function<std::vector<std::string>(fs::path const& b, fs::path const& intact, fs::path const& out)> words;
  // Files it writes: under `out`, or with a leading "@" under the bundle.
  std::vector<std::string> written;
  bool changes_bundle = false;
};

struct Answer {
  Ran ran;
  std::string out;                           // stdout, steadied
  std::map<std::string, std::string> files;  // written files, steadied
};

Answer answer(Command const& command, fs::path const& bundle, fs::path const& intact, fs::path const& out) {
  fs::create_directories(out);
  Answer a;
  a.ran = run_program(command.words(bundle, intact, out), out / "run");
  a.out = steady(a.ran.out, bundle);
  for (auto const& name : command.written) {
    fs::path const path = name[0] == '@' ? bundle / name.substr(1) : out / name;
    std::error_code ec;
    a.files[name] = fs::exists(path, ec) ? steady(slurp(path), bundle) : std::string("<none>");
  }
  return a;
}

struct Mutation {
  std::string file, what;
  // Whether the damage leaves every checksum it touched consistent, so that a
  // bundle `verify` accepts may answer differently.
  bool consistent = false;
  std::function<void(fs::path const& bundle)> apply;
  // The other file a swap changes, whose entry a listing may name instead.
  std::string partner = {};
  // A loss that leaves what remains consistent (the active-layout pointer
  // gone, which the first slot would stand in for): a reader of the active
  // layout that answers as over the intact bundle has read past it.
  bool lost_pointer = false;
};

bool is_array(std::string const& bytes) { return bytes.size() >= 8 && bytes.compare(0, 8, "ORBLARR1") == 0; }

// A derived store's record (meta.json, tables.json) that carries its
// checksum beside it.
bool has_meta_sum(fs::path const& bundle, std::string const& relative) {
  fs::path const path(relative);
  return path.extension() == ".json" &&
         fs::exists(bundle / path.parent_path() / store::derived_record_sum_name(path.filename().string()));
}

// Mends the header checksum of an array, the file table's entry for it and
// the checksum recorded beside derived metadata.
void mend(fs::path const& bundle, std::string const& relative) {
  if (has_meta_sum(bundle, relative)) {
    std::string const text = slurp(bundle / relative);
    spill(bundle / fs::path(relative).parent_path() / store::derived_record_sum_name(fs::path(relative).filename().string()),
          store::checksum_text(store::checksum_bytes(std::as_bytes(std::span(text)))));
    return;
  }
  std::string bytes = slurp(bundle / relative);
  if (is_array(bytes) && bytes.size() >= store::kArrayHeaderBytes) {
    std::uint64_t const sum = store::checksum_bytes(std::as_bytes(
        std::span(bytes.data() + store::kArrayHeaderBytes, bytes.size() - store::kArrayHeaderBytes)));
    std::memcpy(bytes.data() + 32, &sum, sizeof sum);
    spill(bundle / relative, bytes);
  }
  if (relative == "manifest.json") return;
  store::Manifest m = store::testing::read_manifest_file(bundle);
  auto entry = m.files.find(relative);
  if (entry == m.files.end()) return;
  auto const sum = store::checksum_file(bundle / relative);
  ASSERT_TRUE(sum) << sum.error().display();
  entry->second.checksum = *sum;
  entry->second.bytes = fs::file_size(bundle / relative);
  store::testing::write_manifest_file(bundle, m);
}

// The integer-valued keys of a JSON text, each once, in order of first use.
std::vector<std::string> integer_keys(std::string const& text) {
  static std::regex const pair(R"re("([A-Za-z_]+)"\s*:\s*\d+\s*[,}\n])re");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
    std::string const key = (*it)[1];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  return keys;
}

std::vector<Mutation> mutations_of(fs::path const& intact, std::vector<std::string> const& files) {
  std::vector<Mutation> list;
  store::Manifest const manifest = store::testing::read_manifest_file(intact);
  for (auto const& file : files) {
    // A count in a file whose checksum is mended with it is an edit, not
    // damage: a file no checksum covers is never taken as edited.
    bool const audited = file == "manifest.json" || manifest.files.contains(file) || has_meta_sum(intact, file);
    std::string const bytes = slurp(intact / file);
    bool const array = is_array(bytes);
    std::size_t const body = array ? store::kArrayHeaderBytes : 0;
    // A partner of the same kind, so that a swapped array keeps a header of
    // its type where one exists.
    std::string const ext = fs::path(file).extension().string();
    std::string partner;
    for (auto const& other : files)
      if (other != file && fs::path(other).extension() == ext) partner = other;
    if (partner.empty()) partner = file == "manifest.json" ? files.front() : "manifest.json";
    auto resize = [file](std::size_t size) {
      return [file, size](fs::path const& b) { fs::resize_file(b / file, size); };
    };
    auto flip = [file, body, bytes](bool mended) {
      return [=](fs::path const& b) {
        std::string changed = bytes;
        if (changed.size() <= body) return;
        std::size_t const at = body + (changed.size() - body) / 2;
        changed[at] = static_cast<char>(changed[at] ^ 0x10);
        spill(b / file, changed);
        if (mended) mend(b, file);
      };
    };
    list.push_back({file, "cut to half", false, resize(bytes.size() / 2)});
    if (bytes.size() > 0) list.push_back({file, "cut by one byte", false, resize(bytes.size() - 1)});
    list.push_back({file, "enlarged", false, [file](fs::path const& b) {
                      std::ofstream(b / file, std::ios::binary | std::ios::app) << std::string(64, '\x5a');
                    }});
    list.push_back({file, "swapped with " + partner, false, [file, partner](fs::path const& b) {
                      std::string const mine = slurp(b / file), theirs = slurp(b / partner);
                      spill(b / file, theirs);
                      spill(b / partner, mine);
                    },
                    partner});
    list.push_back({file, "bit flipped", false, flip(false)});
    list.push_back({file, "bit flipped, checksums mended", true, flip(true)});
    // A text that no longer parses though its checksum agrees: a byte-order
    // mark an editor put in front.
    if (has_meta_sum(intact, file))
      list.push_back({file, "a byte-order mark in front, checksums mended", false, [file, bytes](fs::path const& b) {
                        spill(b / file, "\xEF\xBB\xBF" + bytes);
                        mend(b, file);
                      }});
    if (array) {
      for (std::uint64_t count : {std::uint64_t(1) << 61, ~std::uint64_t(0)}) {
        list.push_back({file, fmt::format("header count {}", count), false, [file, count, bytes](fs::path const& b) {
                          std::string changed = bytes;
                          std::memcpy(changed.data() + 24, &count, sizeof count);
                          spill(b / file, changed);
                        }});
      }
    } else if (ext == ".json") {
      for (auto const& key : integer_keys(bytes)) {
        list.push_back({file, "huge " + key, audited, [file, key, bytes](fs::path const& b) {
                          std::regex const value("(\"" + key + R"re("\s*:\s*)\d+)re");
                          spill(b / file, std::regex_replace(bytes, value, "$1" "18446744073709551615",
                                                             std::regex_constants::format_first_only));
                          mend(b, file);
                        }});
      }
    }
  }
  // Whole records moved between entries of a derived store: two results'
  // folders swapped, one result's meta.json a link to another's with its
  // checksum; and the active-layout pointer naming what is no slot.
  std::vector<std::string> result_metas;
  for (auto const& file : files)
    if (file.starts_with("derived/analysis/") && file.ends_with("/meta.json")) result_metas.push_back(file);
  if (result_metas.size() >= 2) {
    fs::path const one = fs::path(result_metas[0]).parent_path(), two = fs::path(result_metas[1]).parent_path();
    list.push_back({result_metas[0], "folder swapped with " + two.string(), false, [one, two](fs::path const& b) {
                      fs::rename(b / one, b / "derived" / "swap");
                      fs::rename(b / two, b / one);
                      fs::rename(b / "derived" / "swap", b / two);
                    }});
    list.push_back({result_metas[0], "a link to " + result_metas[1] + ", its checksum copied", false,
                    [one, two](fs::path const& b) {
                      fs::remove(b / one / "meta.json");
                      fs::create_symlink(b / two / "meta.json", b / one / "meta.json");
                      fs::copy_file(b / two / "meta.sum", b / one / "meta.sum", fs::copy_options::overwrite_existing);
                    }});
  }
  // A bundle written now records that its derived metadata carries sums:
  // a sum deleted, alone or with its meta.json edited, is damage, never a
  // folder of an older bundle read as it stands.
  for (auto const& file : files) {
    if (fs::path(file).extension() != ".sum") continue;
    std::string const meta = (fs::path(file).parent_path() / (fs::path(file).stem().string() + ".json")).string();
    if (!fs::exists(intact / meta)) continue;
    list.push_back({file, "deleted", false, [file](fs::path const& b) { fs::remove(b / file); }});
    std::string const text = slurp(intact / meta);
    auto const keys = integer_keys(text);
    if (keys.empty()) continue;
    list.push_back({meta, "huge " + keys.front() + ", its meta.sum deleted", false,
                    [file, meta, key = keys.front(), text](fs::path const& b) {
                      std::regex const value("(\"" + key + R"re("\s*:\s*)\d+)re");
                      spill(b / meta, std::regex_replace(text, value, "$1" "18446744073709551615",
                                                         std::regex_constants::format_first_only));
                      fs::remove(b / file);
                    }});
  }
  std::string const pointer = "derived/layout/active.json";
  if (fs::exists(intact / pointer)) {
    for (char const* text : {R"({"slot": "../multilevel"})", R"({"slot": "nosuch"})"})
      list.push_back({pointer, std::string("holding ") + text, false,
                      [pointer, text](fs::path const& b) { spill(b / pointer, text); }});
    list.push_back({pointer, "a folder", false, [pointer](fs::path const& b) {
                      fs::remove(b / pointer);
                      fs::create_directory(b / pointer);
                    }});
    // Every layout of this release is saved with the pointer, so in a bundle
    // that records its sums a pointer gone is a lost file, not the first slot.
    list.push_back({pointer, "deleted", false, [pointer](fs::path const& b) { fs::remove(b / pointer); }, {}, true});
  }
  return list;
}

enum class Outcome { Refused, Right, Told, Edited, Fault };

TEST(BundleMutationWalk, EveryCommandRefusesADamagedFileInWordsOrAnswersAsOverTheIntactOne) {
  ScratchDir tmp;
  fs::path const intact = tmp / "intact.orbel";
  for (auto const& words : std::vector<std::vector<std::string>>{
           {"generate", "--nodes", "120", "--edges", "400", "--community-size", "20", "--out", intact.string()},
           {"layout", intact.string(), "--algorithm", "multilevel"},
           {"analyze", intact.string(), "--only", "pagerank,leiden,fastrp"},
           {"index", intact.string()}}) {
    auto const done = run(words);
    ASSERT_EQ(done.status, 0) << words[0] << ": " << done.err;
  }
  fs::path const positions = tmp / "positions.csv";
  ASSERT_EQ(run({"export-positions", intact.string(), "--out", positions.string()}).status, 0);
  std::string const some_id = [&] {
    std::string const text = slurp(positions);
    auto const line = text.find('\n') + 1;
    return text.substr(line, text.find(',', line) - line);
  }();

  using W = std::vector<std::string>;
  std::vector<Command> const commands = {
      {"info", [](auto& b, auto&, auto&) { return W{"info", b.string()}; }, {}},
      {"layouts", [](auto& b, auto&, auto&) { return W{"layouts", b.string()}; }, {}},
      {"export gexf", [](auto& b, auto&, auto& o) { return W{"export", b.string(), "--out", (o / "g.gexf").string()}; },
       {"g.gexf"}},
      {"export graphml",
       [](auto& b, auto&, auto& o) { return W{"export", b.string(), "--out", (o / "g.graphml").string()}; },
       {"g.graphml"}},
      {"export-positions",
       [](auto& b, auto&, auto& o) { return W{"export-positions", b.string(), "--out", (o / "p.csv").string()}; },
       {"p.csv", "p.meta.json"}},
      {"similar", [&](auto& b, auto&, auto&) { return W{"similar", b.string(), some_id}; }, {}},
      {"suggest", [&](auto& b, auto&, auto&) { return W{"suggest", b.string(), some_id}; }, {}},
      {"diff", [](auto& b, auto& i, auto&) { return W{"diff", i.string(), b.string()}; }, {}},
      {"layout-quality", [](auto& b, auto&, auto&) { return W{"layout-quality", b.string()}; }, {}},
      {"snapshot",
       [](auto& b, auto&, auto& o) { return W{"snapshot", b.string(), "--out", (o / "s.png").string(), "--size", "64",
                                             "--edges"}; },
       {"s.png"}},
      {"render svg", [](auto& b, auto&, auto& o) { return W{"render", b.string(), "--out", (o / "r.svg").string()}; },
       {"r.svg"}},
      {"share", [](auto& b, auto&, auto& o) { return W{"share", b.string(), "--out", (o / "share").string()}; },
       {"share/data.js"}},
      {"analyze", [](auto& b, auto&, auto&) { return W{"analyze", b.string(), "--only", "pagerank,wcc"}; },
       {"@derived/analysis/pagerank/pagerank.f64"}, true},
      {"layout", [](auto& b, auto&, auto&) { return W{"layout", b.string(), "--algorithm", "multilevel"}; },
       {"@derived/layout/multilevel/positions.f32"}, true},
      {"import-positions",
       [&](auto& b, auto&, auto&) { return W{"import-positions", b.string(), positions.string()}; },
       {"@derived/layout/imported/positions.f32"}, true},
      {"layout --anchor-from .",
       [](auto& b, auto&, auto&) {
         return W{"layout", b.string(), "--algorithm", "multilevel", "--slot", "anchored", "--anchor-from", "."};
       },
       {"@derived/layout/anchored/positions.f32"}, true},
      {"verify", [](auto& b, auto&, auto&) { return W{"verify", b.string()}; }, {}},
  };

  // The commands that read the active layout.
  std::set<std::string> const active_readers = {"layouts", "export gexf", "export graphml", "export-positions",
                                                "layout-quality", "snapshot", "render svg", "share",
                                                "layout --anchor-from .", "verify"};
  for (auto const& name : active_readers)
    ASSERT_TRUE(std::any_of(commands.begin(), commands.end(), [&](Command const& c) { return c.name == name; }))
        << name;

  std::vector<std::string> files;
  for (auto const& entry : fs::recursive_directory_iterator(intact))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), intact).string());
  std::sort(files.begin(), files.end());

  // The answers over the intact bundle, each over a copy of its own.
  std::vector<Answer> reference;
  for (std::size_t c = 0; c < commands.size(); ++c) {
    fs::path const copy = store::testing::copy_bundle(intact, tmp / fmt::format("ref{}.orbel", c));
    reference.push_back(answer(commands[c], copy, intact, tmp / fmt::format("ref{}", c)));
    ASSERT_EQ(reference.back().ran.status, 0) << commands[c].name << ": " << reference.back().ran.err;
    for (auto const& [name, bytes] : reference.back().files) ASSERT_NE(bytes, "<none>") << commands[c].name << name;
  }

  std::vector<Mutation> const mutations = mutations_of(intact, files);
  struct Row {
    std::string where;
    Outcome outcome;
    std::string why;
  };
  std::vector<std::vector<Row>> rows(mutations.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next++) < mutations.size();) {
      Mutation const& mutation = mutations[k];
      fs::path const base = tmp / fmt::format("m{}", k);
      fs::path const damaged = base / "bundle.orbel";
      fs::create_directories(base);
      store::testing::copy_bundle(intact, damaged);
      mutation.apply(damaged);
      std::optional<bool> verified;
      for (std::size_t c = 0; c < commands.size(); ++c) {
        Command const& command = commands[c];
        fs::path bundle = damaged;
        if (command.changes_bundle) {
          bundle = base / fmt::format("w{}.orbel", c);
          fs::copy(damaged, bundle, fs::copy_options::recursive);
        }
        Answer const got = answer(command, bundle, intact, base / fmt::format("o{}", c));
        Row row{fmt::format("{} over {} {}", command.name, mutation.file, mutation.what), Outcome::Fault, {}};
        Ran const& r = got.ran;
        if (r.end == Ran::End::Signalled) row.why = "ended by a signal: " + r.err;
        else if (r.end == Ran::End::Hung) row.why = "still running at the hang guard";
        else if (r.status != 0) {
          bool const worded = r.status == 1 && r.err.find("Error: ") != std::string::npos &&
                              r.err.find("runtime error") == std::string::npos &&
                              r.err.find("Sanitizer") == std::string::npos;
          row.outcome = worded ? Outcome::Refused : Outcome::Fault;
          row.why = r.err;
        } else if (got.out == reference[c].out && got.files == reference[c].files) {
          bool const read_past = mutation.lost_pointer && active_readers.contains(command.name);
          row.outcome = read_past ? Outcome::Fault : Outcome::Right;
          if (read_past) row.why = "answered as over the intact bundle, its active layout lost";
        } else if (r.out.find("unreadable") != std::string::npos &&
                   (r.out.find(fs::path(mutation.file).filename().string()) != std::string::npos ||
                    (!mutation.partner.empty() &&
                     r.out.find(fs::path(mutation.partner).parent_path().string() + "/") != std::string::npos))) {
          row.outcome = Outcome::Told;
        } else {
          if (mutation.consistent && !verified)
            verified = run_program({"verify", damaged.string()}, base / "verify").status == 0;
          row.outcome = mutation.consistent && *verified ? Outcome::Edited : Outcome::Fault;
          row.why = got.out != reference[c].out ? "stdout differs:\n" + got.out + "\nintact:\n" + reference[c].out
                                                : "a written file differs";
          for (auto const& [name, bytes] : got.files)
            if (bytes != reference[c].files.at(name)) row.why += " (" + name + ")";
        }
        rows[k].push_back(std::move(row));
      }
      std::error_code ec;
      fs::remove_all(base, ec);
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) workers.emplace_back(work);
  for (auto& w : workers) w.join();

  std::map<Outcome, std::size_t> tally;
  for (auto const& list : rows)
    for (auto const& row : list) {
      ++tally[row.outcome];
      EXPECT_NE(row.outcome, Outcome::Fault) << row.where << ": " << row.why.substr(0, 2000);
    }
  std::cout << fmt::format("{} files, {} mutations, {} commands, {} runs: refused in words {}, right {}, answered "
                           "and told {}, edited and answered {}, other {}\n",
                           files.size(), mutations.size(), commands.size(), mutations.size() * commands.size(),
                           tally[Outcome::Refused], tally[Outcome::Right], tally[Outcome::Told],
                           tally[Outcome::Edited], tally[Outcome::Fault]);
  if (std::getenv("ORBEL_WALK_TRACE"))
    for (auto const& list : rows)
      for (auto const& row : list)
        if (row.outcome == Outcome::Edited) std::cout << "edited: " << row.where << "\n";
}

}  // namespace
}  // namespace orbel::cli
