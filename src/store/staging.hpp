#pragma once
// Staged writes: every file of a bundle, or of one folder inside a bundle, is
// written into a staging folder beside its destination and moved into place
// in one step, so a reader sees the old content or the new, never a mix.
//
//   ORBEL_TRY(auto staging, create_staging_dir(dest));
//   ORBEL_TRY(auto path, bundle_child_path(staging, "topology/src.u32"));
//   ... write path ...
//   ORBEL_TRY_VOID(record_bundle_file(staging, "topology/src.u32", checksum));
//   ORBEL_TRY(auto done, commit_staged_bundle(std::move(staging), rule));
//
// Dropping a StagingDir without a commit removes its staging folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/leftovers.hpp"
#include "store/manifest.hpp"

namespace orbel::store {

using core::Result;
using core::Status;

class StagingDir {
 public:
  StagingDir() = default;
  StagingDir(StagingDir&& other) noexcept;
  StagingDir& operator=(StagingDir&& other) noexcept;
  StagingDir(StagingDir const&) = delete;
  StagingDir& operator=(StagingDir const&) = delete;
  ~StagingDir();

  // The final location exactly as the caller passed it; a commit returns it.
  std::filesystem::path destination;
  // The staging folder ".{name}.staging-{pid}-{nanos}" beside the destination.
  std::filesystem::path root;
  // Recorded files by the relative path text the caller used; byte order.
  FileTable file_table;
  // False for a build whose user did not allow replacing: its commit then
  // fails with EEXIST when anything appeared at the destination meanwhile
  // (another writer's bundle), rather than replacing it.
  bool may_replace = true;
  bool committed = false;
  // The lock beside `root` that tells sweeps its writer still runs.
  core::FolderLease lease;

 private:
  void abandon() noexcept;
};

// Creates the destination's parent (if missing) and a new staging folder in
// it, with its lock beside it. A file where a folder above the destination
// must be is refused in words: "{file} is a file, not a folder; nothing can
// be written below it". What ended writers of ours left in that
// folder (staging folders, scratch, temporaries) is removed first.
Result<StagingDir> create_staging_dir(std::filesystem::path const& destination);

// True when `relative` is a "/"-separated path of plain names: not absolute,
// no empty, "." or ".." component, no NUL. The manifest reader accepts
// exactly these in its file table.
bool is_bundle_relative_path(std::string_view relative);

// The full path of `relative` under the staging root, creating the folders
// above it. Names that would leave the staging folder are refused with
// "`{}` is not a name inside the bundle".
Result<std::filesystem::path> bundle_child_path(StagingDir const& staging, std::string_view relative);

// Records a file already written under the root with the caller's checksum;
// its size is taken from the file system. Recording a key again replaces it.
Status record_bundle_file(StagingDir& staging, std::string_view relative, std::uint64_t checksum);
// Same, with the XXH3-64 of the whole file.
Status hash_and_record_bundle_file(StagingDir& staging, std::string_view relative);

// XXH3-64 (seed 0) of the whole file, streamed through one 8 MiB buffer.
Result<std::uint64_t> checksum_file(std::filesystem::path const& path);

// Create or truncate, write everything, fsync, close.
Status write_file_synced(std::filesystem::path const& path, std::span<std::byte const> bytes);
Status write_file_synced(std::filesystem::path const& path, std::string_view bytes);

// Best-effort fsync of a folder's entries; never fails.
void sync_directory(std::filesystem::path const& path);

// What a commit may replace. An empty folder is always replaced; anything
// else only when `accepts` says so. Nothing else is ever deleted: a refused
// commit fails with "{} is neither empty nor {what}; refusing to replace it".
struct ReplaceRule {
  std::function<bool(std::filesystem::path const&)> accepts;  // may be empty
  std::string what;                                           // e.g. "an Orbel dataset"
};

// Replaces only missing destinations and empty folders.
ReplaceRule replace_empty_only();
// Also replaces a folder holding a manifest.json whose "format" is
// "orbel-dataset" (read leniently, so older format versions qualify).
ReplaceRule replace_bundle();
bool is_orbel_bundle(std::filesystem::path const& path);

// Whether the commit would accept what stands at `destination` now. Callers
// that replace run this before any work so they fail early.
Status check_replaceable(std::filesystem::path const& destination, ReplaceRule const& rule);

// The file-system calls of the commit; tests substitute them to force the
// road taken when the atomic exchange is not available. Each returns 0 or
// an errno value.
struct CommitOps {
  std::function<int(std::filesystem::path const&, std::filesystem::path const&)> exchange;
  std::function<int(std::filesystem::path const&, std::filesystem::path const&)> rename;
  std::function<int(std::filesystem::path const&)> remove_all;
};
CommitOps system_commit_ops();

// "data/social" -> "data/social.old-{pid}": the aside name used when the
// exchange is not available.
std::filesystem::path aside_path(std::filesystem::path const& destination, std::uint32_t pid);
// Whether a folder name has the shape of such an aside name ("….old-{pid}").
// A listing of derived folders passes over one that is not readable as its
// own: it holds the record of the folder it was moved aside from.
bool is_aside_name(std::string_view folder_name);

// The copies of `destination` that a commit moved aside (aside_path, with
// their mark from core::FolderLease::take_aside) and whose writer has ended,
// sorted. A kill between the two renames leaves the earlier content there.
std::vector<std::filesystem::path> ended_replaced_copies(std::filesystem::path const& destination);
// Puts such a copy back when nothing stands at the destination, else removes
// it (the new content had landed); each with a line in the log.
// create_staging_dir runs this first.
void recover_replaced_copies(std::filesystem::path const& destination);

// Moves the staging folder into place; returns the destination as passed.
Result<std::filesystem::path> commit_staged_bundle(StagingDir&& staging, ReplaceRule const& rule);
Result<std::filesystem::path> commit_staged_bundle(StagingDir&& staging, ReplaceRule const& rule,
                                                   CommitOps const& ops);

// Moves the staging folder into place only while nothing stands at the
// destination, in one step where the file system offers one (renameat2 with
// RENAME_NOREPLACE), else by a check then a rename. Anything already there,
// even an empty folder, is left alone and the commit fails with an I/O error
// at the destination carrying EEXIST.
Result<std::filesystem::path> commit_staged_no_replace(StagingDir&& staging);
bool is_exists_refusal(core::CoreError const& error);

// Writes manifest.json (the manifest's file table replaced by the staging
// record's) and commits with replace_bundle(), or with
// commit_staged_no_replace when the staging record may not replace. With a
// check, the staged folder (manifest written) goes to it first, and nothing
// is committed unless it passes: the staging folder is then removed and the
// check's error returned.
using StagedCheck = std::function<Status(std::filesystem::path const& staged_root)>;
Result<std::filesystem::path> write_manifest_and_commit(StagingDir&& staging, Manifest manifest,
                                                        StagedCheck const& check = {});

}  // namespace orbel::store
