#pragma once
// One edge-list file in another order: its two end columns swapped and its
// data lines shuffled. Imported, the two files number the nodes and the
// edges differently and give the same undirected graph. With the two real
// networks the order tests compare outputs on.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "test_paths.hpp"

namespace orbel::test {

inline std::string slurp_file(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> nonempty_lines(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The file with its first two columns swapped and its data lines shuffled
// (a fixed permutation, the header kept first).
inline std::string swapped_and_shuffled(std::string const& text) {
  auto lines = nonempty_lines(text);
  for (auto& line : lines) {
    auto const a = line.find(',');
    auto const b = line.find(',', a + 1);
    auto const first = line.substr(0, a);
    auto const second = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    auto const rest = b == std::string::npos ? std::string() : line.substr(b);
    line = second + "," + first + rest;
  }
  std::mt19937_64 rng(168);
  for (std::size_t i = lines.size() - 1; i > 1; --i) std::swap(lines[i], lines[1 + rng() % i]);
  std::string out;
  for (auto const& l : lines) out += l + "\n";
  return out;
}

// Karate with an event day per edge, spread over six days by its ends.
inline std::string karate_with_days(std::string const& text) {
  auto lines = nonempty_lines(text);
  std::string out = lines[0] + ",at\n";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto const comma = lines[i].find(',');
    int const u = std::stoi(lines[i].substr(0, comma)), v = std::stoi(lines[i].substr(comma + 1));
    out += fmt::format("{},2020-01-0{}\n", lines[i], 1 + (u * 7 + v * 3) % 6);
  }
  return out;
}

// The edge-list file as GraphML: a node table (every ID in the order the
// file first names it, or that order reversed) and then the edge lines as
// the file lists them. Only the node table's order differs between the two.
// Each node carries a categorical `club` of three, a function of its ID.
// With `directed`, each edge runs from the file's first column to its second.
inline std::string as_graphml(std::string const& text, bool reversed, bool directed = false) {
  auto const lines = nonempty_lines(text);
  std::vector<std::pair<std::string, std::string>> edges;
  std::vector<std::string> ids;
  std::vector<std::string> seen;
  auto field = [](std::string const& line, std::size_t k) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < k; ++i) at = line.find(',', at) + 1;
    return line.substr(at, line.find(',', at) - at);
  };
  auto escape = [](std::string const& t) {
    std::string out;
    for (char c : t) {
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '"') out += "&quot;";
      else out += c;
    }
    return out;
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    edges.push_back({field(lines[i], 0), field(lines[i], 1)});
    for (auto const& id : {edges.back().first, edges.back().second})
      if (std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
  }
  if (reversed) std::reverse(seen.begin(), seen.end());
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">\n"
                    "<key id=\"club\" for=\"node\" attr.name=\"club\" attr.type=\"string\"/>\n"
                    "<graph edgedefault=\"" + std::string(directed ? "directed" : "undirected") + "\">\n";
  for (auto const& id : seen) {
    unsigned sum = 0;
    for (unsigned char c : id) sum += c;
    out += fmt::format("<node id=\"{}\"><data key=\"club\">club {}</data></node>\n", escape(id), "abc"[sum % 3]);
  }
  for (auto const& [u, v] : edges) out += fmt::format("<edge source=\"{}\" target=\"{}\"/>\n", escape(u), escape(v));
  return out + "</graph>\n</graphml>\n";
}

struct OrderedNetwork {
  std::string name;
  std::string text;                         // as the file lists it
  std::vector<std::string> import_flags;    // after `import FILE --out BUNDLE --undirected`
};

// Zachary's karate club (integer IDs, an event day per edge) and the Les
// Misérables co-appearances (text IDs, weighted): 0 and 1.
inline OrderedNetwork ordered_network(int which) {
  auto const dir = std::filesystem::path(test_paths::kTestData) / "cli";
  if (which == 0) return {"karate", karate_with_days(slurp_file(dir / "karate.csv")), {"--time", "at:event"}};
  return {"lesmis", slurp_file(dir / "lesmis.csv"), {"--weight", "weight:strength"}};
}

}  // namespace orbel::test
