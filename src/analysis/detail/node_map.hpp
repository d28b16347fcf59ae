#pragma once
// An open-addressing hash map from node index to a small value, for the
// queries whose working sets follow the part of the graph they touch rather
// than its size. 0xFFFFFFFF is never a node index (datasets stop one short of
// it), so it marks empty slots. Iteration order is never exposed.

#include <cstdint>
#include <utility>
#include <vector>

namespace orbel::analysis::detail {

template <class V>
class NodeMap {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFF'FFFFu;

  explicit NodeMap(std::size_t expected = 16) { rehash(capacity_for(expected)); }

  std::size_t size() const { return size_; }

  V* find(std::uint32_t key) {
    std::size_t i = slot(key);
    while (keys_[i] != kEmpty) {
      if (keys_[i] == key) return &values_[i];
      i = (i + 1) & mask_;
    }
    return nullptr;
  }
  V const* find(std::uint32_t key) const { return const_cast<NodeMap*>(this)->find(key); }
  bool contains(std::uint32_t key) const { return find(key) != nullptr; }

  // Inserts when absent; returns (value slot, inserted).
  std::pair<V*, bool> try_emplace(std::uint32_t key, V value) {
    if ((size_ + 1) * 2 > keys_.size()) rehash(keys_.size() * 2);
    std::size_t i = slot(key);
    while (keys_[i] != kEmpty) {
      if (keys_[i] == key) return {&values_[i], false};
      i = (i + 1) & mask_;
    }
    keys_[i] = key;
    values_[i] = std::move(value);
    ++size_;
    return {&values_[i], true};
  }

 private:
  static std::size_t capacity_for(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    return cap;
  }
  std::size_t slot(std::uint32_t key) const {
    return static_cast<std::size_t>((key * 0x9E37'79B9'7F4A'7C15ull) >> 32) & mask_;
  }
  void rehash(std::size_t cap) {
    std::vector<std::uint32_t> old_keys(cap, kEmpty);
    std::vector<V> old_values(cap);
    old_keys.swap(keys_);
    old_values.swap(values_);
    mask_ = cap - 1;
    size_ = 0;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == kEmpty) continue;
      std::size_t j = slot(old_keys[i]);
      while (keys_[j] != kEmpty) j = (j + 1) & mask_;
      keys_[j] = old_keys[i];
      values_[j] = std::move(old_values[i]);
      ++size_;
    }
  }

  std::vector<std::uint32_t> keys_;
  std::vector<V> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace orbel::analysis::detail
