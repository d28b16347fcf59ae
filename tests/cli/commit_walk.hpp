#pragma once
// What the walks that interrupt a commit share: the embedding table knn reads
// and the table of outcomes they print, one row per writer.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "core/random.hpp"
#include "import/knn_tables.hpp"

namespace orbel::cli::testing {

// 40 documents with 3-dimensional embeddings, as an Arrow file for knn.
inline void write_knn_vectors(std::filesystem::path const& file) {
  core::Xoshiro256 rng(40);
  std::vector<double> values;
  std::vector<std::optional<std::string>> ids;
  for (int r = 0; r < 40; ++r) {
    for (int d = 0; d < 3; ++d) values.push_back(rng.unit() * 2 - 1);
    ids.push_back("doc-" + std::to_string(r));
  }
  namespace kt = import::knn_tables;
  std::ofstream(file, std::ios::binary) << kt::file({{kt::utf8("doc_id", ids), kt::fixed_list("embedding", 3, values)}});
}

// Per writer: how many interrupted runs, and how many left the state before
// the commit, the state after it, or anything else.
struct CommitOutcomes {
  std::map<std::string, int> runs, before, after, other;
  std::vector<std::string> others;  // what each "other" run left, in words

  int count(std::map<std::string, int> const& of, std::string const& writer) const {
    auto const at = of.find(writer);
    return at == of.end() ? 0 : at->second;
  }

  int other_total() const {
    int total = 0;
    for (auto const& [writer, n] : other) total += n;
    return total;
  }

  // `runs_heading` names what a run is ("kills", "runs"); the rows follow
  // `writers`, then a row of totals.
  std::string table(std::string_view runs_heading, std::vector<std::string> const& writers) const {
    std::string text = fmt::format("\nwriter | {} | before | after | other\n", runs_heading);
    int total[4] = {};
    for (std::string const& w : writers) {
      int const row[4] = {count(runs, w), count(before, w), count(after, w), count(other, w)};
      text += fmt::format("{} | {} | {} | {} | {}\n", w, row[0], row[1], row[2], row[3]);
      for (int i = 0; i < 4; ++i) total[i] += row[i];
    }
    text += fmt::format("all | {} | {} | {} | {}\n", total[0], total[1], total[2], total[3]);
    return text;
  }

  // Prints the table and fails the test when any run ended in neither state.
  void expect_no_other(std::string_view runs_heading, std::vector<std::string> const& writers) const {
    std::string const text = table(runs_heading, writers);
    std::cout << text;
    EXPECT_EQ(other_total(), 0) << text << fmt::format("{}", fmt::join(others, "\n"));
  }
};

}  // namespace orbel::cli::testing
