// Every command that reads a dataset and writes an --out, run as a child
// process of the test against the destinations that are not a plain new file:
// /dev/stdout with standard output sent to a file and to a pipe, a FIFO, a
// link to /proc/self/fd/1 (each written in place, never replaced, with no
// side file beside it) and a path inside the dataset it reads (refused, the
// bundle untouched).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output_destination.hpp"
#include "cli/command_table.hpp"
#include "cli/command_writes.hpp"
#include "cli/run_fixture.hpp"
#include "cli/writer_samples.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::run;
using testing::ScratchDir;

constexpr auto kDeadline = std::chrono::seconds(120);

std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> with_program(std::vector<std::string> words) {
  words.insert(words.begin(), ORBEL_GRAPH_BIN);
  return words;
}

// Waits for `pid` until the deadline; kills it when it is still running then.
int wait_bounded(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::usleep(10'000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program with its standard output on a pipe the test reads to the end.
testing::Ran run_into_pipe(std::vector<std::string> const& words) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, {}, "pipe failed"};
  std::vector<std::string> argv_text = with_program(words);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int const spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return {-1, {}, "spawn failed"};
  }
  auto const deadline = Clock::now() + kDeadline;
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) {
      if (Clock::now() > deadline) break;
      continue;
    }
    ssize_t const n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return {wait_bounded(pid, deadline), got, {}};
}

// Starts the program with its two output streams sent to the given files;
// the process id, or -1.
pid_t start_program(std::vector<std::string> const& words, fs::path const& out, fs::path const& err) {
  std::vector<std::string> argv_text = with_program(words);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A child that reads the FIFO at `fifo` to its end into `into`.
pid_t start_fifo_reader(fs::path const& fifo, fs::path const& into) {
  pid_t const pid = ::fork();
  if (pid != 0) return pid;
  int const in = ::open(fifo.c_str(), O_RDONLY);
  int const out = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) ::_exit(2);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(in, buf, sizeof buf)) > 0)
    if (::write(out, buf, static_cast<std::size_t>(n)) != n) ::_exit(3);
  ::_exit(n == 0 ? 0 : 4);
}

// Ends the reader: when the program never opened the FIFO, opening it for
// writing here lets the reader see its end.
int finish_fifo_reader(pid_t reader, fs::path const& fifo) {
  struct stat st{};
  if (::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    auto const until = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(reader, &status, WNOHANG) == 0 && Clock::now() < until) {
      int const fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      ::usleep(10'000);
    }
  }
  return wait_bounded(reader, Clock::now() + kDeadline);
}

bool dev_stdout_is_the_system_link() {
  struct stat st{};
  if (::lstat("/dev/stdout", &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  std::error_code ec;
  return fs::read_symlink("/dev/stdout", ec) == "/proc/self/fd/1";
}

std::set<std::string> names_in(fs::path const& dir) {
  std::set<std::string> names;
  for (auto const& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::set<std::string> dev_stdout_neighbours() {
  std::set<std::string> names;
  for (auto const& e : fs::directory_iterator("/dev"))
    if (auto n = e.path().filename().string(); n.starts_with("stdout") && n != "stdout") names.insert(n);
  return names;
}

class OutputDestination : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    bundle_ = (dir_->path() / "karate.orbel").string();
    other_ = (dir_->path() / "other.orbel").string();
    for (auto const& b : {bundle_, other_}) {
      auto imported = run({"import", std::string(ORBEL_TEST_DATA) + "/cli/karate.csv", "--out", b, "--undirected"});
      ASSERT_EQ(imported.status, 0) << imported.err;
      auto laid = run({"layout", b, "--epochs", "20"});
      ASSERT_EQ(laid.status, 0) << laid.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
  static std::string bundle_, other_;
};

ScratchDir* OutputDestination::dir_ = nullptr;
std::string OutputDestination::bundle_;
std::string OutputDestination::other_;

struct Command {
  char const* what;
  std::vector<std::string> words;  // the output option follows
  char const* suffix;              // of a named destination
  char const* holds;               // bytes the output holds
  bool named_by_suffix = false;    // refuses /dev/stdout: the format comes from the name
  char const* side_note = nullptr;  // the note about a side file left out
  char const* out_option = "--out";
};

std::vector<Command> commands(std::string const& b, std::string const& other) {
  std::vector<std::string> const small{"--width", "64", "--height", "48"};
  auto w = [&](std::vector<std::string> words, bool sized = false) {
    if (sized) words.insert(words.end(), small.begin(), small.end());
    return words;
  };
  return {
      {"render png", w({"render", b, "--format", "png"}, true), ".png", "\x89PNG"},
      {"render svg", w({"render", b, "--format", "svg"}, true), ".svg", "<svg"},
      {"export graphml", {"export", b, "--format", "graphml"}, ".graphml", "<graphml"},
      {"export gexf", {"export", b, "--format", "gexf"}, ".gexf", "<gexf"},
      {"export-positions", {"export-positions", b}, ".csv", "id,x,y", false, "description"},
      {"compose still", w({"compose", b, "still"}, true), ".png", "\x89PNG", true, "render report"},
      {"snapshot", {"snapshot", b, "--size", "64"}, ".png", "\x89PNG", true},
      {"layout-quality", {"layout-quality", b}, ".json", "\"algorithm\""},
      {"diff --json", {"diff", other, b}, ".json", "\"nodes\"", false, nullptr, "--json"},
  };
}

// The walk below names its writers by hand, each with the bytes its output
// starts with; every command whose row declares a named file it writes, and
// that runs without a GPU, is in it.
TEST_F(OutputDestination, TheStreamWalkHoldsEveryWriterOfANamedFile) {
  auto const walked = commands(bundle_, other_);
  for (auto const& sample : testing::samples()) {
    auto const cli = testing::parsed(testing::filled(sample.words, bundle_, "out"));
    ASSERT_TRUE(cli);
    bool names_a_file = false;
    for (auto const& w : command_writes(*cli).writes) names_a_file = names_a_file || w.kind == WriteKind::File;
    if (!names_a_file || !sample.runs) continue;
    bool found = false;
    for (auto const& c : walked) found = found || c.words.front() == sample.command;
    EXPECT_TRUE(found) << "`" << sample.command << "` writes a file it is named, but the stream walk has no line for it";
  }
}

TEST_F(OutputDestination, NonRegularDestinationsAreWrittenInPlaceWithNoSideFileBesideThem) {
  ASSERT_TRUE(dev_stdout_is_the_system_link()) << "the test needs /dev/stdout as the system makes it";
  std::set<std::string> const dev_before = dev_stdout_neighbours();
  int serial = 0;
  for (auto const& c : commands(bundle_, other_)) {
    SCOPED_TRACE(c.what);
    fs::path const folder = dir_->path() / fmt::format("case-{}", ++serial);
    fs::create_directories(folder);
    auto words_to = [&](std::string const& out) {
      auto words = c.words;
      words.insert(words.end(), {c.out_option, out});
      return words;
    };
    auto expect_output = [&](std::string const& got, std::string const& where) {
      EXPECT_NE(got.find(c.holds), std::string::npos) << where << " holds: " << got.substr(0, 200);
    };

    if (!c.named_by_suffix) {
      // /dev/stdout with standard output sent to a file, then to a pipe.
      auto to_file = test::run_program(with_program(words_to("/dev/stdout")));
      ASSERT_TRUE(to_file);
      EXPECT_EQ(to_file->status, 0) << to_file->err;
      expect_output(to_file->out, "the file standard output went to");
      if (c.side_note) {
        EXPECT_NE(to_file->err.find(c.side_note), std::string::npos) << to_file->err;
      }
      EXPECT_TRUE(dev_stdout_is_the_system_link());

      auto to_pipe = run_into_pipe(words_to("/dev/stdout"));
      EXPECT_EQ(to_pipe.status, 0);
      expect_output(to_pipe.out, "the pipe");
      EXPECT_TRUE(dev_stdout_is_the_system_link());
    }

    // A FIFO, read to its end by another process.
    fs::path const fifo = folder / (std::string("fifo") + c.suffix);
    fs::path const caught = folder / "caught";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t const reader = start_fifo_reader(fifo, caught);
    auto fifo_run = test::run_program(with_program(words_to(fifo.string())));
    ASSERT_TRUE(fifo_run);
    EXPECT_EQ(finish_fifo_reader(reader, fifo), 0);
    EXPECT_EQ(fifo_run->status, 0) << fifo_run->err;
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo))) << "the FIFO is still there";
    expect_output(slurp(caught), "what the FIFO's reader got");
    if (c.side_note) {
      EXPECT_NE(fifo_run->err.find(c.side_note), std::string::npos) << fifo_run->err;
    }

    // A link to this process's standard output, which goes to a file.
    fs::path const link = folder / (std::string("fd") + c.suffix);
    fs::create_symlink("/proc/self/fd/1", link);
    auto via_link = test::run_program(with_program(words_to(link.string())));
    ASSERT_TRUE(via_link);
    EXPECT_EQ(via_link->status, 0) << via_link->err;
    expect_output(via_link->out, "standard output through the link");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "/proc/self/fd/1");

    // Nothing beside them: no side file, no temporary.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"caught", fifo.filename().string(), link.filename().string()}));
  }
  EXPECT_EQ(dev_stdout_neighbours(), dev_before) << "nothing was written into /dev";
}

TEST_F(OutputDestination, AnOutInsideTheDatasetItReadsIsRefusedAndTheBundleKept) {
  std::string const manifest_before = slurp(fs::path(bundle_) / "manifest.json");
  std::set<std::string> const names_before = names_in(bundle_);
  struct Inside {
    char const* what;
    std::string out;
  };
  std::vector<Inside> const places{
      {"its manifest", bundle_ + "/manifest.json"},
      {"a new file in it", bundle_ + "/map.png"},
      {"the bundle itself", bundle_},
      {"through .. and a link", (dir_->path() / "alias" / ".." / "alias" / "manifest.json").string()},
  };
  std::error_code ec;
  fs::create_symlink(bundle_, dir_->path() / "alias", ec);
  for (auto const& c : commands(bundle_, other_)) {
    for (auto const& place : places) {
      SCOPED_TRACE(fmt::format("{} into {}", c.what, place.what));
      auto words = c.words;
      words.insert(words.end(), {c.out_option, place.out});
      auto ran = test::run_program(with_program(words));
      ASSERT_TRUE(ran);
      EXPECT_NE(ran->status, 0);
      EXPECT_NE(ran->err.find("is inside the dataset"), std::string::npos) << ran->err;
      EXPECT_EQ(slurp(fs::path(bundle_) / "manifest.json"), manifest_before);
      EXPECT_EQ(names_in(bundle_), names_before);
    }
  }
  // A share, whose --out is a folder, and reading the other bundle into this one.
  for (auto const& words : std::vector<std::vector<std::string>>{
           {"share", bundle_, "--out", bundle_ + "/site", "--force"},
           {"share", bundle_, "--out", bundle_, "--force"},
           {"diff", bundle_, other_, "--json", other_ + "/report.json"},
       }) {
    SCOPED_TRACE(words[0]);
    auto ran = test::run_program(with_program(words));
    ASSERT_TRUE(ran);
    EXPECT_NE(ran->status, 0);
    EXPECT_NE(ran->err.find("is inside the dataset"), std::string::npos) << ran->err;
  }
  EXPECT_EQ(names_in(bundle_), names_before);
  auto verified = run({"verify", bundle_});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  // Beside the bundle is not inside it.
  auto beside = run({"export-positions", bundle_, "--out", bundle_ + "-positions.csv"});
  EXPECT_EQ(beside.status, 0) << beside.err;
}

// A descriptor open on a bundle file by another name (a hard link outside the
// bundle) is that file: told by its device and inode, not by its path.
TEST_F(OutputDestination, ADescriptorOnAHardLinkOfABundleFileIsInsideTheBundle) {
  fs::path const link = dir_->path() / "manifest-link.json";
  fs::create_hard_link(fs::path(bundle_) / "manifest.json", link);
  fs::path const plain = dir_->path() / "plain.json";
  std::ofstream(plain) << "{}";
  fs::create_hard_link(plain, dir_->path() / "plain-link.json");
  struct Case {
    fs::path opened;
    bool inside;
  };
  for (auto const& c : std::vector<Case>{{link, true}, {plain, false}}) {
    SCOPED_TRACE(c.opened.string());
    int const fd = ::open(c.opened.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    auto const refused = out_inside_dataset(fmt::format("/dev/fd/{}", fd), bundle_);
    ::close(fd);
    EXPECT_EQ(refused.has_value(), c.inside);
  }
}

TEST_F(OutputDestination, AShareRefusesAnOutThatCannotHoldAFolder) {
  ASSERT_TRUE(dev_stdout_is_the_system_link());
  fs::path const fifo = dir_->path() / "share-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (std::string const& out : {std::string("/dev/stdout"), fifo.string()}) {
    for (bool const force : {false, true}) {
      SCOPED_TRACE(fmt::format("{} force={}", out, force));
      std::vector<std::string> words{"share", bundle_, "--out", out};
      if (force) words.push_back("--force");
      auto ran = test::run_program(with_program(words));
      ASSERT_TRUE(ran);
      EXPECT_NE(ran->status, 0);
      EXPECT_NE(ran->err.find("a share is a folder"), std::string::npos) << ran->err;
      EXPECT_TRUE(dev_stdout_is_the_system_link());
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
  }
}

TEST_F(OutputDestination, AShareOverAnEarlierShareLeavesOnlyTheNewOne) {
  fs::path const parent = dir_->path() / "shares";
  fs::create_directories(parent);
  fs::path const site = parent / "site";
  auto first = run({"share", bundle_, "--out", site.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  std::ofstream(site / "data.js") << "window.ORBEL_DATA = {\"earlier\": true};\n";
  auto second = run({"share", bundle_, "--out", site.string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(slurp(site / "data.js").find("earlier"), std::string::npos);
  EXPECT_EQ(names_in(parent), std::set<std::string>{"site"}) << "no staged or set-aside share is left";
}

// Two writers of a bundle to one new name, neither with --force, started
// together (two imports, two generates): however they interleave, at most one
// succeeds, the bundle left is whole, and the other fails saying the name is
// taken (at its start, or when it came to commit and found the first one's
// bundle there) without taking that bundle away.
TEST_F(OutputDestination, TwoWritersToOneNewNameNeverBothSucceed) {
  fs::path const csv = dir_->path() / "chain.csv";
  {
    std::ofstream out(csv);
    out << "source,target\n";
    for (int i = 0; i < 200000; ++i) out << i << ',' << i + 1 << '\n';
  }
  struct Writer {
    char const* what;
    std::vector<std::string> words;  // --out follows
  };
  std::vector<Writer> const writers{
      {"import", {"import", csv.string()}},
      {"generate", {"generate", "--nodes", "20000", "--edges", "60000"}},
  };
  for (auto const& w : writers) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(fmt::format("{} round {}", w.what, round));
      std::string const dest = (dir_->path() / fmt::format("race-{}-{}.orbel", w.what, round)).string();
      auto words = w.words;
      words.insert(words.end(), {"--out", dest});
      fs::path const logs = dir_->path() / fmt::format("logs-{}-{}", w.what, round);
      fs::create_directories(logs);
      auto const deadline = Clock::now() + kDeadline;
      pid_t const first = start_program(words, logs / "out-1", logs / "err-1");
      pid_t const second = start_program(words, logs / "out-2", logs / "err-2");
      ASSERT_GT(first, 0);
      ASSERT_GT(second, 0);
      int const status[2] = {wait_bounded(first, deadline), wait_bounded(second, deadline)};
      std::string const err[2] = {slurp(logs / "err-1"), slurp(logs / "err-2")};
      EXPECT_EQ((status[0] == 0) + (status[1] == 0), 1) << err[0] << "\n" << err[1];
      for (int i = 0; i < 2; ++i) {
        if (status[i] == 0) continue;
        bool const named = err[i].find("already exists") != std::string::npos ||
                           err[i].find("appeared while this") != std::string::npos;
        EXPECT_TRUE(named) << "status " << status[i] << ": " << err[i];
      }
      auto verified = run({"verify", dest});
      EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
      for (auto const& name : names_in(dir_->path())) EXPECT_EQ(name.find(".staging-"), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace orbel::cli
