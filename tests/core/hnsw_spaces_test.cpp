// The index distances: cosine from 64-bit sums of 32-bit products, raised to
// 0 and 0 for a zero vector; Euclidean as the root of the 32-bit sum (not the
// square hnswlib's own L2 space returns); the index searches with exactly
// these functions, and a saved index loads back to the same answers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/hnsw_index.hpp"
#include "core/hnsw_spaces.hpp"

namespace orbel::core {
namespace {

TEST(HnswSpaces, Distances) {
  struct Case {
    std::vector<float> a, b;
    float cosine, euclidean;
  };
  for (auto const& c : std::vector<Case>{
           {{1, 0}, {1, 0}, 0.0f, 0.0f},
           {{1, 0}, {2, 0}, 0.0f, 1.0f},
           {{1, 0}, {0, 1}, 1.0f, std::sqrt(2.0f)},
           {{1, 0}, {-1, 0}, 2.0f, 2.0f},
           {{0, 0, 0}, {3, 4, 0}, 0.0f, 5.0f},
           {{0, 0}, {0, 0}, 0.0f, 0.0f},
           // Nine values: the lanes and the tail both count.
           {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 4}, 1.0f - static_cast<float>(12.0 / std::sqrt(9.0 * 24.0)), 3.0f},
       }) {
    EXPECT_FLOAT_EQ(cosine_distance(c.a, c.b), c.cosine);
    EXPECT_EQ(euclidean_distance(c.a, c.b), c.euclidean);
    // Symmetric to the bit: the index compares in both directions.
    EXPECT_EQ(cosine_distance(c.a, c.b), cosine_distance(c.b, c.a));
    EXPECT_EQ(euclidean_distance(c.a, c.b), euclidean_distance(c.b, c.a));
  }
  // Rounding that would make 1 − cos negative is raised to 0.
  std::vector<float> const v{0.1f, 0.7f, 0.3f, 0.9f, 0.2f};
  EXPECT_GE(cosine_distance(v, v), 0.0f);
}

// The vector unit's variant must give the portable code's bits: a lane or
// tree order that differs would make distances, and so neighbour lists and
// similarities, depend on the machine. Every width up to 70 covers the
// eight-lane body, the tail and both together.
TEST(HnswSpaces, VariantsAndStoredSumsAgreeToTheBit) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<float>(static_cast<std::int64_t>(state >> 40) - (1 << 23)) * 0x1p-20f;
  };
  for (std::size_t dim = 1; dim <= 70; ++dim) {
    std::vector<float> a(dim), b(dim);
    for (int trial = 0; trial < 4; ++trial) {
      for (auto& x : a) x = next();
      for (auto& x : b) x = next();
      std::vector<unsigned char> pa(cosine_point_bytes(dim)), pb(cosine_point_bytes(dim));
      make_cosine_point(a.data(), dim, pa.data());
      make_cosine_point(b.data(), dim, pb.data());
      float const expected = cosine_distance(a, b);
      for (auto variant : {SpaceVariant::Best, SpaceVariant::Portable}) {
        SCOPED_TRACE(testing::Message() << "dim " << dim << (variant == SpaceVariant::Best ? " best" : " portable"));
        EXPECT_EQ(cosine_point_distance(variant)(pa.data(), pb.data(), &dim), expected);
        EXPECT_EQ(cosine_vector_distance(variant)(a.data(), b.data(), &dim), expected);
        EXPECT_EQ(euclidean_vector_distance(variant)(a.data(), b.data(), &dim), euclidean_distance(a, b));
      }
    }
  }
}

TEST(HnswIndex, SearchesWithTheseDistances) {
  std::vector<float> const rows{1, 2, 3, 4, 5,   //
                                4, 6, 3, 4, 5,   //
                                -1, 0, 0, 0, 0,  //
                                0, 0, 0, 0, 0};
  std::span<const float> const all(rows);
  for (auto distance : {HnswDistance::Cosine, HnswDistance::Euclidean}) {
    auto index = HnswIndex::create(distance, 5, 4, 16, 200);
    ASSERT_TRUE(index) << index.error().display();
    std::vector<std::uint32_t> const labels{10, 11, 12, 13};
    std::uint64_t done = 0;
    ASSERT_TRUE(index->insert_parallel(rows, labels, [&](std::uint64_t r) { done += r; }));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(index->points(), 4u);
    // A cosine point keeps its sum of squares beside the values.
    EXPECT_EQ(index->point_bytes(), distance == HnswDistance::Cosine ? 5 * sizeof(float) + 8 : 5 * sizeof(float));
    index->set_breadth(10);
    std::vector<std::pair<std::uint64_t, float>> found;
    ASSERT_TRUE(index->search(rows.data(), 4, found));
    ASSERT_EQ(found.size(), 4u);
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LE(found[i - 1].second, found[i].second);
    for (auto const& [label, d] : found) {
      ASSERT_GE(label, 10u);
      auto const other = all.subspan((label - 10) * 5, 5);
      EXPECT_EQ(d, distance == HnswDistance::Cosine ? cosine_distance(all.first(5), other)
                                                    : euclidean_distance(all.first(5), other))
          << label;
    }
  }
  // The Euclidean index reports the distance, not its square: (3, 4) apart is 5.
  EXPECT_EQ(euclidean_distance(all.first(5), all.subspan(5, 5)), 5.0f);
}

TEST(HnswIndex, SaveAndLoadKeepTheIndex) {
  auto const dir = std::filesystem::temp_directory_path() / ("orbel-hnsw-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<float> rows(40 * 3);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>((i * 7919) % 101) - 50;
  auto index = HnswIndex::create(HnswDistance::Cosine, 3, 40, 8, 50);
  ASSERT_TRUE(index);
  ASSERT_TRUE(index->insert_parallel(rows));
  auto const path = dir / "graph";
  ASSERT_TRUE(index->save(path));
  EXPECT_EQ(std::filesystem::file_size(path), index->dump_bytes());
  auto loaded = HnswIndex::load(HnswDistance::Cosine, 3, path);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->points(), 40u);
  std::vector<std::pair<std::uint64_t, float>> a, b;
  index->set_breadth(64);
  loaded->set_breadth(64);
  ASSERT_TRUE(index->search(rows.data() + 9, 5, a));
  ASSERT_TRUE(loaded->search(rows.data() + 9, 5, b));
  EXPECT_EQ(a, b);
  auto missing = HnswIndex::load(HnswDistance::Cosine, 3, dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Cannot open file");
  auto wrong_width = HnswIndex::load(HnswDistance::Cosine, 4, path);
  ASSERT_FALSE(wrong_width);
  EXPECT_EQ(wrong_width.error().display(), "the index stores 20 bytes per point, not those of 4 values");

  // A dump of bare vectors (as cosine indexes were written before they kept
  // the sums of squares; a Euclidean dump has that layout) loads as a cosine
  // index and answers with cosine distances.
  auto bare = HnswIndex::create(HnswDistance::Euclidean, 3, 40, 8, 50);
  ASSERT_TRUE(bare);
  ASSERT_TRUE(bare->insert_parallel(rows));
  ASSERT_TRUE(bare->save(dir / "bare"));
  auto older = HnswIndex::load(HnswDistance::Cosine, 3, dir / "bare");
  ASSERT_TRUE(older) << older.error().display();
  EXPECT_EQ(older->point_bytes(), 3 * sizeof(float));
  older->set_breadth(64);
  ASSERT_TRUE(older->search(rows.data() + 9, 40, b));
  ASSERT_EQ(b.size(), 40u);
  for (auto const& [label, d] : b)
    EXPECT_EQ(d, cosine_distance(std::span(rows).subspan(9, 3), std::span(rows).subspan(label * 3, 3))) << label;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orbel::core
