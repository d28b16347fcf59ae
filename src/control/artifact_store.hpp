#pragma once
// Artifacts kept for agents (preview images): in the private folder
// <agent folder>/cache/<profile>, each as <artifact_id>.bin with its bytes and
// <artifact_id>.json with its `StoredArtifact` (description, owning session,
// time stored). The data file is written before the info file, each by an
// atomic rename, so an info file never describes data that was not yet there.
//
// Opening the store applies its limits: artifacts stored more than 24 hours
// ago are deleted, then the oldest until the recorded sizes total at most
// 2 GiB. Nothing else deletes them. Reading checks the session, not the age.
//
// Only ids of the form "art_" plus hexadecimal digits are turned into paths,
// and the clean-up deletes only the files it read (and their "bin" siblings),
// so neither an agent's id nor a crafted info file can name a file outside the
// folder. Files are read without following a final link, regular files only.
// The store takes no lock: each artifact has file names of its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control_api/error.hpp"
#include "core/expected.hpp"
#include "control_api/journal.hpp"

namespace orbel::control {

inline constexpr std::uint64_t kArtifactMaxAgeSeconds = 86'400;
inline constexpr std::uint64_t kArtifactBudgetBytes = 2'147'483'648;

struct ArtifactStore {
  // None without an agent folder, or when the folder could not be made private.
  std::optional<std::filesystem::path> folder;
};

template <class T>
using ControlResult = core::Expected<T, control_api::ControlError>;

// The store of a profile, its folder cleaned up; never fails.
ArtifactStore open_artifact_store(std::string_view profile);

// Applies the age limit (unless `now`, seconds since the Unix epoch, is none)
// and the size budget to the folder; every error is ignored.
void clean_artifact_cache(std::filesystem::path const& folder, std::optional<std::uint64_t> now);

// "art_" followed only by the digits 0-9, a-f or A-F (the prefix alone included).
bool is_artifact_id(std::string_view id);

// (info file, data file) of the id.
ControlResult<std::pair<std::filesystem::path, std::filesystem::path>> artifact_paths(ArtifactStore const& store,
                                                                                      std::string_view artifact_id);

ControlResult<void> store_artifact(ArtifactStore const& store, control_api::StoredArtifact const& artifact,
                                   std::string_view data);
// The info of an artifact of this session.
ControlResult<control_api::StoredArtifact> read_artifact_info(ArtifactStore const& store, std::string_view artifact_id,
                                                              std::string_view session_id);
ControlResult<std::string> read_artifact_data(ArtifactStore const& store, std::string_view artifact_id);

}  // namespace orbel::control
