#pragma once
// Running a test-only peer script of tests/<module>/peers: its input goes to a
// temporary file named as its one argument, and its standard output comes
// back as text. Python peers run under Debian's interpreter, node peers with
// the project's pinned npm peers (scripts/install-deps.sh installs both).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::test {

inline constexpr char kPython[] = "/usr/bin/python3";

// Node 20's engine can deadlock at exit when a background compile waits for a
// collection the draining main thread never starts (seen once in a full test
// run, the peer's work all written). Without background tasks it cannot.
inline constexpr char kNodeSingleThreaded[] = "--single-threaded";

inline std::filesystem::path source_dir() {
  if (auto const* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

inline std::filesystem::path npm_modules() { return source_dir() / ".npm-peers" / "node_modules"; }

// `program` itself when it names a path, else its first executable match on
// PATH; empty when there is none.
inline std::string find_on_path(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return std::string(program);
  char const* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    auto const colon = rest.find(':');
    std::string_view const dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    auto const candidate = std::filesystem::path(dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Empty when the python module imports under /usr/bin/python3, else the reason.
inline std::string python_module_missing(std::string_view module) {
  auto const run = run_program({kPython, "-c", "import " + std::string(module)});
  if (run && run->status == 0) return {};
  return "python module " + std::string(module) + " is missing under /usr/bin/python3 (scripts/install-deps.sh)";
}

// Empty when node and the npm package are present, else the reason.
inline std::string npm_package_missing(std::string_view package) {
  if (find_on_path("node").empty()) return "node is not installed";
  if (!std::filesystem::exists(npm_modules() / package / "package.json"))
    return "npm package " + std::string(package) + " is not installed in " + npm_modules().string() +
           " (scripts/install-deps.sh)";
  return {};
}

// Runs tests/<module>/peers/<script> with `interpreter` ("/usr/bin/python3"
// or "node") from an argument vector; none when the peer failed, whose
// error output then goes to the test's own.
inline std::optional<std::string> run_peer(std::string_view interpreter, std::string_view module,
                                           std::string_view script, std::string const& input) {
  auto const in = std::filesystem::temp_directory_path() /
                  ("orbel-" + std::string(module) + "-peer-" + std::to_string(::getpid()) + "-" +
                   std::string(script) + ".txt");
  std::ofstream(in) << input;
  std::string const program = find_on_path(interpreter);
  std::optional<ProgramRun> run;
  if (!program.empty()) {
    std::vector<std::string> args{program};
    if (interpreter == "node") args.emplace_back(kNodeSingleThreaded);
    args.push_back((source_dir() / "tests" / module / "peers" / script).string());
    args.push_back(in.string());
    run = run_program(args, {{"NODE_PATH", npm_modules().string()}});
  }
  std::filesystem::remove(in);
  if (!run || run->status != 0) {
    std::cerr << "peer " << script << " failed" << (run ? ":\n" + run->err : std::string(" to start")) << '\n';
    return std::nullopt;
  }
  if (!run->err.empty()) std::cerr << run->err;
  return run->out;
}

// Runs `script` with /usr/bin/python3 over a file holding `input` (its
// sys.argv[1]), from an argument vector; what it printed, or none when it
// failed, whose error output then goes to the test's own. The file is removed.
inline std::optional<std::string> run_python_over(std::string const& script, std::string const& input) {
  auto const in = std::filesystem::temp_directory_path() / ("orbel-python-input-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(in) << input;
  auto const run = run_program({kPython, "-c", script, in.string()});
  std::filesystem::remove(in);
  if (!run || run->status != 0) {
    std::cerr << "python3 failed" << (run ? ":\n" + run->err : std::string(" to start")) << '\n';
    return std::nullopt;
  }
  return run->out;
}

}  // namespace orbel::test
