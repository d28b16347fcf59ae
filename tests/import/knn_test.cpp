// k-nearest-neighbour graphs from vector tables: the neighbour lists against a
// brute-force search, the symmetric union, the tables folder written for a
// small table, the refusals, the input's extension, the fixture tables in
// IPC and Parquet, and recall against numpy's exact neighbours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/hnsw_spaces.hpp"
#include "core/json/json.hpp"
#include "core/random.hpp"
#include "import/knn.hpp"
#include "import/table_set.hpp"
#include "knn_tables.hpp"
#include "peer_script.hpp"
#include "test_util.hpp"
#include "vector_tables_util.hpp"

namespace orbel::import {
namespace {

namespace fs = std::filesystem;
namespace kt = knn_tables;
using testing::TempDir;

// Binary mode keeps \r and \n as they lie on disk, which the byte-for-byte comparisons of
// nodes.csv and edges.csv need. A file that cannot be opened reads as an empty string, so a table
// that was not written shows up as a mismatch with the expected text and not as an error here.
std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The table is flat and row-major: row i is the dim values from i * dim on. Each draw u becomes 2u
// − 1, so 0.5 becomes 0 and 0.25 becomes −0.5. The seed decides the values, so a failing row comes
// back the same on the next run.
std::vector<float> random_vectors(std::uint64_t n, std::uint64_t dim, std::uint64_t seed) {
  core::Xoshiro256 rng(seed);
  std::vector<float> v(n * dim);
  for (auto& x : v) x = static_cast<float>(rng.unit() * 2 - 1);
  return v;
}

// Both branches map distance 0 to similarity 1, and a larger distance to a smaller similarity: a
// Euclidean distance of 1 gives 0.5 and one of 6 gives 1/7. The brute-force lists are compared
// with the index's floats by exact equality, so the formula has to stay in single precision; a
// difference in the last bit would already fail the comparison.
float similarity_of(KnnMetric metric, std::span<const float> a, std::span<const float> b) {
  if (metric == KnnMetric::Cosine) return 1.0f - core::cosine_distance(a, b);
  return 1.0f / (1.0f + core::euclidean_distance(a, b));
}

// Row i's k most similar other rows, most similar first (ties by row).
std::vector<std::pair<float, std::uint32_t>> brute_force(std::vector<float> const& v, std::uint64_t n,
                                                         std::uint64_t dim, std::uint64_t k, KnnMetric metric,
                                                         std::uint64_t i) {
  std::vector<std::pair<float, std::uint32_t>> all;
  std::span<const float> const rows(v);
  // Row i is left out by its number and not by its distance, so a copy of it elsewhere in the
  // table still counts as a neighbour.
  for (std::uint64_t j = 0; j < n; ++j)
    if (j != i) all.emplace_back(similarity_of(metric, rows.subspan(i * dim, dim), rows.subspan(j * dim, dim)),
                                 static_cast<std::uint32_t>(j));
  // Breaking ties by row leaves one possible order for the list. std::sort is not stable, so
  // without the second key equal similarities could come out in any order and the comparison with
  // == would depend on the library.
  std::sort(all.begin(), all.end(), [](auto const& a, auto const& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  // Without the minimum, a k above the number of other rows would make resize lengthen the list
  // with pairs of similarity 0 and target 0, which look like real neighbours.
  all.resize(std::min<std::size_t>(k, all.size()));
  return all;
}

// Row i owns the nb.k slots from i * nb.k on, and only the first count[i] of them are filled. With
// k = 2, row 2 starts at slot 4; if its count is 1, slot 5 must not be read. The stride is the
// result's own k, which can be smaller than the k asked for.
std::vector<std::pair<float, std::uint32_t>> listed(KnnNeighbours const& nb, std::uint64_t i) {
  std::vector<std::pair<float, std::uint32_t>> out;
  for (std::uint32_t e = 0; e < nb.count[i]; ++e)
    out.emplace_back(nb.similarity[i * nb.k + e], nb.target[i * nb.k + e]);
  return out;
}

// Every call gives a fresh budget of 2^32, so no test uses up what another needs. It is ample for
// these tables, which keeps a refusal for memory out of the tests that are not about memory.
core::MemoryBudget budget() { return core::MemoryBudget(1ull << 32); }

// ---- neighbour lists -------------------------------------------------------------

TEST(KnnNeighbours, EqualBruteForceWhenTheBreadthCoversTheTable) {
  // 50 rows: the search breadth (64) reaches every row, so the index is exact.
  std::uint64_t const n = 50, dim = 8, k = 5;
  auto const v = random_vectors(n, dim, 7);
  for (auto metric : {KnnMetric::Cosine, KnnMetric::Euclidean}) {
    auto nb = knn_neighbours(v, n, dim, k, metric, budget());
    ASSERT_TRUE(nb) << nb.error().display();
    ASSERT_EQ(nb->k, k);
    for (std::uint64_t i = 0; i < n; ++i) {
      auto got = listed(*nb, i);
      // The pairs are compared whole and in order, so a wrong similarity, a wrong target and two
      // swapped ties all fail. That is why the test needs an exact index: with a table larger than
      // the search breadth, a missed neighbour would be legitimate, and only a recall bound as in
      // KnnPeer could be asked for.
      EXPECT_EQ(got, brute_force(v, n, dim, k, metric, i)) << "row " << i << " metric " << static_cast<int>(metric);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](auto a, auto b) { return a.first > b.first; }));
    }
  }
}

TEST(KnnNeighbours, DuplicatesAndZeroVectors) {
  // Rows 0-4 identical: each keeps exactly k = 2 entries of similarity 1 and
  // never itself, whichever copies the index returned first.
  std::uint64_t const n = 15, dim = 4, k = 2;
  auto v = random_vectors(n, dim, 3);
  // Row 0 is copied over rows 1 to 4. Each of the five then has four others at distance 0, twice
  // as many as k = 2 can hold.
  for (std::uint64_t r = 1; r < 5; ++r) std::copy_n(v.begin(), dim, v.begin() + r * dim);
  for (auto metric : {KnnMetric::Cosine, KnnMetric::Euclidean}) {
    auto nb = knn_neighbours(v, n, dim, k, metric, budget());
    ASSERT_TRUE(nb) << nb.error().display();
    for (std::uint64_t r = 0; r < 5; ++r) {
      // Four equally good candidates compete for two places, so the test does not fix which two
      // are listed. It asks only for what holds for any choice: a full list, similarity 1, a
      // target among rows 0 to 4, and no row listing itself, even though a row is as close to
      // itself as its copies are.
      ASSERT_EQ(nb->count[r], k);
      for (auto [s, t] : listed(*nb, r)) {
        EXPECT_EQ(s, 1.0f);
        EXPECT_NE(t, r);
        EXPECT_LT(t, 5u);
      }
    }
  }
  // A zero vector is at cosine distance 0, similarity 1, from every row.
  std::fill_n(v.begin() + 14 * dim, dim, 0.0f);
  // k = 20 is more than the 14 other rows, so the zero row has to list all of them. Had it been
  // given a small k, a wrong similarity could stay hidden in a row that was not listed.
  auto nb = knn_neighbours(v, n, dim, 20, KnnMetric::Cosine, budget());
  ASSERT_TRUE(nb);
  auto zero = listed(*nb, 14);
  ASSERT_EQ(zero.size(), n - 1);
  for (auto [s, t] : zero) EXPECT_EQ(s, 1.0f) << t;
}

TEST(KnnNeighbours, KZeroAndKBeyondTheTable) {
  std::uint64_t const n = 12, dim = 3;
  auto const v = random_vectors(n, dim, 11);
  // k = 0 is a valid request and not an error: the lists are empty, and their union in turn has no
  // edges.
  auto none = knn_neighbours(v, n, dim, 0, KnnMetric::Euclidean, budget());
  ASSERT_TRUE(none);
  EXPECT_EQ(std::accumulate(none->count.begin(), none->count.end(), 0u), 0u);
  auto edges = symmetric_union(*none, budget());
  ASSERT_TRUE(edges);
  EXPECT_TRUE(edges->empty());

  // k far above n − 1 (and near the top of u64, where k + 1 would wrap).
  for (std::uint64_t k : {std::uint64_t{11}, std::uint64_t{1000}, std::numeric_limits<std::uint64_t>::max()}) {
    auto all = knn_neighbours(v, n, dim, k, KnnMetric::Cosine, budget());
    ASSERT_TRUE(all) << all.error().display();
    // The result reports the k it used, cut to the n − 1 = 11 other rows. 11 is the exact limit,
    // 1000 lies above it, and for the greatest u64 a sum such as k + 1 would wrap to 0 and leave
    // the lists empty.
    EXPECT_EQ(all->k, n - 1);
    for (std::uint64_t i = 0; i < n; ++i) EXPECT_EQ(all->count[i], n - 1) << i;
    auto full = symmetric_union(*all, budget());
    ASSERT_TRUE(full);
    // Each pair is listed from both ends, and the union keeps it once: 12 × 11 / 2 = 66 edges out
    // of 132 list entries.
    EXPECT_EQ(full->size(), n * (n - 1) / 2);
  }
}

TEST(KnnNeighbours, MemoryIsReservedBeforeTheIndex) {
  std::uint64_t const n = 40, dim = 16;
  auto const v = random_vectors(n, dim, 5);
  // The vectors alone are 40 × 16 floats, or 2,560 bytes, so a budget of 1024 cannot cover the
  // work. The refusal has to come back as an error value of its own kind, and its text has to
  // contain knn so that a reader can tell which step asked for the memory.
  auto refused = knn_neighbours(v, n, dim, 10, KnnMetric::Cosine, core::MemoryBudget(1024));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(core::CoreError::Kind::AdmissionRefused)) << refused.error().display();
  EXPECT_NE(refused.error().display().find("knn"), std::string::npos);
}

TEST(KnnUnion, KeepsTheLargerSimilarityAndSortsThePairs) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // The lists are filled in by hand, since an index would not give the two ends of a pair
  // different similarities. Rows take two slots each; row 3 has a count of 1, so the last target
  // and similarity are padding.
  KnnNeighbours nb;
  nb.n = 4;
  nb.k = 2;
  nb.count = {2, 2, 2, 1};
  // row 0: 3 (0.2), 1 (0.5); row 1: 0 (0.7), 2 (NaN); row 2: 1 (0.1), 3 (NaN); row 3: 2 (NaN)
  nb.target = {3, 1, 0, 2, 1, 3, 2, 0};
  nb.similarity = {0.2f, 0.5f, 0.7f, nan, 0.1f, nan, nan, 0.0f};
  auto edges = symmetric_union(nb, budget());
  ASSERT_TRUE(edges);
  ASSERT_EQ(edges->size(), 4u);
  // Row 0 gives the pair 0.5 and row 1 gives it 0.7, so the larger one stays. The pair (0, 3)
  // after it is listed by row 0 alone, and one end is enough for an edge. The edges are ordered by
  // lo and then hi, although row 0 lists 3 before 1.
  EXPECT_EQ((*edges)[0], (KnnEdge{0, 1, 0.7f}));
  EXPECT_EQ((*edges)[1], (KnnEdge{0, 3, 0.2f}));
  // A NaN never wins over a number, whichever comes first.
  EXPECT_EQ((*edges)[2].lo, 1u);
  EXPECT_EQ((*edges)[2].hi, 2u);
  EXPECT_EQ((*edges)[2].similarity, 0.1f);
  EXPECT_EQ((*edges)[3].lo, 2u);
  EXPECT_EQ((*edges)[3].hi, 3u);
  // Rows 2 and 3 both give NaN, so there is no number to prefer; the edge is kept all the same.
  // NaN is unequal to itself, so this edge cannot be compared whole like the first two.
  EXPECT_TRUE(std::isnan((*edges)[3].similarity));
}

// ---- names -------------------------------------------------------------------

TEST(KnnNames, InputExtensionStemAndTablesFolder) {
  struct Case {
    char const* input;
    bool parquet;
    char const* name;
  };
  // Only the last extension of the last path component counts, in any letter case. So v.parquet.gz
  // is not Parquet although .parquet occurs in it, and neither is a.parquet/b. A leading dot
  // starts a name and not an extension, as in std::filesystem, which makes .parquet a stem. A stem
  // that is not valid UTF-8 cannot go into the JSON manifest, and the name falls back to
  // "vectors".
  for (auto const& c : std::initializer_list<Case>{
           {"v.parquet", true, "v kNN (k = 10)"},
           {"dir/V.PARQUET", true, "V kNN (k = 10)"},
           {"x.pq", true, "x kNN (k = 10)"},
           {"x.tar.Pq", true, "x.tar kNN (k = 10)"},
           {"v.arrow", false, "v kNN (k = 10)"},
           {"v.feather", false, "v kNN (k = 10)"},
           {"vectors2", false, "vectors2 kNN (k = 10)"},
           {".parquet", false, ".parquet kNN (k = 10)"},
           {"a.parquet/b", false, "b kNN (k = 10)"},
           {"v.parquet.gz", false, "v.parquet kNN (k = 10)"},
           {"\xff\xfe.parquet", true, "vectors kNN (k = 10)"},
       }) {
    EXPECT_EQ(knn_input_is_parquet(c.input), c.parquet) << c.input;
    EXPECT_EQ(knn_table_set_name(c.input, 10), c.name) << c.input;
  }
  // The greatest u64 has to be printed in full: a signed conversion would show −1.
  EXPECT_EQ(knn_table_set_name("v.arrow", 18446744073709551615ull), "v kNN (k = 18446744073709551615)");

  // Trailing slashes are dropped first; otherwise the last component would be empty and the folder
  // would land inside the bundle. Then a final .orbel gives way to .knn-tables, and a name without
  // it gets the ending appended. Only that one ending goes, so x.y.orbel keeps its .y.
  for (auto [out, dir] : std::initializer_list<std::pair<char const*, char const*>>{
           {"docs.orbel", "docs.knn-tables"},
           {"bundle", "bundle.knn-tables"},
           {"a/docs.orbel/", "a/docs.knn-tables"},
           {"a/docs.orbel//", "a/docs.knn-tables"},
           {"x.y.orbel", "x.y.knn-tables"},
           {"/abs/-odd.orbel", "/abs/-odd.knn-tables"},
       })
    EXPECT_EQ(knn_tables_dir(out), fs::path(dir)) << out;
}

// ---- the tables folder -------------------------------------------------------

// Five rows on a line (Euclidean): rows 0 and 1 coincide, 2 and 3 are one
// apart, row 4 is six from row 3. With k = 1 the edges are (0,1) 1,
// (2,3) 0.5 and (3,4) 1/7.
std::string golden_table() {
  // These are IEEE half-precision bit patterns. 0x3e00 has the exponent field 15, which means 2^0,
  // and the top fraction bit set, which adds 0.5, giving 1.5. 0x7bff is the largest finite half,
  // 65504, and checks the upper end of the conversion.
  auto const half_one_and_half = std::uint16_t{0x3e00}, half_half = std::uint16_t{0x3800},
             half_minus_two = std::uint16_t{0xc000}, half_max = std::uint16_t{0x7bff};
  // The keys hold a comma, quotes and a line break because they are written three times, as node
  // ID, source and target, and need the same quoting in each place. The last key is the empty
  // string, which is a valid ID and not a null. The date and binary columns are of types the node
  // table does not hold.
  std::vector<kt::Col> cols{
      kt::utf8("key", {"a,b", "say \"hi\"", "two\nlines", "\\N", ""}),
      kt::fixed_list("vec", 2, {0, 0, 0, 0, 3, 0, 4, 0, 10, 0}),
      kt::half("score", {half_half, std::nullopt, half_one_and_half, half_minus_two, half_max}),
      kt::dictionary_column("cat", {0, 1, std::nullopt, 1, 0}),
      kt::date("when", 5),
      kt::binary("blob", 5),
      kt::int64("count", {1, std::nullopt, -3, 4000000000000, 0}),
      kt::utf8("note", {"\\N", "x,y", std::nullopt, "", "carriage\rreturn"}),
  };
  // The codes of `cat` index this dictionary, so 0 comes out as red and 1 as green.
  return kt::file({cols}, {kt::dictionary({"red", "green"})});
}

TEST(KnnGraph, WritesTheTablesFolder) {
  TempDir tmp;
  auto input = tmp.write("five.arrow", golden_table());
  KnnRequest request;
  request.input = input;
  request.vector_column = "vec";
  request.id_column = "key";
  request.k = 1;
  request.metric = KnnMetric::Euclidean;
  // The folder "deep" does not exist yet, so knn_graph has to create the missing parents as well.
  request.tables_dir = tmp.path() / "deep" / "five.knn-tables";
  auto written = knn_graph(request);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(written->rows, 5u);
  EXPECT_EQ(written->dim, 2u);
  EXPECT_EQ(written->edges, 3u);
  EXPECT_EQ(written->manifest, request.tables_dir / "manifest.json");

  // `key` has become `id`; `vec`, `when` and `blob` are gone, and the other columns keep the
  // table's order. The last line starts with a comma because its ID is empty.
  EXPECT_EQ(slurp(request.tables_dir / "nodes.csv"),
            "id,score,cat,count,note\n"
            "\"a,b\",0.5,red,1,\\N\n"
            "\"say \"\"hi\"\"\",\\N,green,\\N,\"x,y\"\n"
            "\"two\nlines\",1.5,\\N,-3,\\N\n"
            "\"\\N\",-2,green,4000000000000,\n"
            ",65504,red,0,\"carriage\rreturn\"\n");
  // Row 3 is nearer to row 2 (distance 1) than to row 4 (distance 6), so with k = 1 the last edge
  // comes from row 4's list alone and is still written with the lower row as its source. 1 / (1 +
  // 6) is written with the digits a float needs, 0.14285715, not with those of a double.
  EXPECT_EQ(slurp(request.tables_dir / "edges.csv"),
            "source,target,similarity\n"
            "\"a,b\",\"say \"\"hi\"\"\",1\n"
            "\"two\nlines\",\"\\N\",0.5\n"
            "\"\\N\",,0.14285715\n");
  // The manifest is compared as text, so the key order and the indentation are part of what is
  // checked. The input path is spliced in as it is; the comparison holds as long as the temporary
  // path has no character that JSON escapes, such as a backslash.
  std::string const manifest = R"json({
  "directed": false,
  "duplicate_id_policy": "reject",
  "edges": {
    "format": "csv",
    "path": "edges.csv",
    "properties": {
      "similarity": {
        "type": "float64"
      }
    },
    "roles": {
      "weight": {
        "field": "similarity",
        "kind": "similarity"
      }
    },
    "source": "source",
    "target": "target"
  },
  "format": "property-graph-table-set",
  "format_version": 1,
  "id_normalization": "none",
  "invalid_record_policy": "reject",
  "missing_endpoint_policy": "reject",
  "name": "five kNN (k = 1)",
  "nodes": {
    "format": "csv",
    "id": {
      "field": "id",
      "type": "utf8"
    },
    "null_tokens": [
      "\\N"
    ],
    "path": "nodes.csv",
    "properties": {
      "cat": {
        "type": "categorical"
      },
      "count": {
        "type": "int64"
      },
      "note": {
        "type": "utf8"
      },
      "score": {
        "type": "float64"
      }
    }
  },
  "provenance": {
    "derived_from": ")json" + input.string() + R"json(",
    "method": "HNSW 1-nearest neighbours, Euclidean distance, symmetric union"
  }
})json";
  EXPECT_EQ(slurp(written->manifest), manifest);

  // The manifest reads back as a table set, as text and as a value tree.
  auto text = parse_table_set(manifest);
  ASSERT_TRUE(text) << text.error().display();
  auto tree = json::read<json::Value>(manifest);
  ASSERT_TRUE(tree);
  // The value reader takes the tree over by move, so *tree must not be used after this call. Its
  // result has to equal the one parsed from text, which keeps the two ways of reading a manifest
  // in step.
  auto from_tree = read_table_set_value(std::move(*tree));
  ASSERT_TRUE(from_tree) << from_tree.error().display();
  EXPECT_EQ(*text, *from_tree);
  EXPECT_FALSE(text->directed);
  ASSERT_TRUE(text->edges.roles.weight);
  EXPECT_EQ(text->edges.roles.weight->kind, store::WeightKind::Similarity);
  ASSERT_TRUE(text->nodes);
  EXPECT_EQ(text->nodes->null_tokens, std::vector<std::string>{"\\N"});
  EXPECT_TRUE(validate_table_set(*text, false));
}

TEST(KnnGraph, RowNumbersKZeroAndCosineNames) {
  TempDir tmp;
  std::vector<double> values;
  for (int r = 0; r < 6; ++r) values.insert(values.end(), {1.0 + r, 2.0 - r, 0.5 * r});
  auto input = tmp.write("rows.arrow", kt::file({{kt::fixed_list("v", 3, values, true)}}));
  KnnRequest request;
  request.input = input;
  request.vector_column = "v";
  // k = 0 still writes both files, edges.csv with its header only. No ID column is named, so the
  // IDs are the row numbers from 0 on.
  request.k = 0;
  request.tables_dir = tmp.path() / "t";
  auto written = knn_graph(request);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(written->edges, 0u);
  EXPECT_EQ(slurp(request.tables_dir / "nodes.csv"), "id\n0\n1\n2\n3\n4\n5\n");
  EXPECT_EQ(slurp(request.tables_dir / "edges.csv"), "source,target,similarity\n");
  auto spec = parse_table_set(slurp(written->manifest));
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->name, "rows kNN (k = 0)");
  EXPECT_TRUE(spec->nodes->properties.empty());
  // request.metric is not set in this test, so the line also pins cosine as the default metric.
  EXPECT_NE(slurp(written->manifest).find("HNSW 0-nearest neighbours, cosine distance"), std::string::npos);
}

// Columns the node table cannot hold are left out and named, so that the
// caller can say so; the vector and ID columns are no such loss.
TEST(KnnGraph, ColumnsOfTypesTheNodeTableCannotHoldAreNamed) {
  TempDir tmp;
  auto input = tmp.write("mixed.arrow", kt::file({{kt::date("when", 3), kt::utf8("key", {"a", "b", "c"}),
                                                   kt::fixed_list("v", 2, {1, 0, 0, 1, 1, 1}),
                                                   kt::binary("blob", 3), kt::int64("n", {1, 2, 3})}}));
  KnnRequest request;
  request.input = input;
  request.vector_column = "v";
  request.id_column = "key";
  request.k = 1;
  request.tables_dir = tmp.path() / "t";
  auto written = knn_graph(request);
  ASSERT_TRUE(written) << written.error().display();
  // The names come in the table's column order. `key` and `v` are missing from nodes.csv under
  // their own names too, but they were used as ID and vector, so they must not be reported as
  // dropped.
  EXPECT_EQ(written->dropped, (std::vector<std::string>{"when", "blob"}));
  EXPECT_TRUE(slurp(request.tables_dir / "nodes.csv").starts_with("id,n\n")) << slurp(request.tables_dir / "nodes.csv");
}

TEST(KnnGraph, RefusesBadTablesBeforeWritingAnything) {
  std::vector<kt::Col> const good{kt::utf8("key", {"a", "b", "c"}), kt::fixed_list("vec", 2, {1, 0, 0, 1, 1, 1})};
  // Gives a copy of the good columns with more appended, so that such a case differs from a valid
  // table only by the added column.
  auto with = [&](std::vector<kt::Col> extra) {
    auto cols = good;
    cols.insert(cols.end(), extra.begin(), extra.end());
    return cols;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    char const* what;
    std::string file;
    char const* id;
    // The whole message is compared. A null id leaves the request without an ID column, in which
    // case the row numbers would serve as IDs.
    std::string message;
  };
  std::string const unequal = "`vec` needs at least two rows of equal, nonzero length";
  std::string const ragged =
      "`vec` holds vectors of different lengths: row 1 has 2 values and row 2 has 3; every row needs the same length";
  std::string const not_floats = "`vec` is not a list of floats";
  // The list helpers take offsets: {0, 2, 5} cuts five values into a row of 2 and a row of 3.
  // Half-precision values are refused inside the vector column, though a half column is accepted
  // as a property. The Float64 cases need a double, since 3.5e38 is finite there but lies above
  // the largest float, about 3.40282e38, and would turn into infinity when narrowed. Cases with
  // two batches check that lengths, nulls and duplicate IDs are followed across the batch border.
  std::vector<Case> const cases{
      {"no batch", kt::empty_file(good), "key", "the table is empty"},
      {"no vector column", kt::file({{kt::utf8("key", {"a", "b"})}}), "key", "no column `vec`"},
      {"no ID column", kt::file({good}), "name", "no column `name`"},
      {"not a list", kt::file({{kt::int64("vec", {1, 2})}}), nullptr, not_floats},
      {"Float16 values", kt::file({{kt::half_list("vec", {0, 1, 2}, {0x3c00, 0x4000})}}), nullptr, not_floats},
      {"integer values", kt::file({{kt::int_list("vec", {0, 1, 2}, {1, 2})}}), nullptr, not_floats},
      {"one row", kt::file({{kt::fixed_list("vec", 2, {1, 2})}}), nullptr, unequal},
      {"zero-length rows", kt::file({{kt::float_list("vec", {0, 0, 0}, {})}}), nullptr, "`vec` row 1 is an empty vector"},
      {"zero-length first row", kt::file({{kt::float_list("vec", {0, 0, 2}, {1, 2})}}), nullptr,
       "`vec` row 1 is an empty vector"},
      {"unequal lengths", kt::file({{kt::float_list("vec", {0, 2, 5}, {1, 2, 3, 4, 5})}}), nullptr, ragged},
      {"unequal across batches",
       kt::file({{kt::float_list("vec", {0, 2, 4}, {1, 2, 3, 4})}, {kt::float_list("vec", {0, 3}, {1, 2, 3})}}),
       nullptr,
       "`vec` holds vectors of different lengths: row 1 has 2 values and row 3 has 3; every row needs the same length"},
      {"every row null", kt::file({{kt::float_list("vec", {0, 0, 0}, {}, {false, false})}}), nullptr, unequal},
      {"NaN component", kt::file({{kt::float_list("vec", {0, 2, 4, 6}, {1, 2, 3, nan, 5, 6})}}), nullptr,
       "`vec` row 1 holds a value that is not finite"},
      {"Float64 beyond float range", kt::file({{kt::fixed_list("vec", 1, {1, 2, 1e300}, true)}}), nullptr,
       "`vec` row 2 holds 1e+300, which is outside the range a single-precision vector component can hold (at "
       "most ±3.40282e+38)"},
      {"Float64 just past the float range", kt::file({{kt::fixed_list("vec", 1, {1, 3.5e38, 2}, true)}}), nullptr,
       "`vec` row 1 holds 3.5e+38, which is outside the range a single-precision vector component can hold (at "
       "most ±3.40282e+38)"},
      {"Float64 infinity", kt::file({{kt::fixed_list("vec", 1, {1, -INFINITY, 2}, true)}}), nullptr,
       "`vec` row 1 holds a value that is not finite"},
      {"an `id` property", kt::file({with({kt::int64("id", {1, 2, 3})})}), "key",
       "column `id` occurs twice among the node columns (node IDs are written as `id`); the node IDs come from "
       "`key`, so rename the table's `id` column (or give `--id id` to take it as the node ID instead)"},
      {"two properties of one name", kt::file({with({kt::int64("p", {1, 2, 3}), kt::utf8("p", {"x", "y", "z"})})}),
       "key", "column `p` occurs twice among the node columns (node IDs are written as `id`)"},
      {"an `id` column without --id", kt::file({with({kt::int64("id", {1, 2, 3})})}), nullptr,
       "column `id` occurs twice among the node columns (node IDs are written as `id`); give `--id id` to take it "
       "as the node ID"},
      // The clash comes after the errors it would hide.
      {"an unknown ID column beside `id`", kt::file({with({kt::int64("id", {1, 2, 3})})}), "name", "no column `name`"},
      {"no vector column beside `id`", kt::file({{kt::int64("id", {1, 2}), kt::utf8("key", {"a", "b"})}}), nullptr,
       "no column `vec`"},
      {"unequal lengths beside `id`",
       kt::file({{kt::int64("id", {1, 2}), kt::float_list("vec", {0, 2, 5}, {1, 2, 3, 4, 5})}}), nullptr, ragged},
      {"a null ID", kt::file({{kt::utf8("key", {"a", std::nullopt, "c"}), kt::fixed_list("vec", 2, {1, 0, 0, 1, 1, 1})}}),
       "key", "`key` row 1 is null; every node needs an ID"},
      {"a null integer ID in the second batch",
       kt::file({{kt::int64("n", {1, 2}), kt::fixed_list("vec", 2, {1, 0, 0, 1})},
                 {kt::int64("n", {3, std::nullopt}), kt::fixed_list("vec", 2, {1, 1, 2, 1})}}),
       "n", "`n` row 3 is null; every node needs an ID"},
      {"one ID twice, across batches",
       kt::file({{kt::int64("n", {7, 8}), kt::fixed_list("vec", 2, {1, 0, 0, 1})},
                 {kt::int64("n", {9, 7}), kt::fixed_list("vec", 2, {1, 1, 2, 1})}}),
       "n", "`n` rows 1 and 4 hold the same ID 7; every node needs its own ID"},
  };
  for (auto const& c : cases) {
    // Each case gets its own directory, so a folder left behind by one case cannot be mistaken for
    // the output of the next.
    TempDir tmp;
    KnnRequest request;
    request.input = tmp.write("t.arrow", c.file);
    request.vector_column = "vec";
    if (c.id) request.id_column = c.id;
    request.k = 2;
    request.tables_dir = tmp.path() / "t.knn-tables";
    auto written = knn_graph(request);
    ASSERT_FALSE(written) << c.what;
    EXPECT_TRUE(written.error().is(core::CoreError::Kind::Validation)) << c.what << ": " << written.error().display();
    // text() is the message without the kind that display() puts in front; the kind was checked
    // separately one line above.
    EXPECT_EQ(written.error().text(), c.message) << c.what;
    // A refused table must leave no folder behind, so all these checks have to run before the
    // first file is created.
    EXPECT_FALSE(fs::exists(request.tables_dir)) << c.what;
  }
}

// A null vector row, and under cosine an all-zero one, has no direction to
// compare: it keeps its node but gets no kNN edges, and the count is told.
// Under Euclidean distance a zero vector is a point like any other.
TEST(KnnGraph, NullAndZeroVectorRowsGetNoEdges) {
  // Rows 0-5; row 2 is null (its slot empty), row 4 all zero.
  auto const table = kt::file({{kt::float_list("vec", {0, 2, 4, 4, 6, 8, 10},
                                               {1, 0.1f, 0.9f, 1, 1, 1, 0, 0, -1, 0.2f}, {true, true, false, true, true, true}),
                                kt::utf8("key", {"a", "b", "c", "d", "e", "f"})}});
  struct Case {
    KnnMetric metric;
    std::uint64_t without;
    std::vector<std::uint32_t> lonely;
  };
  // Under cosine rows 2 and 4 drop out, leaving 4 rows and 4 × 3 / 2 = 6 edges. Under Euclidean
  // distance only row 2 does, leaving 5 rows and 10 edges.
  for (auto const& c : {Case{KnnMetric::Cosine, 2, {2, 4}}, Case{KnnMetric::Euclidean, 1, {2}}}) {
    TempDir tmp;
    KnnRequest request;
    request.input = tmp.write("t.arrow", table);
    request.vector_column = "vec";
    request.id_column = "key";
    request.k = 10;
    request.metric = c.metric;
    request.tables_dir = tmp.path() / "t";
    auto written = knn_graph(request);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(written->rows, 6u);
    EXPECT_EQ(written->dim, 2u);
    EXPECT_EQ(written->without_vector, c.without);
    EXPECT_EQ(slurp(request.tables_dir / "nodes.csv"), "id\na\nb\nc\nd\ne\nf\n");
    // Every kept row is linked to every other kept row (k covers them all).
    std::uint64_t const kept = 6 - c.without;
    EXPECT_EQ(written->edges, kept * (kept - 1) / 2);
    auto const edges = slurp(request.tables_dir / "edges.csv");
    for (auto row : c.lonely) {
      // IDs are single letters, row 2 being c. The two searches look for the letter as a source,
      // right after a line break, and as a target, between two commas; the longer words of the
      // header cannot match either.
      std::string const id(1, static_cast<char>('a' + row));
      EXPECT_EQ(edges.find("\n" + id + ","), std::string::npos) << edges;
      EXPECT_EQ(edges.find("," + id + ","), std::string::npos) << edges;
    }
    EXPECT_NE(edges.find("\na,b,"), std::string::npos) << edges;
    // Row 5 lies behind the null row, so this edge shows that neighbours are given by their row in
    // the table. Counted among the kept rows only, row 5 would be number 3 under cosine and come
    // out as d.
    EXPECT_NE(edges.find("\nd,f,"), std::string::npos) << edges;
  }

  // One usable row among nulls: nodes but no edges.
  TempDir tmp;
  KnnRequest request;
  // A table with a single row, or with nulls only, is refused; here one usable row among three is
  // enough for success. It has no partner, so no edge results, and the two nulls are counted.
  request.input = tmp.write("one.arrow", kt::file({{kt::float_list("vec", {0, 0, 2, 2}, {1, 2}, {false, true, false})}}));
  request.vector_column = "vec";
  request.tables_dir = tmp.path() / "t";
  auto one = knn_graph(request);
  ASSERT_TRUE(one) << one.error().display();
  EXPECT_EQ(one->edges, 0u);
  EXPECT_EQ(one->without_vector, 2u);
  EXPECT_EQ(slurp(request.tables_dir / "nodes.csv"), "id\n0\n1\n2\n");
}

TEST(KnnGraph, ReaderFailuresNameTheInput) {
  TempDir tmp;
  KnnRequest request;
  request.vector_column = "vec";
  request.tables_dir = tmp.path() / "t";
  // The same request is used for all the failures below with one tables_dir, so a folder created
  // by any of them would be noticed by the later checks too.
  request.input = tmp.path() / "missing.arrow";
  auto missing = knn_graph(request);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("missing.arrow"), std::string::npos) << missing.error().display();
  // An IPC file named as Parquet goes to the Parquet reader, which refuses it.
  request.input = tmp.write("t.PARQUET", kt::file({{kt::fixed_list("vec", 2, {1, 2, 3, 4})}}));
  auto wrong = knn_graph(request);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().is(core::CoreError::Kind::Format)) << wrong.error().display();
  EXPECT_NE(wrong.error().display().find("parquet"), std::string::npos) << wrong.error().display();
  EXPECT_FALSE(fs::exists(request.tables_dir));
  // Files of neither kind are told what knn reads, whatever their name.
  std::string const reads =
      ": knn reads Arrow IPC (.arrow, .feather) and Parquet (.parquet) tables, whose vector column holds a list of "
      "floats in each row; ";
  struct Other {
    char const* name;
    std::string bytes;
    std::string why;
  };
  // The answer depends on the contents: text gets the CSV advice even under the name
  // vectors.arrow, and an empty file counts as neither kind and not as text. The length 10 is
  // given because the bytes end in two NULs, at which a plain C string would stop.
  Other const others[] = {
      {"vectors.csv", "id,x,y\r\n1,0.5,0.25\r\n",
       "this is a text file, and a CSV table cannot hold such a column (write the table as Parquet, as pandas' "
       "to_parquet does)"},
      {"vectors.arrow", "id\tvec\n1\t[0.5, 1]\n",
       "this is a text file, and a CSV table cannot hold such a column (write the table as Parquet, as pandas' "
       "to_parquet does)"},
      {"vectors.parquet", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "this file is neither"},
      {"empty.arrow", "", "this file is neither"},
  };
  for (auto const& o : others) {
    SCOPED_TRACE(o.name);
    request.input = tmp.write(o.name, o.bytes);
    auto refused = knn_graph(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), request.input.string() + reads + o.why);
    EXPECT_FALSE(fs::exists(request.tables_dir));
  }
}

// The fixture table (100 rows in three batches, written by apache-arrow as
// IPC and by parquet-wasm as Parquet over codecs and encodings): every form
// gives the same nodes.csv and manifest properties, and its neighbour count.
TEST(KnnGraph, FixtureTablesInIpcAndParquetAgree) {
  ORBEL_REQUIRE_VECTOR_FIXTURES();
  using vector_test::fixtures;
  auto expected = vector_test::expected_cells();
  std::vector<std::string> names{"table.arrow"};
  for (auto const& p : expected["parquet"]) names.push_back(p.get<std::string>());
  // More than two names means at least two Parquet files beside table.arrow; with fewer, the
  // comparison between the forms would check little or nothing.
  ASSERT_GT(names.size(), 2u);
  TempDir tmp;
  std::string nodes_first, properties_first;
  for (auto const& name : names) {
    KnnRequest request;
    request.input = fixtures() / name;
    request.vector_column = "vec";
    request.id_column = "id";
    request.k = 3;
    request.metric = KnnMetric::Euclidean;
    request.tables_dir = tmp.path() / (name + ".knn-tables");
    auto written = knn_graph(request);
    ASSERT_TRUE(written) << name << ": " << written.error().display();
    EXPECT_EQ(written->rows, 100u) << name;
    EXPECT_EQ(written->dim, 4u) << name;
    // The 100 rows list 3 neighbours each, 300 entries in all, and a pair can be listed at most
    // twice, so at least 150 edges remain.
    EXPECT_GE(written->edges, 150u) << name;
    auto nodes = slurp(request.tables_dir / "nodes.csv");
    auto manifest = nlohmann::json::parse(slurp(written->manifest));
    // Only the properties are compared, as the name and the derived_from path follow the input
    // file and differ between the forms. nlohmann::json sorts object keys by default, so equal
    // properties give equal text.
    auto properties = manifest["nodes"]["properties"].dump();
    // The text is empty only in the first round, which makes table.arrow the reference for all the
    // Parquet files.
    if (nodes_first.empty()) {
      nodes_first = nodes;
      properties_first = properties;
      // The undecoded columns are left out, the list column too.
      EXPECT_TRUE(nodes.starts_with("id,cat,half,i8,i16,i32,i64,u8,u16,u32,u64,f32,f64,flag,name,large\n")) << nodes.substr(0, 120);
      EXPECT_EQ(manifest["nodes"]["properties"]["cat"]["type"], "categorical");
      EXPECT_EQ(manifest["nodes"]["properties"]["half"]["type"], "float64");
      EXPECT_EQ(manifest["nodes"]["properties"]["u64"]["type"], "uint64");
      EXPECT_EQ(manifest["nodes"]["properties"]["flag"]["type"], "bool");
    } else {
      EXPECT_EQ(nodes, nodes_first) << name;
      EXPECT_EQ(properties, properties_first) << name;
    }
  }
  // The variable-length list column is refused as a vector column.
  KnnRequest lists;
  lists.input = fixtures() / "table.arrow";
  lists.vector_column = "lst";
  lists.id_column = "id";
  lists.tables_dir = tmp.path() / "lst";
  auto refused = knn_graph(lists);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "`lst` row 1 is an empty vector");
}

// ---- peer ----------------------------------------------------------------------

TEST(KnnPeer, RecallAgainstNumpyExactNeighbours) {
  if (auto missing = test::python_module_missing("numpy"); !missing.empty()) GTEST_SKIP() << "numpy peer: " << missing;
  std::uint64_t const n = 2000, dim = 32, k = 10;
  auto const v = random_vectors(n, dim, 2026);
  // The peer gets the raw float32 values in row order and in the machine's byte order, with no
  // header.
  std::string input(reinterpret_cast<char const*>(v.data()), v.size() * sizeof(float));
  auto out = test::run_peer(test::kPython, "import", "knn_exact.py", input);
  ASSERT_TRUE(out) << "the numpy peer failed";
  auto exact = nlohmann::json::parse(*out);
  for (auto metric : {KnnMetric::Cosine, KnnMetric::Euclidean}) {
    auto const& truth = exact[metric == KnnMetric::Cosine ? "cosine" : "euclidean"];
    ASSERT_EQ(truth.size(), n);
    // 2000 rows are far more than the search breadth of 64, so the index is approximate here and
    // may miss neighbours, unlike in the brute-force test.
    auto nb = knn_neighbours(v, n, dim, k, metric, budget());
    ASSERT_TRUE(nb) << nb.error().display();
    std::uint64_t hits = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      auto const got = listed(*nb, i);
      // Counts the exact neighbours that occur anywhere in the row's list; their order and
      // similarities play no part.
      for (auto const& t : truth[i])
        hits += std::any_of(got.begin(), got.end(), [&](auto const& e) { return e.second == t.get<std::uint32_t>(); });
    }
    // The divisor is 2000 × 10 = 20,000, so a recall of 0.99 allows at most 200 missed neighbours
    // per metric.
    double const recall = static_cast<double>(hits) / static_cast<double>(n * k);
    EXPECT_GE(recall, 0.99) << (metric == KnnMetric::Cosine ? "cosine" : "euclidean");
  }
}

}  // namespace
}  // namespace orbel::import
