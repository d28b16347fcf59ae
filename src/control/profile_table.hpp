#pragma once
// The access profiles a window serves, by name. The control service replaces
// entries; the server reads them when it publishes its record and at every
// handshake. An entry is immutable and shared: replacing it never changes what
// a connection that took the old entry sees.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "control_api/profile.hpp"

namespace orbel::control {

using ProfileEntry = std::shared_ptr<const control_api::Profile>;

class ProfileTable {
 public:
  // The entry of that name (exact bytes), or null.
  ProfileEntry find(std::string_view name) const;
  // Puts the profile under its own name, replacing a previous entry whole.
  void put(control_api::Profile profile);
  // False when there was no such entry.
  bool remove(std::string_view name);
  // Every name, in the table's iteration order (byte order).
  std::vector<std::string> names() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::string, ProfileEntry, std::less<>> entries_;
};

}  // namespace orbel::control
