/*
 * Keeps an object's entries in one vector, with a flag saying whether the keys strictly ascend in
 * byte order. While it holds, set and find use binary search. An append that breaks the order
 * clears it, and both then scan from the back, so the latest of several equal keys is the one
 * found or replaced.
 */
#include "core/json/value.hpp"

#include <algorithm>
#include <cmath>

namespace orbel::json {

// Defined here because copying and destroying the vector need Value complete, and the header
// defines Object before Value.
Object::Object(const Object&) = default;
Object& Object::operator=(const Object&) = default;
Object::~Object() = default;

Value::Value(double f) {
  if (std::isfinite(f)) v_ = f;
}

namespace {
bool key_less(const Object::Member& m, std::string_view key) { return std::string_view(m.first) < key; }
}  // namespace

Value& Object::set(std::string key, Value value) {
  if (!sorted_) {
    // A buffered object turned into a tree: fall back to replace-or-append.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
      if (it->first == key) return it->second = std::move(value);
    members_.emplace_back(std::move(key), std::move(value));
    return members_.back().second;
  }
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
  if (it != members_.end() && it->first == key) return it->second = std::move(value);
  it = members_.emplace(it, std::move(key), std::move(value));
  return it->second;
}

void Object::append(std::string key, Value value) {
  // An equal key clears the flag too: "a" after "a" is not strictly greater.
  if (sorted_ && !members_.empty() && !(std::string_view(members_.back().first) < std::string_view(key)))
    sorted_ = false;
  members_.emplace_back(std::move(key), std::move(value));
}

const Value* Object::find(std::string_view key) const {
  if (sorted_) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
    if (it != members_.end() && it->first == key) return &it->second;
    return nullptr;
  }
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

// Entry order counts, but sorted_ does not.
bool Object::operator==(const Object& other) const { return members_ == other.members_; }

}  // namespace orbel::json
