#pragma once
// One sample command line for every subcommand of orbel-graph, for the
// tests that walk writers: what a command writes is read from its row
// (cli/command_writes.hpp) for the sample's parsed record, so a test over
// these lines covers every file each writer declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parse.hpp"
#include "test_paths.hpp"

namespace orbel::cli::testing {

// A command line with {D} for the bundle read, {OUT} for the base of the
// named output; `reads` names an option whose file the command reads, for
// the case where that file is the destination.
struct Sample {
  std::string_view command;
  std::vector<std::string> words;
  char const* reads = nullptr;
  bool runs = true;  // false: it needs a GPU or a long run, so the gate alone is asked what it lets through
};

inline std::vector<Sample> samples() {
  std::string const karate = std::string(ORBEL_TEST_DATA) + "/cli/karate.csv";
  std::vector<std::string> const small{"--width", "64", "--height", "48"};
  auto sized = [&](std::vector<std::string> w) {
    w.insert(w.end(), small.begin(), small.end());
    return w;
  };
  return {
      {"gpu-report", {"gpu-report"}, nullptr, false},
      {"generate", {"generate", "--nodes", "40", "--edges", "90", "--out", "{OUT}.orbel"}},
      {"generate", {"generate", "--nodes", "40", "--edges", "90", "--format", "node-link", "--out", "{OUT}"}},
      {"import", {"import", karate, "--out", "{OUT}.orbel", "--undirected"}},
      {"preview", {"preview", karate}},
      {"analyze", {"analyze", "{D}", "--only", "pagerank"}},
      {"layout", {"layout", "{D}", "--epochs", "5"}},
      {"layout-quality", {"layout-quality", "{D}", "--out", "{OUT}.json"}},
      {"layouts", {"layouts", "{D}"}},
      {"import-positions", {"import-positions", "{D}", "positions.csv"}},
      {"export-positions", {"export-positions", "{D}", "--out", "{OUT}.csv"}},
      {"export", {"export", "{D}", "--out", "{OUT}.graphml"}},
      {"similar", {"similar", "{D}", "1"}},
      {"knn", {"knn", "vectors.parquet", "--vector", "v", "--out", "{OUT}.orbel"}, nullptr, false},
      {"diff", {"diff", "{D}", "{D}", "--json", "{OUT}.json"}},
      {"index", {"index", "{D}"}},
      {"suggest", {"suggest", "{D}", "1"}},
      {"share", {"share", "{D}", "--out", "{OUT}"}, "--script"},
      {"snapshot", {"snapshot", "{D}", "--size", "32", "--out", "{OUT}.png"}},
      {"compose", sized({"compose", "{D}", "still", "--out", "{OUT}.png"}), "--script"},
      {"compose",
       {"compose", "{D}", "film", "--format", "frames", "--width", "32", "--height", "24", "--duration", "0.1", "--fps",
        "20", "--out", "{OUT}"},
       "--script"},
      {"render", sized({"render", "{D}", "--format", "svg", "--out", "{OUT}.svg"}), "--script"},
      {"bench", {"bench", "--nodes", "50", "--edges", "100", "--work", "{OUT}-work", "--out", "{OUT}.json"}, nullptr,
       false},
      {"bench-view", {"bench-view", "{D}", "--out", "{OUT}.json"}, nullptr, false},
      {"info", {"info", "{D}"}},
      {"verify", {"verify", "{D}"}},
  };
}

inline std::vector<std::string> filled(std::vector<std::string> words, std::filesystem::path const& bundle, std::filesystem::path const& out) {
  for (auto& w : words) {
    if (w == "{D}") w = bundle.string();
    else if (w.starts_with("{OUT}")) w = out.string() + w.substr(5);
  }
  return words;
}

inline std::optional<Cli> parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "orbel-graph");
  return parse_command_line(words).cli;
}

}  // namespace orbel::cli::testing
