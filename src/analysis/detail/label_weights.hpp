#pragma once
// A worker's scratch map from community label to summed weight, for scoring
// one node against the communities of its row. Open addressing sized to the
// row, cleared slot by slot between nodes (never freed), and iterated in the
// order labels were first added, which depends only on the row's contents.

#include <cstdint>
#include <vector>

namespace orbel::analysis::detail {

class LabelWeights {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFF'FFFFu;  // never a label here

  // Empties the map and makes room for `entries` distinct labels.
  void reset(std::size_t entries) {
    std::size_t need = 16;
    while (need < entries * 2) need *= 2;
    if (need > keys_.size()) {
      keys_.assign(need, kEmpty);
      values_.assign(need, 0.0);
      mask_ = need - 1;
    } else {
      for (auto s : order_) keys_[s] = kEmpty;
    }
    order_.clear();
  }

  void add(std::uint32_t label, double weight) {
    std::size_t s = slot(label);
    while (keys_[s] != kEmpty && keys_[s] != label) s = (s + 1) & mask_;
    if (keys_[s] == kEmpty) {
      keys_[s] = label;
      values_[s] = weight;
      order_.push_back(static_cast<std::uint32_t>(s));
    } else {
      values_[s] += weight;
    }
  }

  // 0 when the label is absent.
  double get(std::uint32_t label) const {
    if (keys_.empty()) return 0.0;
    std::size_t s = slot(label);
    while (keys_[s] != kEmpty) {
      if (keys_[s] == label) return values_[s];
      s = (s + 1) & mask_;
    }
    return 0.0;
  }

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // The i-th label added and its weight.
  std::uint32_t label(std::size_t i) const { return keys_[order_[i]]; }
  double weight(std::size_t i) const { return values_[order_[i]]; }

 private:
  std::size_t slot(std::uint32_t label) const {
    return static_cast<std::size_t>((label * 0x9E37'79B9'7F4A'7C15ull) >> 32) & mask_;
  }
  std::vector<std::uint32_t> keys_;
  std::vector<double> values_;
  std::vector<std::uint32_t> order_;
  std::size_t mask_ = 0;
};

}  // namespace orbel::analysis::detail
