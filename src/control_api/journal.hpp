#pragma once
// The control service's own small records: the receipt of a call that carried
// an operation id (one line of the idempotency journal), the metadata of a
// kept artifact, and the body of a query cursor.
//
// Each is written straight to compact text with its keys in declaration
// order and read back from text: members matched by name, other keys skipped
// with their values, a repeated or missing required key refused with the
// reader's message and position ("missing field `o` at line 1 column 9").
// Where the records are kept, for how long, and the text encoding of a cursor
// belong to the control service and the query engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_api/work_answers.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

struct Receipt {
  std::uint64_t t = 0;  // when recorded, whole seconds since the Unix epoch
  std::string operation_id;
  std::string tool;
  std::string args_hash;  // tells a true repeat from a reuse of the id with other arguments
  std::optional<std::string> session_id;
  std::optional<std::string> dataset_fingerprint;
  json::Value response;  // the envelope as it was sent
  std::string actor;
  bool operator==(const Receipt&) const = default;
};

// Its bytes lie beside it: the same stem with the extension "bin".
struct StoredArtifact {
  ArtifactInfo info;
  std::string session_id;
  std::uint64_t created_unix = 0;
  // The closed set of fields and edge roles the image was made from, taken
  // when it was asked for (analysis/lineage.hpp tokens); absent in one stored
  // before it was kept.
  std::optional<std::vector<std::string>> made_from;
  bool operator==(const StoredArtifact&) const = default;
};

struct CursorBody {
  std::uint64_t o = 0;  // row offset of the next page
  std::string h;        // identity of the query, scope and data version
  bool operator==(const CursorBody&) const = default;
};

// One journal line: compact, all eight keys (null for an absent session or
// fingerprint), then one line feed.
std::string receipt_line(const Receipt& receipt);
json::Result<Receipt> read_receipt(std::string_view line);

// Compact, the three keys, no line end; `info` in its own declaration order.
std::string stored_artifact_text(const StoredArtifact& artifact);
json::Result<StoredArtifact> read_stored_artifact(std::string_view text);

// Compact {"o":…,"h":…}.
std::string cursor_body_text(const CursorBody& body);
json::Result<CursorBody> read_cursor_body(std::string_view text);

}  // namespace orbel::control_api

namespace orbel::json {

template <>
struct Describe<control_api::Receipt> {
  using T = control_api::Receipt;
  static constexpr auto record = json::record<T>(
      "Receipt", json::field("t", &T::t), json::field("operation_id", &T::operation_id), json::field("tool", &T::tool),
      json::field("args_hash", &T::args_hash), json::field("session_id", &T::session_id),
      json::field("dataset_fingerprint", &T::dataset_fingerprint), json::field("response", &T::response),
      json::field("actor", &T::actor));
};

template <>
struct Describe<control_api::StoredArtifact> {
  using T = control_api::StoredArtifact;
  static constexpr auto record =
      json::record<T>("StoredArtifact", json::field("info", &T::info), json::field("session_id", &T::session_id),
                      json::field("created_unix", &T::created_unix),
                      json::field("made_from", &T::made_from).skip_when_absent().array_or_default());
};

template <>
struct Describe<control_api::CursorBody> {
  using T = control_api::CursorBody;
  static constexpr auto record = json::record<T>("CursorBody", json::field("o", &T::o), json::field("h", &T::h));
};

}  // namespace orbel::json
