// The index distances: cosine from 64-bit sums of 32-bit products, raised to
// 0 and 0 for a zero vector; Euclidean as the root of the 32-bit sum (not the
// square hnswlib's own L2 space returns); and the spaces hand the index
// exactly these functions.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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

TEST(HnswSpaces, SpacesHandTheIndexTheseDistances) {
  std::vector<float> const a{1, 2, 3, 4, 5}, b{4, 6, 3, 4, 5};
  CosineSpace cos(a.size());
  EuclideanSpace euc(a.size());
  EXPECT_EQ(cos.get_data_size(), a.size() * sizeof(float));
  EXPECT_EQ(cos.get_dist_func()(a.data(), b.data(), cos.get_dist_func_param()), cosine_distance(a, b));
  EXPECT_EQ(euc.get_dist_func()(a.data(), b.data(), euc.get_dist_func_param()), euclidean_distance(a, b));
  EXPECT_EQ(euclidean_distance(a, b), 5.0f);
}

}  // namespace
}  // namespace orbel::core
