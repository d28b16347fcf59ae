#pragma once
// The idempotency journal: per operation_id, the hash of a call's arguments
// and the envelope that answered it, so that a retried call gets the first
// answer back and a reused id with other arguments is refused.
//
// Receipts live in memory and are appended, one compact JSON line each, to
// <agent folder>/journal/<profile>.jsonl, which is read at opening: receipts
// older than seven days are dropped there (their ids are remembered as
// expired) and the file is rewritten without them and without lines that do
// not decode. Two windows of one user may share a profile's file; the
// rewrite at opening and every append hold an exclusive lock on the sibling
// <profile>.jsonl.lock, so an append is never lost to the other window's
// rewrite. Without an agent folder, or when journal/ cannot be made private,
// the journal has no path and lives in memory only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "control_api/error.hpp"
#include "control_api/journal.hpp"
#include "core/json/value.hpp"

namespace orbel::control {

inline constexpr std::string_view kJournalLogTarget = "orbel_control::journal";
inline constexpr std::uint64_t kReceiptRetentionSeconds = 604'800;
inline constexpr std::size_t kMaxOperationIdBytes = 128;

struct Journal {
  std::optional<std::filesystem::path> path;
  std::unordered_map<std::string, control_api::Receipt> receipts;
  std::unordered_set<std::string> expired;
};

// Never fails. A profile name that is not a valid profile name gets a journal
// in memory only.
Journal open_journal(std::string_view profile);

// The first answer of a repeated call; none when the call is to run; or
// INVALID_ARGUMENT for an id outside 1-128 bytes, IDEMPOTENCY_CONFLICT for an
// id used with other arguments or whose receipt expired.
std::expected<std::optional<json::Value>, control_api::ControlError> journal_lookup(Journal const& journal,
                                                                                    std::string_view operation_id,
                                                                                    std::string_view args_hash);

// Appends the receipt's line and syncs it to the disk, then keeps the receipt
// in memory (also when the write failed: that is logged as a warning
// "agent journal: {}").
void journal_record(Journal& journal, control_api::Receipt receipt);

}  // namespace orbel::control
