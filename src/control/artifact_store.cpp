/*
 * Keeps each artifact as a pair of files in a folder of its profile and hands it back by id.
 * Opening a store cleans its folder first and sets the folder only when every check has passed;
 * the other calls take that store and get their paths from artifact_paths, which turns a store
 * without a folder into an Internal error. The info file is what makes an artifact known: the
 * clean-up lists info files and judges age and size by what they record. The owning session is
 * compared in read_artifact_info alone, so a caller settles ownership there before it asks
 * read_artifact_data for the bytes.
 */
#include "control/artifact_store.hpp"

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control/fingerprint.hpp"
#include "control_api/agent_files.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"

namespace orbel::control {

namespace fs = std::filesystem;
namespace ca = control_api;

namespace {

constexpr std::string_view kPrefix = "art_";
constexpr std::string_view kInfoExt = ".json";

ca::ControlError internal(std::string message) {
  return ca::ControlError{.code = ca::ErrorCode::Internal, .message = std::move(message)};
}

// What the clean-up keeps of an info file; `stem` is both the file's stem and
// the artifact id it records.
struct Survivor {
  std::uint64_t created_unix = 0;
  // The size the info file records, not one measured on the data file; the budget is reckoned in
  // these.
  std::uint64_t bytes = 0;
  std::string stem;
};

// The info file goes first, so stopping between the two calls leaves data without a description,
// not a description without data. Results are ignored: a file already gone is no obstacle.
void remove_artifact(int dirfd, std::string const& stem) {
  ::unlinkat(dirfd, (stem + std::string(kInfoExt)).c_str(), 0);
  ::unlinkat(dirfd, (stem + ".bin").c_str(), 0);
}

// An info file worth considering: readable, a StoredArtifact, and recording
// a valid id equal to its own stem.
std::optional<ca::StoredArtifact> read_info_entry(int dirfd, std::string const& name, std::string_view stem) {
  std::string text;
  if (!core::read_regular_file_at(dirfd, name.c_str(), text)) return std::nullopt;
  auto artifact = ca::read_stored_artifact(text);
  // A file art_12.json that records art_34 is passed over: it is neither deleted nor counted
  // towards the budget.
  if (!artifact || !is_artifact_id(artifact->info.artifact_id) || artifact->info.artifact_id != stem)
    return std::nullopt;
  return std::move(*artifact);
}

}  // namespace

bool is_artifact_id(std::string_view id) {
  if (!id.starts_with(kPrefix)) return false;
  return std::ranges::all_of(id.substr(kPrefix.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

ArtifactStore open_artifact_store(std::string_view profile) {
  ArtifactStore store;
  // Each early return hands back a store with no folder, which callers notice only at their first
  // store or read.
  if (!ca::is_profile_name(profile)) return store;
  auto agent = core::agent_dir();
  if (!agent) return store;
  fs::path folder = *agent / "cache" / std::string(profile);
  // A folder that failed the check is not used at all.
  if (!core::ensure_private_dir(folder)) return store;
  clean_artifact_cache(folder, unix_now_seconds());
  store.folder = std::move(folder);
  return store;
}

void clean_artifact_cache(fs::path const& folder, std::optional<std::uint64_t> now) {
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return;
  // closedir closes the descriptor the stream took over, so the stream gets a duplicate; dirfd
  // must stay open for the reads and deletions below.
  DIR* dir = ::fdopendir(::dup(dirfd));
  if (!dir) {
    ::close(dirfd);
    return;
  }
  // All names are gathered before anything is deleted, so the listing does not change while it is
  // being read.
  std::vector<std::string> names;
  while (dirent const* entry = ::readdir(dir)) {
    std::string_view const name = entry->d_name;
    // The strict size test leaves out a file called just ".json", whose stem would be empty.
    if (name.size() > kInfoExt.size() && name.ends_with(kInfoExt)) names.emplace_back(name);
  }
  ::closedir(dir);

  std::vector<Survivor> survivors;
  for (auto const& name : names) {
    std::string const stem = name.substr(0, name.size() - kInfoExt.size());
    auto artifact = read_info_entry(dirfd, name, stem);
    if (!artifact) continue;  // left alone
    // A creation time ahead of the clock counts as age 0; the plain unsigned subtraction would
    // wrap to a huge age and delete the artifact. With now 1000 and created 1600 the age is 0.
    std::uint64_t const age = now && *now > artifact->created_unix ? *now - artifact->created_unix : 0;
    // An age of exactly 86400 seconds is kept, 86401 is deleted.
    if (age > kArtifactMaxAgeSeconds) {
      remove_artifact(dirfd, stem);
      continue;
    }
    survivors.push_back({artifact->created_unix, artifact->info.bytes, stem});
  }

  // Oldest first; equal times fall back to the smaller size, then the stem, so the order of
  // deletion does not depend on the directory's order.
  std::ranges::sort(survivors, {}, [](Survivor const& s) { return std::tie(s.created_unix, s.bytes, s.stem); });
  std::uint64_t total = 0;
  // The sum stops at the maximum instead of wrapping, since a wrapped total could look small
  // enough to skip the deletions.
  for (auto const& s : survivors) total = total > UINT64_MAX - s.bytes ? UINT64_MAX : total + s.bytes;
  // Three artifacts of 1 GiB total 3 GiB: the oldest goes, the total is then exactly 2 GiB, and
  // the loop stops.
  for (auto const& s : survivors) {
    if (total <= kArtifactBudgetBytes) break;
    remove_artifact(dirfd, s.stem);
    total -= s.bytes;
  }
  ::close(dirfd);
}

ControlResult<std::pair<fs::path, fs::path>> artifact_paths(ArtifactStore const& store, std::string_view artifact_id) {
  if (!store.folder) return std::unexpected(internal("no artifact directory"));
  if (!is_artifact_id(artifact_id))
    return std::unexpected(ca::ControlError{
        .code = ca::ErrorCode::InvalidArgument, .message = "not an artifact_id", .field_path = "artifact_id"});
  return std::pair{*store.folder / fmt::format("{}{}", artifact_id, kInfoExt),
                   *store.folder / fmt::format("{}.bin", artifact_id)};
}

ControlResult<void> store_artifact(ArtifactStore const& store, ca::StoredArtifact const& artifact,
                                   std::string_view data) {
  auto paths = artifact_paths(store, artifact.info.artifact_id);
  if (!paths) return std::unexpected(std::move(paths).error());
  if (auto st = ca::write_private_file_atomic(paths->second, data); !st)
    return std::unexpected(internal(fmt::format("store artifact: {}", ca::bare_message(st.error()))));
  auto text = json::write_compact(artifact);
  if (!text) return std::unexpected(internal(text.error().display()));
  if (auto st = ca::write_private_file_atomic(paths->first, *text); !st)
    return std::unexpected(internal(fmt::format("store artifact: {}", ca::bare_message(st.error()))));
  return {};
}

ControlResult<ca::StoredArtifact> read_artifact_info(ArtifactStore const& store, std::string_view artifact_id,
                                                     std::string_view session_id) {
  auto paths = artifact_paths(store, artifact_id);
  if (!paths) return std::unexpected(std::move(paths).error());
  std::string text;
  std::optional<ca::StoredArtifact> artifact;
  // A missing, unreadable or unparsable info file all end in the same HandleExpired answer, which
  // tells the agent to request a new preview.
  if (core::read_regular_file_at(AT_FDCWD, paths->first.c_str(), text)) {
    if (auto parsed = ca::read_stored_artifact(text)) artifact = std::move(*parsed);
  }
  if (!artifact)
    return std::unexpected(ca::ControlError{.code = ca::ErrorCode::HandleExpired,
                                            .message = fmt::format("artifact `{}` is gone", artifact_id),
                                            .recovery = "Request a new preview."});
  if (artifact->session_id != session_id)
    return std::unexpected(
        ca::ControlError{.code = ca::ErrorCode::AccessDenied, .message = "the artifact belongs to another session"});
  return std::move(*artifact);
}

ControlResult<std::string> read_artifact_data(ArtifactStore const& store, std::string_view artifact_id) {
  auto paths = artifact_paths(store, artifact_id);
  if (!paths) return std::unexpected(std::move(paths).error());
  std::string data;
  if (!core::read_regular_file_at(AT_FDCWD, paths->second.c_str(), data))
    return std::unexpected(ca::ControlError{.code = ca::ErrorCode::HandleExpired, .message = "artifact data is gone"});
  return data;
}

}  // namespace orbel::control
