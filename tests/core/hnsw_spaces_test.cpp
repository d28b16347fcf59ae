// The index distances: cosine as 1 − the 32-bit sum of products of the two
// unit vectors, raised to 0, and 0 for a zero vector; Euclidean as the root
// of the 32-bit sum (not the square hnswlib's own L2 space returns); the
// index searches with exactly these functions, and a saved index, of this
// layout or an older one, loads back to the same answers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    // The unit vectors are rounded to 32 bits, so the cosine is as close as
    // their sum of products can be.
    EXPECT_NEAR(cosine_distance(c.a, c.b), c.cosine, 1e-6f);
    EXPECT_EQ(euclidean_distance(c.a, c.b), c.euclidean);
    // Symmetric to the bit: the index compares in both directions.
    EXPECT_EQ(cosine_distance(c.a, c.b), cosine_distance(c.b, c.a));
    EXPECT_EQ(euclidean_distance(c.a, c.b), euclidean_distance(c.b, c.a));
  }
  // Rounding that would make 1 − cos negative is raised to 0.
  std::vector<float> const v{0.1f, 0.7f, 0.3f, 0.9f, 0.2f};
  EXPECT_GE(cosine_distance(v, v), 0.0f);
}

// Every vector unit's variant must give the portable code's bits: a lane or
// tree order that differs would make distances, and so neighbour lists and
// similarities, depend on the machine. Every width up to 70 covers the
// sixteen- and eight-lane bodies, the tails and both together; each stored
// layout gives the cosine of the raw vectors.
TEST(HnswSpaces, VariantsAndStoredLayoutsAgreeToTheBit) {
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<float>(static_cast<std::int64_t>(state >> 40) - (1 << 23)) * 0x1p-20f;
  };
  auto sum_point = [](std::vector<float> const& v) {
    std::vector<unsigned char> p(cosine_point_bytes(v.size()));
    double const na = sum_of_products(v.data(), v.data(), v.size());
    std::memcpy(p.data(), &na, sizeof na);
    std::memcpy(p.data() + sizeof na, v.data(), v.size() * sizeof(float));
    return p;
  };
  for (std::size_t dim = 1; dim <= 70; ++dim) {
    std::vector<float> a(dim), b(dim);
    for (int trial = 0; trial < 4; ++trial) {
      for (auto& x : a) x = next();
      for (auto& x : b) x = next();
      std::vector<unsigned char> pa(cosine_point_bytes(dim)), pb(cosine_point_bytes(dim));
      make_cosine_point(a.data(), dim, pa.data());
      make_cosine_point(b.data(), dim, pb.data());
      EXPECT_TRUE(is_unit_point(pa.data()));
      auto const sa = sum_point(a), sb = sum_point(b);
      EXPECT_FALSE(is_unit_point(sa.data()));
      float const expected = cosine_distance(a, b);
      for (auto variant : {SpaceVariant::Best, SpaceVariant::Avx2, SpaceVariant::Portable}) {
        SCOPED_TRACE(testing::Message() << "dim " << dim << " variant " << static_cast<int>(variant));
        EXPECT_EQ(cosine_point_distance(variant)(pa.data(), pb.data(), &dim), expected);
        EXPECT_EQ(cosine_sum_point_distance(variant)(sa.data(), sb.data(), &dim), expected);
        EXPECT_EQ(cosine_vector_distance(variant)(a.data(), b.data(), &dim), expected);
        EXPECT_EQ(euclidean_vector_distance(variant)(a.data(), b.data(), &dim), euclidean_distance(a, b));
      }
    }
  }
  // A zero vector is at distance 0 from everything, in every layout.
  std::vector<float> const zero(5, 0.0f), some{1, 2, 3, 4, 5};
  std::vector<unsigned char> pz(cosine_point_bytes(5)), ps(cosine_point_bytes(5));
  make_cosine_point(zero.data(), 5, pz.data());
  make_cosine_point(some.data(), 5, ps.data());
  EXPECT_TRUE(is_unit_point(pz.data()));
  std::size_t five = 5;
  for (auto variant : {SpaceVariant::Best, SpaceVariant::Avx2, SpaceVariant::Portable}) {
    EXPECT_EQ(cosine_point_distance(variant)(pz.data(), ps.data(), &five), 0.0f);
    EXPECT_EQ(cosine_point_distance(variant)(ps.data(), pz.data(), &five), 0.0f);
  }
  EXPECT_EQ(cosine_distance(zero, some), 0.0f);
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

  // A dump whose points keep +Σ aᵢ² before the raw values (as cosine
  // indexes were written before they stored unit vectors) has the size of
  // today's points; it loads as its own layout and answers with the same
  // cosine distances.
  {
    // Today's dump rewritten point by point into that layout. hnswlib's dump
    // is a header of six size_t (the third the point count, the fourth the
    // element size, the fifth and sixth the label's and the point's offsets
    // in an element), an int, an unsigned, three size_t, a double and a
    // size_t, then the elements.
    auto fresh = HnswIndex::create(HnswDistance::Cosine, 3, 40, 8, 50);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->insert_parallel(rows));
    ASSERT_TRUE(fresh->save(dir / "sums"));
    std::fstream f(dir / "sums", std::ios::in | std::ios::out | std::ios::binary);
    std::size_t header[6] = {};
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(header), sizeof header));
    std::size_t const elements_at = 10 * sizeof(std::size_t) + sizeof(int) + sizeof(unsigned) + sizeof(double);
    ASSERT_EQ(header[2], 40u);
    for (std::size_t e = 0; e < header[2]; ++e) {
      std::size_t label = 0;
      f.seekg(static_cast<std::streamoff>(elements_at + e * header[3] + header[4]));
      ASSERT_TRUE(f.read(reinterpret_cast<char*>(&label), sizeof label));
      ASSERT_LT(label, 40u);
      std::vector<unsigned char> p(cosine_point_bytes(3));
      double const na = sum_of_products(rows.data() + label * 3, rows.data() + label * 3, 3);
      std::memcpy(p.data(), &na, sizeof na);
      std::memcpy(p.data() + sizeof na, rows.data() + label * 3, 3 * sizeof(float));
      f.seekp(static_cast<std::streamoff>(elements_at + e * header[3] + header[5]));
      ASSERT_TRUE(f.write(reinterpret_cast<char const*>(p.data()), static_cast<std::streamsize>(p.size())));
    }
  }
  auto summed = HnswIndex::load(HnswDistance::Cosine, 3, dir / "sums");
  ASSERT_TRUE(summed) << summed.error().display();
  summed->set_breadth(64);
  ASSERT_TRUE(summed->search(rows.data() + 9, 40, b));
  ASSERT_EQ(b.size(), 40u);
  for (auto const& [label, d] : b)
    EXPECT_EQ(d, cosine_distance(std::span(rows).subspan(9, 3), std::span(rows).subspan(label * 3, 3))) << label;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orbel::core
