#include "core/json/value.hpp"

#include <algorithm>
#include <cmath>

namespace orbel::json {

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

Object Object::sorted_from(std::vector<Member> members) {
  std::stable_sort(members.begin(), members.end(),
                   [](Member const& a, Member const& b) { return std::string_view(a.first) < std::string_view(b.first); });
  // Of each run of one key, the last (latest in the input) stays.
  std::size_t out = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    if (out != i) members[out] = std::move(members[i]);
    ++out;
  }
  members.resize(out);
  Object o;
  o.members_ = std::move(members);
  return o;
}

void Object::append(std::string key, Value value) {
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

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

}  // namespace orbel::json
