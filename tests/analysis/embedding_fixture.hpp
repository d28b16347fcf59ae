#pragma once
// Bundles with a stored FastRP embedding for the embedding, search and
// prediction tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/embedding_runs.hpp"
#include "analysis/embedding_store.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"
#include "result_fixture.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis::testing {

// `g` with one more node, "iso", that has no edges.
inline store::testing::SmallGraph with_isolated(store::testing::SmallGraph g) {
  g.nodes.push_back("iso");
  return g;
}

inline std::string read_text(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(std::filesystem::path const& path, std::string const& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class EmbeddingTest : public RegistryRunTest {
 protected:
  // The "fastrp" adapter on the full view, or on the nodes of `scope`.
  core::Result<AnalysisResult> fastrp(store::Dataset const& ds, std::vector<ParamText> texts = {},
                                      std::optional<BitSet> scope = {}) {
    auto params = resolve_params_from_texts(*registry_find("fastrp"), texts);
    EXPECT_TRUE(params.has_value());
    auto view = build_full_view(ds, {});
    EXPECT_TRUE(view.has_value());
    if (scope) {
      view = view_with_scope(std::move(*view), std::move(*scope), "test scope");
      EXPECT_TRUE(view.has_value());
    }
    auto const notes = apply_param_clamps(registry_find("fastrp")->params(), *params);
    auto r = run_fastrp(RunContext{*view, *params, job_, budget_, RequestOrigin::CommandLine});
    if (r)
      for (auto const& note : notes) add_summary_note(r->meta.summary, note);
    return r;
  }
  static std::filesystem::path fastrp_dir(store::Dataset const& ds) { return ds.root() / "derived/index/fastrp"; }
};

}  // namespace orbel::analysis::testing
