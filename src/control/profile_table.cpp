/*
 * Keeps named profiles in memory behind a reader-writer lock and hands them out as shared pointers
 * to constant objects, so replacing or removing an entry does not disturb a caller still holding
 * the old one. Entries that came from a file also have a stamp in files_, which find compares with
 * the file's present stamp to decide on a reload.
 */
#include "control/profile_table.hpp"

#include <mutex>

namespace orbel::control {

ProfileEntry ProfileTable::find(std::string_view name) const {
  {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return nullptr;
    auto file = files_.find(name);
    if (file == files_.end() || file->second == control_api::profile_file_stamp(name)) return it->second;
  }
  // Read outside the lock; the stamp is taken before the read, so that a
  // write landing in between is seen as a change at the next call.
  auto stamp = control_api::profile_file_stamp(name);
  auto entry = std::make_shared<const control_api::Profile>(control_api::load_profile(name));
  // The maps may have changed while no lock was held, so both are searched again. A profile
  // removed meanwhile stays removed, and one replaced through put wins over the copy just loaded.
  std::unique_lock lock(mutex_);
  auto it = entries_.find(name);
  auto file = files_.find(name);
  if (it == entries_.end() || file == files_.end()) return it == entries_.end() ? nullptr : it->second;
  it->second = std::move(entry);
  file->second = stamp;
  return it->second;
}

void ProfileTable::put(control_api::Profile profile) {
  auto entry = std::make_shared<const control_api::Profile>(std::move(profile));
  std::string name = entry->name;
  std::unique_lock lock(mutex_);
  // Dropping the stamp keeps find from replacing this entry with a file's contents.
  files_.erase(name);
  entries_.insert_or_assign(std::move(name), std::move(entry));
}

void ProfileTable::put_from_file(control_api::Profile profile) {
  auto stamp = control_api::profile_file_stamp(profile.name);
  auto entry = std::make_shared<const control_api::Profile>(std::move(profile));
  std::string name = entry->name;
  std::unique_lock lock(mutex_);
  files_.insert_or_assign(name, stamp);
  entries_.insert_or_assign(std::move(name), std::move(entry));
}

bool ProfileTable::remove(std::string_view name) {
  std::unique_lock lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  if (auto file = files_.find(name); file != files_.end()) files_.erase(file);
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
