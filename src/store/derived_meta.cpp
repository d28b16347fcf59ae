/*
 * Stores small text records in derived folders with a checksum file beside each, and reads them
 * back only after holding the text to that checksum. Writing puts both files in a staging folder;
 * reading loads the record, then its sum, recomputes the checksum from the text and compares the
 * two as hexadecimal text. The caller's `MetaSums` value matters only when the sum file is absent.
 * The `meta.json` functions pass a fixed name to the general record functions, except the in-place
 * rewrite, which writes both files itself.
 */
#include "store/derived_meta.hpp"

#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/regular_file.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/failure_words.hpp"
#include "store/file_checksum.hpp"

namespace orbel::store {

namespace fs = std::filesystem;

namespace {

// Strict on purpose of the later text comparison: upper-case digits are refused, and so is a
// trailing newline, since 16 digits plus a newline make 17 characters.
bool is_checksum_text(std::string_view text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A folder standing where the file belongs is damage said in words, not the
// system's "Is a directory".
Result<std::string> read_record_file(fs::path const& path, std::string_view what) {
  // `status` follows links, so a link to a folder is caught too. When it fails, the path does not
  // count as a folder and the read below reports the error.
  std::error_code ec;
  if (fs::is_directory(fs::status(path, ec)))
    return std::unexpected(
        CoreError::format(fmt::format("{}: a folder, not a {} file", path.string(), what)));
  return core::read_regular_file_text(path);
}

std::uint64_t text_checksum(std::string_view text) { return checksum_bytes(std::as_bytes(std::span(text))); }

// The command that writes an entry of `kind` again, replacing what stands.
std::string_view rewrite_advice(DerivedKind kind) {
  switch (kind) {
    case DerivedKind::Result: return "run the analysis again with `orbel-graph analyze --force`";
    case DerivedKind::LayoutSlot: return "run the layout again with `orbel-graph layout --force`";
    case DerivedKind::Embedding: return "run FastRP again with `orbel-graph analyze --only fastrp --force`";
  }
  return "";
}

}  // namespace

// Only the last extension is dropped: "meta.json" gives "meta.sum" and "a.b.json" gives "a.b.sum".
// Records in one folder therefore need distinct stems, or they would share one sum file.
std::string derived_record_sum_name(std::string_view record) {
  return fs::path(record).stem().string() + ".sum";
}

Status write_derived_record(StagingDir const& staging, std::string_view record, std::string_view text) {
  ORBEL_TRY(auto path, bundle_child_path(staging, record));
  ORBEL_TRY_VOID(write_file_synced(path, text));
  ORBEL_TRY(auto sum_path, bundle_child_path(staging, derived_record_sum_name(record)));
  // The sum is taken from the text in memory, not from the file just written.
  return write_file_synced(sum_path, checksum_text(text_checksum(text)));
}

Status write_derived_meta(StagingDir const& staging, std::string_view text) {
  return write_derived_record(staging, kDerivedMetaFile, text);
}

Status rewrite_derived_meta(fs::path const& folder, std::string_view text) {
  ORBEL_TRY_VOID(core::write_file_durable(folder / kDerivedMetaFile, text));
  // If this second write fails, the new text stands beside the old sum, and `read_derived_record`
  // refuses the pair as a mismatch when the text has changed.
  return core::write_file_durable(folder / kDerivedMetaSumFile, checksum_text(text_checksum(text)));
}

MetaSums meta_sums_of(Manifest const& manifest) {
  return manifest.derived_meta_sums ? MetaSums::Recorded : MetaSums::AsFound;
}

MetaSums meta_sums_at(fs::path const& root) {
  auto text = core::read_regular_file_text(root / "manifest.json");
  if (!text) return MetaSums::Recorded;
  auto manifest = read_manifest_json(*text);
  if (!manifest) return MetaSums::Recorded;
  return meta_sums_of(*manifest);
}

Result<std::string> read_derived_record(fs::path const& folder, std::string_view record, MetaSums sums,
                                        DerivedKind kind) {
  fs::path const path = folder / std::string(record);
  ORBEL_TRY(std::string text, read_record_file(path, "record"));
  std::string const sum_name = derived_record_sum_name(record);
  fs::path const sum_path = folder / sum_name;
  std::error_code ec;
  // `symlink_status` does not follow links, so a dangling link at the sum's name counts as present
  // and goes on to be read, rather than passing for an absent sum.
  if (!fs::exists(fs::symlink_status(sum_path, ec))) {
    // This excuses an absent sum only; one that exists is checked below under either policy.
    if (sums == MetaSums::AsFound) return text;
    // Refused either way: a deleted sum must not make an edited record
    // trusted again.
    return std::unexpected(CoreError::format(fmt::format(
        "{}: missing; this bundle records a checksum beside every derived {}, so this {} was edited or an earlier "
        "release wrote this entry; {}",
        sum_path.string(), record, record, rewrite_advice(kind))));
  }
  ORBEL_TRY(std::string recorded, read_record_file(sum_path, "checksum"));
  // Checked before comparing, so that a malformed sum is reported against the sum file, while a
  // mismatch is reported against the record.
  if (!is_checksum_text(recorded))
    return std::unexpected(CoreError::format(fmt::format(
        "{}: not a checksum; a checksum file holds 16 lower-case hexadecimal digits and nothing else",
        sum_path.string())));
  std::string const actual = checksum_text(text_checksum(text));
  if (recorded != actual)
    return std::unexpected(CoreError::format(fmt::format("{}: checksum mismatch ({} records {}, the file has {})",
                                                         path.string(), sum_name, recorded, actual)));
  return text;
}

Result<std::string> read_derived_meta(fs::path const& folder, MetaSums sums, DerivedKind kind) {
  return read_derived_record(folder, kDerivedMetaFile, sums, kind);
}

core::CoreError derived_record_fault(fs::path const& path, std::string_view what, json::JsonError const& error,
                                     std::string_view text) {
  std::string const where =
      error.line != 0 ? fmt::format(" (at line {} column {})", error.line, error.column) : std::string();
  if (auto said = json_text_fault(path.string(), what, error.message, where, text.find('\0') != std::string_view::npos))
    return CoreError::format(std::move(*said));
  return CoreError::format(fmt::format("{}: {}", path.string(), error.display()));
}

core::CoreError damaged_entry_error(std::string_view kind, DamagedEntry const& entry) {
  return CoreError::format(fmt::format("{} `{}` is damaged: {}", kind, entry.name, entry.problem));
}

}  // namespace orbel::store
