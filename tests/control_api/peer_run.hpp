#pragma once
// Running a test-only Python peer of tests/control_api/peers under Debian's
// interpreter: its input goes to a temporary file named as its one argument,
// and its standard output comes back as text.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::control_api::testing {

inline std::filesystem::path source_dir() {
  if (const char* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

// Empty when the module imports under /usr/bin/python3, else the reason to skip.
inline std::string python_module_missing(std::string_view module) {
  const std::string cmd = "/usr/bin/python3 -c 'import " + std::string(module) + "' > /dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) return {};
  return "python module " + std::string(module) + " is missing under /usr/bin/python3 (scripts/install-deps.sh)";
}

// None when the script failed.
inline std::optional<std::string> run_python_peer(std::string_view script, const std::string& input) {
  const auto in = std::filesystem::temp_directory_path() /
                  ("orbel-control-api-peer-" + std::to_string(::getpid()) + "-" + std::string(script) + ".txt");
  std::ofstream(in) << input;
  const std::string cmd = "/usr/bin/python3 '" +
                          (source_dir() / "tests" / "control_api" / "peers" / script).string() + "' '" +
                          in.string() + "'";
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

}  // namespace orbel::control_api::testing
