#include "control/profile_table.hpp"

#include <mutex>

namespace orbel::control {

ProfileEntry ProfileTable::find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : it->second;
}

void ProfileTable::put(control_api::Profile profile) {
  auto entry = std::make_shared<const control_api::Profile>(std::move(profile));
  std::string name = entry->name;
  std::unique_lock lock(mutex_);
  entries_.insert_or_assign(std::move(name), std::move(entry));
}

bool ProfileTable::remove(std::string_view name) {
  std::unique_lock lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::vector<std::string> ProfileTable::names() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

}  // namespace orbel::control
