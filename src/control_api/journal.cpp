/*
 * Converts the control service's small records to compact JSON text and back, with one template
 * for writing and json::read for reading. Readers hand the decoder's error to the caller, while
 * writers return a plain string.
 */
#include "control_api/journal.hpp"

namespace orbel::control_api {

namespace {

// These records hold no file-system path, the one thing that can fail a writer.
template <class T>
std::string compact_text(const T& record) {
  auto text = json::write_compact(record);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string artifact_info_text(const ArtifactInfo& info) { return compact_text(info); }

json::Result<ArtifactInfo> read_artifact_info(std::string_view text) { return json::read<ArtifactInfo>(text); }

std::string receipt_line(const Receipt& receipt) {
  std::string line = compact_text(receipt);
  // JSON escapes line feeds inside strings, so this one is the line's only raw line feed and marks
  // where the receipt ends.
  line += '\n';
  return line;
}

json::Result<Receipt> read_receipt(std::string_view line) { return json::read<Receipt>(line); }

std::string stored_artifact_text(const StoredArtifact& artifact) { return compact_text(artifact); }

json::Result<StoredArtifact> read_stored_artifact(std::string_view text) { return json::read<StoredArtifact>(text); }

std::string cursor_body_text(const CursorBody& body) { return compact_text(body); }

json::Result<CursorBody> read_cursor_body(std::string_view text) { return json::read<CursorBody>(text); }

}  // namespace orbel::control_api
