// Admission near the memory budget, end to end: `orbel-graph analyze` runs in
// a child whose address space is limited (RLIMIT_AS), where the budget is
// what the process may still map. A run of `degree` and then the null model,
// whose replicas' values the budget admits, is sized at 85 % to 100 % of that
// budget: each run is either refused in words before anything is stored, or
// stores both results. None may end "ran out of memory", be ended by a
// signal, or store `degree` and then fail.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "spawn_program.hpp"
#include "store/bundle_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::test {
namespace {

namespace fs = std::filesystem;

// `args` run from an argument vector in a child limited to `address_space`
// bytes of address space; its outputs are collected from files.
std::optional<ProgramRun> run_limited(std::vector<std::string> const& args, std::uint64_t address_space,
                                      fs::path const& folder) {
  std::string const out_path = (folder / "child.out").string();
  std::string const err_path = (folder / "child.err").string();
  // Everything the child uses is made before the fork: after it, only calls
  // that are safe in a child of a threaded process.
  std::vector<std::string> text = args;
  std::vector<char*> argv;
  for (auto& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space);
  pid_t const pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    int const out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int const err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
  auto slurp = [](std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

// "{what} needs X GiB; Y of B GiB already reserved": (X, Y, B) in bytes.
struct Refusal {
  double needs, reserved, budget;
};
std::optional<Refusal> refusal_of(std::string const& text) {
  static const std::regex words(R"(needs ([0-9.]+) GiB; ([0-9.]+) of ([0-9.]+) GiB already reserved)");
  std::smatch m;
  if (!std::regex_search(text, m, words)) return std::nullopt;
  auto gib = [](std::string const& t) { return std::stod(t) * double(1ull << 30); };
  return Refusal{gib(m[1]), gib(m[2]), gib(m[3])};
}

// A stored null-model replica's values, as the budget counts them.
constexpr double kReplicaBytes = 64 * 7;
// The child's address space: enough for the program and a budget of about
// half a gibibyte, which the replicas fill in a few seconds on karate.
constexpr std::uint64_t kAddressSpace = 3ull << 29;

TEST(AdmissionLimit, ARunNearTheBudgetIsRefusedFirstOrCompletes) {
  store::testing::ScratchDir dir;
  auto const bundle = dir.path() / "karate.orbel";
  auto imported = run_program({test_paths::kGraphBin, "import",
                               (fs::path(test_paths::kTestData) / "cli" / "karate.csv").string(), "--out",
                               bundle.string(), "--undirected"});
  ASSERT_TRUE(imported && imported->status == 0) << (imported ? imported->err : "not started");
  auto const results = analysis::results_folder(bundle);
  auto stored = [&](std::string const& name) { return fs::exists(results / name / "meta.json"); };
  auto analyze = [&](std::uint64_t replicas) {
    return run_limited({test_paths::kGraphBin, "analyze", bundle.string(), "--only", "degree,null", "--param",
                        fmt::format("replicas={}", replicas), "--param", "sweeps=0.01"},
                       kAddressSpace, dir.path());
  };
  auto clear = [&] {
    std::error_code ec;
    fs::remove_all(results / "degree", ec);
    fs::remove_all(results / "null", ec);
  };

  // The budget the child has, read from its refusal of far too many replicas.
  auto probe = analyze(std::uint64_t(1) << 40);
  ASSERT_TRUE(probe);
  auto const told = refusal_of(probe->err);
  ASSERT_TRUE(told) << probe->err;
  ASSERT_FALSE(stored("degree")) << "a run refused for its memory stored a result first";
  double const room = told->budget - told->reserved;
  ASSERT_GT(room, 1e8) << probe->err;

  std::map<std::string, int> outcome;
  for (double share = 0.85; share <= 1.0 + 1e-9; share += 0.015) {
    auto const replicas = static_cast<std::uint64_t>(share * room / kReplicaBytes);
    SCOPED_TRACE(fmt::format("{:.1f} % of the budget ({} replicas)", share * 100, replicas));
    clear();
    auto ran = analyze(replicas);
    ASSERT_TRUE(ran) << "not started";
    std::string const said = ran->out + ran->err;
    bool const refused = ran->status > 0 && refusal_of(said) && !stored("degree") && !stored("null");
    bool const completed = ran->status == 0 && stored("degree") && stored("null");
    EXPECT_EQ(said.find("ran out of memory"), std::string::npos) << said;
    EXPECT_TRUE(refused || completed) << "status " << ran->status << ": " << said;
    ++outcome[refused ? "refused first" : completed ? "completed" : "other"];
  }
  clear();
  EXPECT_EQ(outcome["other"], 0);
  std::cout << fmt::format("[ admission ] budget {:.2f} GiB under a {:.2f} GiB address space: refused first {}, "
                           "completed {}, other {}\n",
                           told->budget / double(1ull << 30), double(kAddressSpace) / double(1ull << 30),
                           outcome["refused first"], outcome["completed"], outcome["other"]);
}

}  // namespace
}  // namespace orbel::test
