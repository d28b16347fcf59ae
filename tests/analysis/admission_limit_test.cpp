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
    return run_program_under_address_limit({test_paths::kGraphBin, "analyze", bundle.string(), "--only", "degree,null", "--param",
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
