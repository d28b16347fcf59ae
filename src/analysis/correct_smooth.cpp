/*
 * Predicts a class for in-view nodes without a known one, from a node embedding and the neighbour
 * graph. correct_and_smooth first splits the known nodes into training and held-out, then builds
 * centroids and base scores in which only training labels take part. It calls propagate_scores
 * twice, on the training residuals and then on the corrected scores, with the same training mask
 * holding rows fixed both times. Scores are flat arrays of n rows by k classes, row i starting at
 * i * k. Accuracy is measured on the held-out nodes, which still get their known class in the
 * output.
 */
#include "analysis/correct_smooth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 512;
// Multiplies the similarity before the softmax: a lead of 0.1 becomes 1 in the exponent, so the
// nearer class scores about 2.7 times the other.
constexpr float kBaseTemperature = 10.0f;

float l1_norm(std::span<const float> row) {
  float sum = 0;
  for (float v : row) sum += std::abs(v);
  return sum;
}

}  // namespace

bool held_out_node(std::uint64_t node, std::uint64_t seed) { return core::item_seed(seed, node) % 10 == 0; }

// The found flag lets the first entry that is not NaN win whatever its value, so {NaN, -3, -3}
// gives 1. An empty row gives 0.
std::uint32_t argmax_scores(std::span<const float> row) {
  std::uint32_t best = 0;
  bool found = false;
  for (std::uint32_t c = 0; c < row.size(); ++c) {
    if (std::isnan(row[c])) continue;
    if (!found || row[c] > row[best]) {
      best = c;
      found = true;
    }
  }
  return best;
}

// y is the fixed anchor, x holds the last finished round and next the one being written. With zero
// iterations the result is a copy of y.
core::Result<std::vector<float>> propagate_scores(std::span<const float> y, std::uint32_t k,
                                                  CorrectSmoothInput const& input,
                                                  std::span<const std::uint8_t> training) {
  std::vector<float> x(y.begin(), y.end());
  std::vector<float> next(y.size());
  std::size_t const n = input.in_view.size();
  for (std::uint64_t round = 0; round < input.iterations; ++round) {
    ORBEL_TRY_VOID(core::check_cancelled(input.cancel));
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        float* out = next.data() + i * k;
        float const* own = y.data() + i * k;
        if (!input.in_view[i] || training[i]) {
          // Fixed rows are copied in every round because the swap below makes next the source of
          // the following round, and their neighbours read them there.
          std::copy_n(own, k, out);
          continue;
        }
        std::fill_n(out, k, 0.0f);
        std::uint32_t count = 0;
        for (std::uint32_t j : symmetric_row(input.csr, static_cast<std::uint32_t>(i))) {
          if (!input.in_view[j]) continue;
          float const* row = x.data() + static_cast<std::size_t>(j) * k;
          for (std::uint32_t c = 0; c < k; ++c) out[c] += row[c];
          ++count;
        }
        // The scale joins alpha with the division by the neighbour count. With alpha 0.8,
        // neighbour scores 1 and 0 and an own score of 0.5, it is 0.4 and the new score is 0.4 × 1
        // + 0.2 × 0.5 = 0.5. A node without in-view neighbours divides by 1 and ends at (1 −
        // alpha) × own.
        float const scale = input.alpha / static_cast<float>(std::max<std::uint32_t>(count, 1));
        for (std::uint32_t c = 0; c < k; ++c) out[c] = scale * out[c] + (1.0f - input.alpha) * own[c];
      }
    });
    std::swap(x, next);
  }
  return x;
}

core::Result<CorrectSmoothOutput> correct_and_smooth(CorrectSmoothInput const& input) {
  std::size_t const n = input.in_view.size();
  std::uint32_t const k = input.k;
  auto const dim = static_cast<std::size_t>(input.embedding.meta.dim);
  std::vector<std::uint8_t> known(n), held(n), training(n);
  std::size_t training_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A class index of k or more, kNoClass included, counts as unknown. That is what allows
    // classes[i] to index the centroids of training nodes below.
    known[i] = input.in_view[i] && input.classes[i] < k;
    // Held-out nodes give no label to the centroids, the residuals or the one-hot rows, so the
    // accuracy is measured on labels the scores have not used. A draw_key of any length other than
    // n is ignored.
    held[i] = known[i] && held_out_node(input.draw_key.size() == n ? input.draw_key[i] : i, input.seed);
    training[i] = known[i] && !held[i];
    training_count += training[i];
  }

  // The nodes in the order of their draw keys: the sums over nodes below
  // run in it, so that their rounding does not follow the file's numbering.
  std::vector<std::uint32_t> in_order(n);
  // Node order is the default; a full draw_key overwrites it with its inverse, so keys {2, 0, 1}
  // give the order {1, 2, 0}. Each slot is filled only if the keys are a permutation.
  for (std::size_t i = 0; i < n; ++i) in_order[i] = static_cast<std::uint32_t>(i);
  if (input.draw_key.size() == n)
    for (std::size_t i = 0; i < n; ++i) in_order[input.draw_key[i]] = static_cast<std::uint32_t>(i);

  // Class centroids from the training rows, scaled to unit length.
  std::vector<float> centroids(static_cast<std::size_t>(k) * dim, 0.0f);
  std::vector<float> row(dim);
  for (std::uint32_t const i : in_order) {
    if (!training[i]) continue;
    embedding_row_f32(input.embedding, static_cast<std::uint32_t>(i), row);
    float* centroid = centroids.data() + static_cast<std::size_t>(input.classes[i]) * dim;
    for (std::size_t d = 0; d < dim; ++d) centroid[d] += row[d];
  }
  // The row sums are not divided by the class size, as scaling to unit length would cancel that
  // anyway. The floor on the norm leaves a class without training rows at all zeros, which gives
  // it a plain 0 before the softmax, not NaN.
  for (std::uint32_t c = 0; c < k; ++c) {
    std::span<float> centroid(centroids.data() + static_cast<std::size_t>(c) * dim, dim);
    float squares = 0;
    for (float v : centroid) squares += v * v;
    float const norm = std::max(std::sqrt(squares), 1e-12f);
    for (float& v : centroid) v /= norm;
  }

  // Base scores: a softmax over 10 × the cosine to each centroid.
  std::vector<float> base(n * k, 0.0f);
  // Each chunk has its own scratch vectors and writes only its own rows of base. Rows outside the
  // view stay zero.
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<float> own(dim), z(k);
    for (std::size_t i = lo; i < hi; ++i) {
      if (!input.in_view[i]) continue;
      embedding_row_f32(input.embedding, static_cast<std::uint32_t>(i), own);
      float m = -std::numeric_limits<float>::infinity();
      for (std::uint32_t c = 0; c < k; ++c) {
        float dot = 0;
        float const* centroid = centroids.data() + static_cast<std::size_t>(c) * dim;
        for (std::size_t d = 0; d < dim; ++d) dot += own[d] * centroid[d];
        z[c] = kBaseTemperature * dot;
        if (!std::isnan(z[c])) m = std::max(m, z[c]);
      }
      float sum = 0;
      for (std::uint32_t c = 0; c < k; ++c) {
        // Subtracting the row's maximum makes the largest exponent 0, so exp cannot overflow, and
        // the ratios do not change: 10 and 5 become 1 and about 0.0067, or 0.993 and 0.007 after
        // the division.
        z[c] = std::exp(z[c] - m);
        sum += z[c];
      }
      for (std::uint32_t c = 0; c < k; ++c) base[i * k + c] = z[c] / sum;
    }
  });

  // Correct: training residuals spread over the graph, scaled to their mean size.
  std::vector<float> residual(n * k, 0.0f);
  double sigma_sum = 0;
  for (std::size_t const i : in_order) {
    if (!training[i]) continue;
    for (std::uint32_t c = 0; c < k; ++c)
      residual[i * k + c] = (c == input.classes[i] ? 1.0f : 0.0f) - base[i * k + c];
    // With two classes and a base score of 0.7 for the right one, the residuals are 0.3 and -0.3,
    // which adds 0.6.
    sigma_sum += l1_norm(std::span(residual).subspan(i * k, k));
  }
  float const sigma = static_cast<float>(sigma_sum / static_cast<double>(std::max<std::size_t>(training_count, 1)));
  ORBEL_TRY(auto const spread, propagate_scores(residual, k, input, training));
  residual = {};
  // The corrected scores become the smoothing input in place: training rows one-hot.
  std::vector<float> smoothing(base);
  for (std::size_t i = 0; i < n; ++i) {
    float* h = smoothing.data() + i * k;
    if (training[i]) {
      for (std::uint32_t c = 0; c < k; ++c) h[c] = c == input.classes[i] ? 1.0f : 0.0f;
      continue;
    }
    float const r = l1_norm(std::span(spread).subspan(i * k, k));
    if (r > 0) {
      // The correction is shrunk to the mean training residual but never enlarged: with sigma 0.6,
      // an r of 1.2 is halved and an r of 0.3 is kept. The test on r also avoids a division by
      // zero, and a row the residuals never reached keeps its base scores.
      float const scale = std::min(sigma / r, 1.0f);
      for (std::uint32_t c = 0; c < k; ++c) h[c] += scale * spread[i * k + c];
    }
  }
  ORBEL_TRY(auto const smoothed, propagate_scores(smoothing, k, input, training));

  CorrectSmoothOutput out;
  std::uint64_t base_right = 0, final_right = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!held[i]) continue;
    ++out.held_out;
    // base can still be compared here because the correction was written to a copy. Both counts
    // look for the best of all k classes, while the predictions below choose among the first named
    // ones.
    base_right += argmax_scores(std::span(base).subspan(i * k, k)) == input.classes[i];
    final_right += argmax_scores(std::span(smoothed).subspan(i * k, k)) == input.classes[i];
  }
  // With no node held out the divisor is 1 and both accuracies are 0.
  double const held_count = static_cast<double>(std::max<std::uint64_t>(out.held_out, 1));
  out.base_accuracy = static_cast<double>(base_right) / held_count;
  out.accuracy = static_cast<double>(final_right) / held_count;

  out.label.assign(n, kNoClass);
  out.confidence.assign(n, std::numeric_limits<float>::quiet_NaN());
  // The cap at k keeps scores.first(named) inside the row.
  std::uint32_t const named = std::min(input.named, k);
  for (std::size_t i = 0; i < n; ++i) {
    if (known[i]) {
      out.label[i] = input.classes[i];
      out.confidence[i] = 1.0f;
      continue;
    }
    if (!input.in_view[i] || named == 0) continue;
    auto const scores = std::span<const float>(smoothed).subspan(i * k, k);
    std::uint32_t const chosen = argmax_scores(scores.first(named));
    float positive = 0;
    for (float v : scores)
      if (v > 0) positive += v;
    out.label[i] = chosen;
    // The confidence is the chosen score's share of the positive scores of all k classes. Scores
    // {0.6, -0.1, 0.2} with named 2 choose class 0 with 0.6 / 0.8 = 0.75. If no score is positive,
    // the floor makes it 0.
    out.confidence[i] = std::max(scores[chosen], 0.0f) / std::max(positive, 1e-12f);
  }
  return out;
}

std::vector<std::string> predicted_class_names(std::span<const LabelCount> classes, std::size_t n,
                                               std::span<const std::string> names) {
  std::vector<std::string> out;
  n = std::min(n, classes.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto const code = classes[i].label;
    out.push_back(code < names.size() ? names[code] : fmt::format("#{}", code));
  }
  return out;
}

}  // namespace orbel::analysis
