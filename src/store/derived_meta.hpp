#pragma once
// The metadata file of a derived store's folder (a stored result's or a
// layout slot's meta.json) and the checksum written beside it (meta.sum, the
// 16 hexadecimal digits of file_checksum.hpp). Both are staged with the data
// they describe, so they land in the same commit. Metadata is the one file
// of such a folder with no checksum of its own (arrays carry theirs in their
// header), so without the record a changed count would be read as written.
//
// A bundle records in its manifest that its derived metadata is written
// with sums (Manifest::derived_meta_sums); there every folder is held to its
// meta.sum, and one without is damage, so deleting the sum does not make an
// edited meta.json trusted again. In a bundle written before the record a
// folder may have meta.json alone; it reads as it stands, as other
// unrecorded files of such a bundle do.
//
// Every reader of derived metadata reads it here; what a listing cannot read
// it names with the problem (DerivedListing), so no command leaves a damaged
// entry out without a word.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/error.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"

namespace orbel::store {

inline constexpr char kDerivedMetaFile[] = "meta.json";
inline constexpr char kDerivedMetaSumFile[] = "meta.sum";

// A record file of a derived folder (meta.json, a result's tables.json, an
// embedding's meta.json) and the name of its checksum beside it: the stem
// with ".sum" (meta.sum, tables.sum). Every record is written and read by
// the two functions below, so each is held to its sum by one rule.
std::string derived_record_sum_name(std::string_view record);

// Writes `record` with `text` and its sum at the root of a staging folder.
Status write_derived_record(StagingDir const& staging, std::string_view record, std::string_view text);
// Writes meta.json and meta.sum at the root of a staging folder.
Status write_derived_meta(StagingDir const& staging, std::string_view text);

// Replaces the metadata of a committed folder in place, with its checksum.
// Only for tools that settle a folder no one else reads yet (the samples'
// build): a reader may meet the new text beside the old checksum between the
// two writes.
Status rewrite_derived_meta(std::filesystem::path const& folder, std::string_view text);

// What a bundle promises of its derived folders' checksums.
enum class MetaSums {
  AsFound,   // written before the record: a folder without meta.sum reads as it stands
  Recorded,  // every folder has its meta.sum; a missing one is damage
};
MetaSums meta_sums_of(Manifest const& manifest);
// The record of the bundle at `root`, for a reader given a folder rather than
// an opened dataset; a manifest that does not read records sums, so nothing
// unreadable loosens the check.
MetaSums meta_sums_at(std::filesystem::path const& root);

// Which store a derived folder belongs to: its refusals name the command
// that writes the entry again.
enum class DerivedKind { Result, LayoutSlot, Embedding };

// The text of `folder`/meta.json, held to meta.sum:
// "{path}: checksum mismatch (meta.sum records {}, the file has {})",
// "{path}: not a checksum; a checksum file holds 16 lower-case hexadecimal
// digits" for a meta.sum that holds none, "{path}: missing; …" where the
// bundle records sums and this one is gone (an edited meta.json, or an entry
// an earlier release wrote into this bundle: either way refused, with the
// command that writes it again); the I/O error of either file.
Result<std::string> read_derived_meta(std::filesystem::path const& folder, MetaSums sums, DerivedKind kind);
// The same for any record file of the folder, in the same words.
Result<std::string> read_derived_record(std::filesystem::path const& folder, std::string_view record, MetaSums sums,
                                        DerivedKind kind);

// A record read above whose text does not parse as `what` ("a layout
// record"), named by its path: the shared words for a cut or mangled JSON
// text (json_text_fault), else "{path}: {the parser's message}". Every
// reader of a derived record words its parse failure here, so no refusal
// leaves the file unnamed.
core::CoreError derived_record_fault(std::filesystem::path const& path, std::string_view what,
                                     json::JsonError const& error, std::string_view text);

// An entry of a derived store that a listing cannot read, with what is wrong
// ("meta.json: checksum mismatch …").
struct DamagedEntry {
  std::string name;
  std::string problem;
  bool operator==(DamagedEntry const&) const = default;
};

// "{kind} `{name}` is damaged: {problem}".
core::CoreError damaged_entry_error(std::string_view kind, DamagedEntry const& entry);

// What a listing of a derived store finds: the entries it read, and those it
// could not. A command that lists shows both; a command that reads every
// entry refuses when one is damaged (`every`).
template <class Meta>
struct DerivedListing {
  std::vector<Meta> readable;
  std::vector<DamagedEntry> damaged;

  // The readable entries when none is damaged; else the error of the first
  // damaged one by name.
  Result<std::vector<Meta>> every(std::string_view kind) const {
    if (damaged.empty()) return readable;
    return std::unexpected(damaged_entry_error(kind, damaged.front()));
  }
};

}  // namespace orbel::store
