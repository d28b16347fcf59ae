// The cosine space, the similarity index and its files, and the similar-node
// search through the index and by exact scan.

#include <algorithm>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "core/half_float.hpp"
#include "analysis/similar_nodes.hpp"
#include "analysis/similarity_index.hpp"
#include "core/random.hpp"
#include "embedding_fixture.hpp"
#include "python_peer.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::EmbeddingTest;
using testing::read_text;
using testing::write_text;

std::vector<float> random_vectors(std::size_t count, std::size_t dim, std::uint64_t seed, bool unit) {
  core::Xoshiro256 rng(seed);
  std::vector<float> v(count * dim);
  for (auto& x : v) x = static_cast<float>((rng.next() >> 11) * 0x1.0p-53 * 2 - 1);
  if (unit) {
    for (std::size_t i = 0; i < count; ++i) {
      float s = 0;
      for (std::size_t d = 0; d < dim; ++d) s += v[i * dim + d] * v[i * dim + d];
      for (std::size_t d = 0; d < dim; ++d) v[i * dim + d] /= std::sqrt(s);
    }
  }
  return v;
}

std::string number_list(std::span<const float> values) {
  std::ostringstream s;
  s.precision(9);
  for (float v : values) s << v << ",";
  return s.str();
}

TEST(CosineSpace, DistanceEqualsNumpyPeerAndExactCases) {
  std::vector<float> const a = {0.5f, -1.25f, 3.0f}, twice = {1.0f, -2.5f, 6.0f}, opposite = {-0.5f, 1.25f, -3.0f},
                           zero = {0, 0, 0};
  EXPECT_EQ(cosine_distance(a, a), 0.0f);
  EXPECT_EQ(cosine_distance(a, twice), 0.0f);
  EXPECT_EQ(cosine_distance(a, zero), 0.0f);
  EXPECT_EQ(cosine_distance(zero, zero), 0.0f);
  EXPECT_EQ(cosine_distance(a, opposite), 2.0f);

  if (!testing::python_module_available("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  auto const v = random_vectors(60, 24, 3, false);
  std::string const script = "import numpy as np\nv = np.array([" + number_list(v) +
                             "], dtype=np.float32).reshape(60, 24).astype(np.float64)\n"
                             "for i in range(0, 60, 2):\n"
                             "    a, b = v[i], v[i + 1]\n"
                             "    print(repr(1 - a @ b / np.sqrt((a @ a) * (b @ b))))\n";
  std::istringstream peer(testing::run_python_peer(script, testing::TestGraph{}, "orbel-cosine"));
  for (std::size_t i = 0; i < 60; i += 2) {
    double expected = 0;
    ASSERT_TRUE(peer >> expected);
    EXPECT_NEAR(cosine_distance(std::span(v).subspan(i * 24, 24), std::span(v).subspan((i + 1) * 24, 24)),
                std::max(expected, 0.0), 1e-6);
  }
}

TEST(SimilarityIndexKernel, RecallAtTenAgainstExactScan) {
  std::size_t const n = 3000, dim = 32;
  auto const v = random_vectors(n, dim, 11, true);
  std::vector<std::uint32_t> ids(n);
  for (std::uint32_t i = 0; i < n; ++i) ids[i] = i;
  auto index = build_index_in_memory(v, ids, dim, 16, 200);
  ASSERT_TRUE(index) << index.error().display();
  EXPECT_EQ(index->points(), n);
  std::size_t found = 0, wanted = 0;
  for (std::uint32_t q = 0; q < 100; ++q) {
    auto const query = std::span(v).subspan(q * dim, dim);
    std::vector<std::pair<double, std::uint32_t>> exact;
    for (std::uint32_t i = 0; i < n; ++i) exact.emplace_back(cosine_distance(query, std::span(v).subspan(i * dim, dim)), i);
    std::partial_sort(exact.begin(), exact.begin() + 10, exact.end());
    auto const hits = index->search(query, 10, 64);
    for (std::size_t j = 0; j < 10; ++j) {
      ++wanted;
      found += std::any_of(hits.begin(), hits.end(), [&](auto const& h) { return h.first == exact[j].second; });
    }
  }
  EXPECT_GE(double(found) / wanted, 0.95);

  auto too_many = build_index_in_memory(v, ids, dim, 300, 200);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().display(), "max_nb_connection must be less equal than 256");
  auto too_few = build_index_in_memory(v, ids, dim, 1, 200);
  ASSERT_FALSE(too_few);
  EXPECT_EQ(too_few.error().display(), "`--m` must be at least 2");
}

TEST(SimilarOrder, ScoreDescendingThenNode) {
  std::vector<ScoredSimilar> pairs = {{4, 0.5f}, {2, 0.9f}, {7, 0.5f}, {1, -0.0f}, {3, 0.0f}, {0, 0.9f}};
  sort_similar_nodes_desc(pairs);
  EXPECT_EQ(pairs, (std::vector<ScoredSimilar>{{0, 0.9f}, {2, 0.9f}, {4, 0.5f}, {7, 0.5f}, {3, 0.0f}, {1, -0.0f}}));
}

struct IndexRecall {
  double recall = 0;           // mean over the queries
  std::size_t queries = 0;     // with at least one exact hit
  std::size_t on_plateau = 0;  // whose best exact hit scores 1 (an equal row)
};

// Recall@10 of `similar` through `index` against the exact scan, over the
// queries 0, step, 2·step, …: a hit counts when its exact score reaches the
// tenth-best exact score (less 1e-6 for the order of the sums), so that
// which of several equally similar nodes is returned does not matter.
IndexRecall index_recall_at_ten(store::Dataset const& ds, LoadedEmbedding const& e, SimilarityIndex& index,
                                std::uint32_t step) {
  std::size_t const k = 10;
  IndexRecall r;
  for (std::uint32_t q = 0; q < e.meta.nodes; q += step) {
    auto const row = embedding_row_f32(e, q);
    auto const exact = exact_similar_scan(e, row, q, k);
    if (exact.empty()) continue;
    auto const approx = find_similar_nodes(ds, e, &index, q, k, std::nullopt);
    EXPECT_TRUE(approx.approximate);
    float const tenth = exact.back().score;
    std::size_t good = 0;
    for (auto const& hit : approx.hits) {
      auto const other = embedding_row_f32(e, hit.node);
      float dot = 0;
      for (std::size_t d = 0; d < row.size(); ++d) dot += row[d] * other[d];
      good += dot >= tenth - 1e-6f;
    }
    r.recall += static_cast<double>(std::min(good, exact.size())) / static_cast<double>(exact.size());
    r.on_plateau += exact.front().score > 0.9999f;
    ++r.queries;
  }
  if (r.queries > 0) r.recall /= static_cast<double>(r.queries);
  return r;
}

class SimilarSearch : public EmbeddingTest {
 protected:
  // Stores `rows` (one per node of `ds`, each `dim` wide) as the "fastrp" embedding.
  static void store_rows(store::Dataset const& ds, std::vector<float> const& rows, std::uint64_t dim) {
    std::vector<std::uint16_t> bits(rows.size());
    core::f32_to_f16_vec(rows, bits);
    EmbeddingMeta const meta{"fastrp", ds.manifest().dataset_id, dim, ds.node_count(), "test", json::Value()};
    auto written = write_embedding(ds, meta, bits);
    ASSERT_TRUE(written) << written.error().display();
  }
};

TEST_F(SimilarSearch, ExactScanEqualsNumpyTopKWithTiesByIndex) {
  if (!testing::python_module_available("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  auto g = testing::cliques(1, 2);
  for (int i = 2; i < 400; ++i) g.nodes.push_back("v" + std::to_string(i));
  auto ds = open(g);
  ASSERT_TRUE(ds);
  auto rows = random_vectors(400, 16, 5, true);
  // Duplicate rows give exactly equal scores: ties ordered by node.
  for (std::uint32_t copy : {50u, 120u, 333u}) std::copy_n(rows.begin() + 7 * 16, 16, rows.begin() + copy * 16);
  store_rows(*ds, rows, 16);
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e) << e.error().display();
  std::vector<float> halves(rows.size());
  core::f16_to_f32_vec(e->values.values(), halves);
  std::string const script = "import numpy as np\nE = np.array([" + number_list(halves) +
                             "], dtype=np.float64).reshape(400, 16)\n"
                             "for q in (3, 7, 50):\n"
                             "    s = E @ E[q]\n"
                             "    s[q] = -1\n"
                             "    order = sorted((i for i in range(400) if s[i] > 0), key=lambda i: (-s[i], i))\n"
                             "    print(' '.join(map(str, order[:12])))\n";
  std::istringstream peer(testing::run_python_peer(script, testing::TestGraph{}, "orbel-scan"));
  for (std::uint32_t q : {3u, 7u, 50u}) {
    std::string line;
    std::getline(peer, line);
    auto const hits = exact_similar_scan(*e, embedding_row_f32(*e, q), q, 12);
    std::string ours;
    for (auto const& h : hits) ours += (ours.empty() ? "" : " ") + std::to_string(h.node);
    EXPECT_EQ(ours, line) << "query " << q;
  }
}

TEST_F(SimilarSearch, TiesGroupsSharedAndZeroQueries) {
  // Nodes: 0 query, 1..3 scored 0.9, 0.8995, 0.8 against it, 4 with a zero row;
  // edges give 0 and 1 two shared neighbours (5 and 6).
  store::testing::SmallGraph g;
  g.directed = false;
  g.nodes = {"q", "a", "b", "c", "z", "x", "y"};
  g.edges = {{0, 5}, {0, 6}, {1, 5}, {1, 6}, {2, 5}};
  auto ds = open(g);
  ASSERT_TRUE(ds);
  auto row = [](float c) { return std::vector<float>{c, std::sqrt(1 - c * c)}; };
  std::vector<float> rows;
  for (auto r : {row(1), row(0.9f), row(0.8995f), row(0.8f), std::vector<float>{0, 0}, row(-1), row(-1)})
    rows.insert(rows.end(), r.begin(), r.end());
  store_rows(*ds, rows, 2);
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e);
  std::vector<std::uint32_t> const groups = {0, 0, 1, 0, 0, 0, 0};
  auto const r = find_similar_nodes(*ds, *e, nullptr, 0, 10, groups);
  EXPECT_FALSE(r.approximate);
  ASSERT_EQ(r.hits.size(), 3u);  // zero and negative dot products are no hits
  EXPECT_EQ(r.hits[0].node, 1u);
  EXPECT_EQ(r.hits[0].shared, 2u);
  EXPECT_EQ(r.hits[1].shared, 1u);
  EXPECT_EQ((std::vector<int>{r.hits[0].same_group, r.hits[1].same_group, r.hits[2].same_group}),
            (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(r.ties, 2u);
  auto const plain = find_similar_nodes(*ds, *e, nullptr, 0, 2, std::nullopt);
  ASSERT_EQ(plain.hits.size(), 2u);
  EXPECT_EQ(plain.hits[1].same_group, 2);

  auto built = build_similarity_index(*ds, *e, nullptr, 16, 200);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(*built, 6u);  // the zero row is not a point
  auto index = load_similarity_index(*ds, *e);
  ASSERT_TRUE(index && *index);
  auto const approx = find_similar_nodes(*ds, *e, &**index, 0, 3, std::nullopt);
  EXPECT_TRUE(approx.approximate);
  ASSERT_EQ(approx.hits.size(), 3u);  // the query itself is dropped from the 4 searched
  EXPECT_EQ((std::vector<std::uint32_t>{approx.hits[0].node, approx.hits[1].node, approx.hits[2].node}),
            (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_LE(approx.hits[0].score, 1.0f);
  EXPECT_NEAR(approx.hits[2].score, 0.8f, 1e-3);
  for (SimilarityIndex* with : {static_cast<SimilarityIndex*>(nullptr), &**index}) {
    auto const none = find_similar_nodes(*ds, *e, with, 4, 5, std::nullopt);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_EQ(none.ties, 0u);
  }
}

// The index as `similar` uses it (default M 16 and ef_construction 200, k + 1
// points searched with ef max(8(k + 1), 128)) against the exact scan, on the
// FastRP rows of a heavy-tailed graph: rows of such a graph crowd together
// (low-degree nodes on the same hubs look alike), which is where a weak
// index loses true neighbours. The build runs on all threads and is not
// repeatable, so the bound has a margin below what builds reach.
TEST_F(EmbeddingTest, IndexRecallAtTenAgainstExactScanOnFastRP) {
  std::uint32_t const n = 6000;
  store::testing::SmallGraph g;
  g.directed = false;
  for (std::uint32_t i = 0; i < n; ++i) g.nodes.push_back("n" + std::to_string(i));
  core::Xoshiro256 rng(7);
  for (std::uint32_t u = 0; u < n; ++u) {
    for (int j = 0; j < 6; ++j) {
      // Targets floor(20 · Pareto(1.5)) mod n: a few hubs take most edges.
      double const uniform = ((rng.next() >> 11) + 1) * 0x1.0p-53;
      auto const v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(20.0 * std::pow(uniform, -1.0 / 1.5)) % n);
      if (v != u) g.edges.emplace_back(u, v);
    }
  }
  auto ds = open(g);
  ASSERT_TRUE(ds);
  ASSERT_TRUE(fastrp(*ds));
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e) << e.error().display();
  auto built = build_similarity_index(*ds, *e, nullptr, 16, 200);
  ASSERT_TRUE(built) << built.error().display();
  auto index = load_similarity_index(*ds, *e);
  ASSERT_TRUE(index && *index);

  auto const r = index_recall_at_ten(*ds, *e, **index, 29);
  ASSERT_GT(r.queries, 150u);
  EXPECT_GE(r.recall, 0.95);
}

// Rows as the FastRP rows of a real network are: many low-degree nodes on
// the same neighbours share one row exactly (plateaus of hundreds of equal
// vectors), the others lie in loose clusters around them. Points are
// inserted by all threads, so the graph differs between builds; the bound
// holds for every build, since each plateau is one point and every
// candidate is rescored exactly.
TEST_F(SimilarSearch, IndexRecallOnPlateausOfEqualRows) {
  std::uint32_t const n = 5000, dim = 32, plateaus = 12, plateau_size = 150;
  store::testing::SmallGraph g;
  g.directed = false;
  for (std::uint32_t i = 0; i < n; ++i) g.nodes.push_back("n" + std::to_string(i));
  auto ds = open(g);
  ASSERT_TRUE(ds);
  auto const centres = random_vectors(plateaus, dim, 3, true);
  auto const noise = random_vectors(n, dim, 4, false);
  core::Xoshiro256 rng(9);
  std::vector<float> rows(std::size_t{n} * dim);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t const c = static_cast<std::uint32_t>(rng.next() % plateaus);
    // The first plateaus × plateau_size nodes, scattered over the node
    // range, sit exactly on their centre; the others around one, at
    // cosines from about 0.5 to 0.99.
    bool const on = (i * 7919u) % n < plateaus * plateau_size;
    float const spread = on ? 0.0f : static_cast<float>((rng.next() >> 11) * 0x1.0p-53) * 0.9f + 0.1f;
    float norm = 0;
    for (std::uint32_t d = 0; d < dim; ++d) {
      float const x = centres[c * dim + d] + spread * noise[std::size_t{i} * dim + d];
      rows[std::size_t{i} * dim + d] = x;
      norm += x * x;
    }
    for (std::uint32_t d = 0; d < dim; ++d) rows[std::size_t{i} * dim + d] /= std::sqrt(norm);
  }
  store_rows(*ds, rows, dim);
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e) << e.error().display();
  auto built = build_similarity_index(*ds, *e, nullptr, 16, 200);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(*built, n);
  auto index = load_similarity_index(*ds, *e);
  ASSERT_TRUE(index && *index) << (index ? "no index" : index.error().display());
  EXPECT_LE((*index)->points(), n - plateaus * (plateau_size - 1));

  auto const r = index_recall_at_ten(*ds, *e, **index, 17);
  ASSERT_GT(r.on_plateau, 60u);
  EXPECT_GE(r.recall, 0.99) << r.on_plateau << " of " << r.queries << " on a plateau";
}

TEST_F(EmbeddingTest, IndexFilesAndLoadFailures) {
  auto ds = open(testing::cliques(4, 5));
  ASSERT_TRUE(ds);
  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}}));
  auto e = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(e);
  auto const dir = fastrp_dir(*ds);

  auto empty_scope = bitset_with_len(20);
  auto empty = build_similarity_index(*ds, *e, &empty_scope, 16, 200);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "HNSW dump: the index has no points");
  EXPECT_FALSE(std::filesystem::exists(dir / "hnsw.json"));
  EXPECT_FALSE(std::filesystem::exists(dir / "hnsw.hnsw.graph"));
  auto none = load_similarity_index(*ds, *e);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto built = build_similarity_index(*ds, *e, nullptr, 8, 50);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(*built, 20u);
  auto const id = ds->manifest().dataset_id;
  std::string const descriptor = read_text(dir / "hnsw.json");
  EXPECT_EQ(descriptor, "{\"dataset_id\":\"" + id + "\",\"ef_construction\":50,\"m\":8,\"points\":20}");
  std::string const graph = read_text(dir / "hnsw.hnsw.graph");
  std::string const record = read_text(dir / "hnsw.hnsw.data");

  std::string flipped = graph;
  flipped[flipped.size() / 2] ^= 0x5a;
  std::string const mismatch = "HNSW load: index dump does not match its record";
  struct Case {
    std::string name;
    std::string descriptor, graph, record;
    std::string outcome;  // "index", "none" or the error's display
  } const cases[] = {
      {"intact", descriptor, graph, record, "index"},
      {"descriptor not JSON", "{\"dataset_id\":", graph, record, "format error: " + (dir / "hnsw.json").string() + ":"},
      {"no dataset_id", "{\"m\":8}", graph, record, "none"},
      {"another revision", "{\"dataset_id\":\"" + std::string(32, 'f') + "\",\"points\":20}", graph, record, "none"},
      {"truncated graph", descriptor, graph.substr(0, graph.size() - 7), record, mismatch},
      {"foreign graph", descriptor, flipped, record, mismatch},
      {"record unreadable", descriptor, graph, "not a record", mismatch},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dir / "hnsw.json", c.descriptor);
    write_text(dir / "hnsw.hnsw.graph", c.graph);
    write_text(dir / "hnsw.hnsw.data", c.record);
    auto loaded = load_similarity_index(*ds, *e);
    if (c.outcome == "index") {
      ASSERT_TRUE(loaded) << loaded.error().display();
      ASSERT_TRUE(*loaded);
      EXPECT_EQ((*loaded)->points(), 20u);
    } else if (c.outcome == "none") {
      ASSERT_TRUE(loaded) << loaded.error().display();
      EXPECT_FALSE(*loaded);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().display().substr(0, c.outcome.size()), c.outcome);
    }
  }
  // The member file is checked like the graph; a record written before
  // equal rows were folded (no member file in it) is of a stale index.
  write_text(dir / "hnsw.json", descriptor);
  write_text(dir / "hnsw.hnsw.graph", graph);
  write_text(dir / "hnsw.hnsw.data", record);
  std::string const members = read_text(dir / "hnsw.members");
  for (std::string const& damaged : {members + "x", members + std::string(8, '\xff')}) {
    write_text(dir / "hnsw.members", damaged);
    auto refused = load_similarity_index(*ds, *e);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), mismatch);
  }
  write_text(dir / "hnsw.members", members);
  auto const cut = record.find(",\"members_bytes\"");
  ASSERT_NE(cut, std::string::npos) << record;
  write_text(dir / "hnsw.hnsw.data", record.substr(0, cut) + "}");
  auto older = load_similarity_index(*ds, *e);
  ASSERT_TRUE(older) << older.error().display();
  EXPECT_FALSE(*older);
  write_text(dir / "hnsw.hnsw.data", record);

  std::filesystem::remove(dir / "hnsw.hnsw.data");
  auto no_record = load_similarity_index(*ds, *e);
  ASSERT_FALSE(no_record);
  EXPECT_EQ(no_record.error().display(), mismatch);

  // A newer embedding of the same revision makes the index stale, not broken.
  write_text(dir / "hnsw.hnsw.data", record);
  ASSERT_TRUE(fastrp(*ds, {{"dim", "16"}, {"seed", "5"}}));
  auto newer = load_embedding(*ds, "fastrp");
  ASSERT_TRUE(newer);
  auto stale = load_similarity_index(*ds, *newer);
  ASSERT_TRUE(stale) << stale.error().display();
  EXPECT_FALSE(*stale);
}

}  // namespace
}  // namespace orbel::analysis
