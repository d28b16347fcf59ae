#include "store/derived_meta.hpp"

#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/regular_file.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/file_checksum.hpp"

namespace orbel::store {

namespace fs = std::filesystem;

namespace {

bool is_checksum_text(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A folder standing where the file belongs is damage said in words, not the
// system's "Is a directory".
Result<std::string> read_record_file(fs::path const& path, std::string_view what) {
  std::error_code ec;
  if (fs::is_directory(fs::status(path, ec)))
    return std::unexpected(
        CoreError::format(fmt::format("{}: a folder, not a {} file", path.string(), what)));
  return core::read_regular_file_text(path);
}

std::uint64_t text_checksum(std::string_view text) { return checksum_bytes(std::as_bytes(std::span(text))); }

}  // namespace

Status write_derived_meta(StagingDir const& staging, std::string_view text) {
  ORBEL_TRY(auto meta_path, bundle_child_path(staging, kDerivedMetaFile));
  ORBEL_TRY_VOID(write_file_synced(meta_path, text));
  ORBEL_TRY(auto sum_path, bundle_child_path(staging, kDerivedMetaSumFile));
  return write_file_synced(sum_path, checksum_text(text_checksum(text)));
}

Status rewrite_derived_meta(fs::path const& folder, std::string_view text) {
  ORBEL_TRY_VOID(core::write_file_durable(folder / kDerivedMetaFile, text));
  return core::write_file_durable(folder / kDerivedMetaSumFile, checksum_text(text_checksum(text)));
}

Result<std::string> read_derived_meta(fs::path const& folder) {
  fs::path const meta_path = folder / kDerivedMetaFile;
  ORBEL_TRY(std::string text, read_record_file(meta_path, "metadata"));
  fs::path const sum_path = folder / kDerivedMetaSumFile;
  std::error_code ec;
  // Only a folder written before the record has none.
  if (!fs::exists(fs::symlink_status(sum_path, ec))) return text;
  ORBEL_TRY(std::string recorded, read_record_file(sum_path, "checksum"));
  if (!is_checksum_text(recorded))
    return std::unexpected(CoreError::format(fmt::format("{}: not a checksum", sum_path.string())));
  std::string const actual = checksum_text(text_checksum(text));
  if (recorded != actual)
    return std::unexpected(CoreError::format(fmt::format("{}: checksum mismatch ({} records {}, the file has {})",
                                                         meta_path.string(), kDerivedMetaSumFile, recorded, actual)));
  return text;
}

core::CoreError damaged_entry_error(std::string_view kind, DamagedEntry const& entry) {
  return CoreError::format(fmt::format("{} `{}` is damaged: {}", kind, entry.name, entry.problem));
}

}  // namespace orbel::store
