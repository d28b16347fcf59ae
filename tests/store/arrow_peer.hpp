#pragma once
// Runs the apache-arrow peer scripts of tests/store/js with node. The peer is
// installed by scripts/install-deps.sh into .npm-peers; tests that need it
// skip with a message naming what is missing.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orbel::store::arrow::arrow_test {

inline std::filesystem::path source_dir() {
  if (auto const* env = std::getenv("ORBEL_SOURCE_DIR")) return env;
  return ORBEL_SOURCE_DIR;
}

inline std::filesystem::path peer_modules() { return source_dir() / ".npm-peers" / "node_modules"; }

// Empty when node and apache-arrow are present, else the reason to skip.
inline std::string peer_missing() {
  if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
  if (!std::filesystem::exists(peer_modules() / "apache-arrow" / "package.json"))
    return "apache-arrow is not installed in " + peer_modules().string() + " (run scripts/install-deps.sh)";
  return {};
}

inline std::string quoted(std::string const& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `node tests/store/js/{script} args...` and returns its standard output
// parsed as JSON (null for no output), or none when it failed.
inline std::optional<nlohmann::json> run_peer(std::string const& script, std::vector<std::string> const& args) {
  std::string cmd = "NODE_PATH=" + quoted(peer_modules().string()) + " node " +
                    quoted((source_dir() / "tests" / "store" / "js" / script).string());
  for (auto const& a : args) cmd += " " + quoted(a);
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "peer failed: " << cmd;
    return std::nullopt;
  }
  if (out.empty()) return nlohmann::json();
  return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace orbel::store::arrow::arrow_test

#define ORBEL_REQUIRE_ARROW_PEER()                                         \
  do {                                                                     \
    auto missing = ::orbel::store::arrow::arrow_test::peer_missing();      \
    if (!missing.empty()) GTEST_SKIP() << "apache-arrow peer: " << missing; \
  } while (0)
