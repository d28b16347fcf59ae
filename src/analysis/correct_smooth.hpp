#pragma once
// Correct & Smooth label prediction: a nearest-class-centroid base on a node
// embedding, then the training residuals propagated over the graph to correct
// it (autoscaled), then the known labels propagated to smooth it. A tenth of
// the known nodes, chosen by a seeded hash, is held out to measure the base
// and final accuracy. Every round reads only the previous round, so the
// result is the same for any number of threads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/embedding_store.hpp"
#include "analysis/label_counts.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kNoClass = 0xffffffffu;

struct CorrectSmoothInput {
  SymmetricCsr const& csr;
  LoadedEmbedding const& embedding;
  std::span<const std::uint8_t> in_view;   // one per node
  std::span<const std::uint32_t> classes;  // class index per node, kNoClass for none
  std::uint32_t k = 2;                     // classes scored
  std::uint32_t named = 2;                 // classes that may be predicted: 0 .. named − 1
  float alpha = 0.8f;
  std::uint64_t iterations = 30;
  std::uint64_t seed = 1;
  core::CancelFlag const* cancel = nullptr;  // read once per propagation round
  // Per node the item its held-out draw is made for (its place in node-ID
  // order, so that the same nodes are held out whatever order the file
  // listed them in, a permutation of 0 … n − 1); empty: the node index.
  // Sums over the nodes run in this order too.
  std::span<const std::uint32_t> draw_key = {};
};

struct CorrectSmoothOutput {
  std::vector<std::uint32_t> label;  // kNoClass: no prediction
  std::vector<float> confidence;     // NaN without a prediction
  double base_accuracy = 0;
  double accuracy = 0;
  std::uint64_t held_out = 0;
};

// Whether known node `node` is held out under `seed` (one in ten).
bool held_out_node(std::uint64_t node, std::uint64_t seed);

// The largest entry's index, scanning in order and moving only on a strictly
// greater value: ties keep the lower index, NaN is never chosen (0 when all are).
std::uint32_t argmax_scores(std::span<const float> row);

// Y propagated `iterations` rounds: out-of-view and training nodes keep Y,
// the others take alpha × mean of their in-view neighbours' previous rows
// + (1 − alpha) × Y.
core::Result<std::vector<float>> propagate_scores(std::span<const float> y, std::uint32_t k,
                                                  CorrectSmoothInput const& input,
                                                  std::span<const std::uint8_t> training);

core::Result<CorrectSmoothOutput> correct_and_smooth(CorrectSmoothInput const& input);

// The first n classes' names: the category name at the class's code, or "#"
// and the code when the names end before it.
std::vector<std::string> predicted_class_names(std::span<const LabelCount> classes, std::size_t n,
                                               std::span<const std::string> names);

}  // namespace orbel::analysis
