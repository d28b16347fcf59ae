#pragma once
// Running one python3 peer script of bench/peers under Debian's interpreter
// and collecting the "METRIC key value" lines it prints.

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbel::bench {

// The METRIC lines of bench/peers/`script` run with `args` (each quoted),
// or none when it failed or printed no "algorithm_s". Its standard error is
// dropped: peers' import warnings would drown the table.
inline std::optional<std::map<std::string, std::string>> run_peer_metrics(std::string const& script,
                                                                          std::vector<std::string> const& args) {
  auto const path = std::filesystem::path(__FILE__).parent_path() / "peers" / script;
  std::string cmd = "/usr/bin/python3 '" + path.string() + "'";
  for (auto const& a : args) cmd += " '" + a + "'";
  cmd += " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) out.append(buf, k);
  if (::pclose(p) != 0) return std::nullopt;
  std::map<std::string, std::string> metrics;
  for (std::size_t pos = 0; (pos = out.find("METRIC ", pos)) != std::string::npos;) {
    auto const eol = std::min(out.find('\n', pos), out.size());
    auto const line = out.substr(pos + 7, eol - pos - 7);
    auto const space = line.find(' ');
    metrics[line.substr(0, space)] = line.substr(space + 1);
    pos = eol;
  }
  if (!metrics.contains("algorithm_s")) return std::nullopt;
  return metrics;
}

}  // namespace orbel::bench
