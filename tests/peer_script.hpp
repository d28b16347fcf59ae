#pragma once
// Running a test-only peer script of tests/<module>/peers: its input goes to a
// temporary file named as its one argument, and its standard output comes
// back as text. Python peers run under Debian's interpreter, node peers with
// the project's pinned npm peers (scripts/install-deps.sh installs both).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::test {

inline constexpr char kPython[] = "/usr/bin/python3";

inline std::filesystem::path source_dir() {
  if (auto const* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

inline std::filesystem::path npm_modules() { return source_dir() / ".npm-peers" / "node_modules"; }

// Empty when the python module imports under /usr/bin/python3, else the reason.
inline std::string python_module_missing(std::string_view module) {
  std::string const cmd = std::string(kPython) + " -c 'import " + std::string(module) + "' > /dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) return {};
  return "python module " + std::string(module) + " is missing under /usr/bin/python3 (scripts/install-deps.sh)";
}

// Empty when node and the npm package are present, else the reason.
inline std::string npm_package_missing(std::string_view package) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
  if (!std::filesystem::exists(npm_modules() / package / "package.json"))
    return "npm package " + std::string(package) + " is not installed in " + npm_modules().string() +
           " (scripts/install-deps.sh)";
  return {};
}

// Runs tests/<module>/peers/<script> with `interpreter` ("/usr/bin/python3"
// or "node"); none when the peer failed.
inline std::optional<std::string> run_peer(std::string_view interpreter, std::string_view module,
                                           std::string_view script, std::string const& input) {
  auto const in = std::filesystem::temp_directory_path() /
                  ("orbel-" + std::string(module) + "-peer-" + std::to_string(::getpid()) + "-" +
                   std::string(script) + ".txt");
  std::ofstream(in) << input;
  std::string const cmd = "NODE_PATH='" + npm_modules().string() + "' " + std::string(interpreter) + " '" +
                          (source_dir() / "tests" / module / "peers" / script).string() + "' '" + in.string() + "'";
  std::string out;
  int status = -1;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
    status = ::pclose(p);
  }
  std::filesystem::remove(in);
  if (status != 0) return std::nullopt;
  return out;
}

}  // namespace orbel::test
