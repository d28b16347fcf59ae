#pragma once
// The access profiles a window serves, by name. The control service replaces
// entries; the server reads them when it publishes its record and at every
// handshake. An entry is immutable and shared: replacing it never changes what
// a connection that took the old entry sees.

#include <map>
#include <optional>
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
  // The entry of that name (exact bytes), or null. An entry that follows its
  // file is read anew first when the file changed since (load_profile: a file
  // that became unusable is access off), so that a profile the user edits
  // while the window runs is in force for the next call.
  ProfileEntry find(std::string_view name) const;
  // Puts the profile under its own name, replacing a previous entry whole.
  void put(control_api::Profile profile);
  // The same for a profile as its file now holds it (read from it, or just
  // saved to it): the entry follows the file from now on.
  void put_from_file(control_api::Profile profile);
  // False when there was no such entry.
  bool remove(std::string_view name);
  // Every name, in the table's iteration order (byte order).
  std::vector<std::string> names() const;

 private:
  mutable std::shared_mutex mutex_;
  mutable std::map<std::string, ProfileEntry, std::less<>> entries_;
  // The file version each entry that follows its file was read from.
  mutable std::map<std::string, std::optional<control_api::ProfileFileStamp>, std::less<>> files_;
};

}  // namespace orbel::control
