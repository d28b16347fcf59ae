/*
 * Remembers the receipts of agent operations per profile, so that a repeated operation id gets its
 * earlier response instead of being taken for a new one. open_journal loads the profile's file
 * into memory, journal_lookup is asked before an operation, and journal_record stores the receipt
 * on disk and in memory. Loading and appending take the same file lock, which keeps windows from
 * undoing each other's writes. Without a usable folder the journal has no path and works from
 * memory alone.
 */
#include "control/journal.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control/fingerprint.hpp"
#include "control_api/agent_files.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"
#include "core/log.hpp"

namespace orbel::control {

namespace fs = std::filesystem;
namespace ca = control_api;

namespace {

// Reads the last system error, so it must be called before another system call can replace it.
core::CoreError last_error_at(fs::path const& path) { return core::CoreError::io_at(path, core::SystemError::last()); }

// An exclusive lock on <journal>.lock while alive. The lock file is never
// renamed or removed, so every window locks the same inode.
class JournalLock {
 public:
  explicit JournalLock(fs::path const& journal) {
    fs::path lock_path = journal;
    lock_path += ".lock";
    // O_CLOEXEC matters for the lock: a child process that inherited the descriptor would keep it
    // held after this object closed its own.
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = last_error_at(lock_path);
      return;
    }
    int r;
    // A signal can interrupt the blocking wait, which is no failure, so it is started again.
    do r = ::flock(fd_, LOCK_EX);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
      // Taken before close, which could overwrite the error. The descriptor is then reset so that
      // the destructor does not close it twice.
      error_ = last_error_at(lock_path);
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~JournalLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  JournalLock(JournalLock const&) = delete;
  JournalLock& operator=(JournalLock const&) = delete;
  std::optional<core::CoreError> const& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<core::CoreError> error_;
};

void warn(core::CoreError const& error) {
  core::log(core::LogLevel::Warn, kJournalLogTarget, "agent journal: {}", error.display());
}

// One line, opened for appending (created 0600 when missing, never through a
// link) and synced to the disk.
core::Status append_line(fs::path const& path, std::string_view line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_error_at(path));
  // The mode given to open applies only to a new file, so fchmod also narrows an existing one. The
  // chain stops at the first failure, and the error read next belongs to that step.
  bool const ok = ::fchmod(fd, 0600) == 0 && core::write_all(fd, line.data(), line.size()) && core::fdatasync_retry(fd);
  auto error = ok ? std::nullopt : std::optional(last_error_at(path));
  // A failed close counts as a failed write, but does not hide an earlier error.
  if (::close(fd) != 0 && !error) error = last_error_at(path);
  if (error) return std::unexpected(std::move(*error));
  return {};
}

// Reads the file into the journal, keeping recent receipts, and rewrites it
// when lines were dropped or the last one lacks its line end (an append would
// otherwise join it).
void load(Journal& journal, fs::path const& path) {
  std::string content;
  // A missing or unreadable file leaves the journal empty and is not rewritten.
  if (!core::read_regular_file_at(AT_FDCWD, path.c_str(), content)) return;
  auto const now = unix_now_seconds();
  // Zero when the clock cannot be read or shows less than the retention time, since the unsigned
  // subtraction would wrap.
  std::uint64_t const cutoff = now && *now > kReceiptRetentionSeconds ? *now - kReceiptRetentionSeconds : 0;
  std::string kept;
  std::size_t lines = 0, kept_lines = 0;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // For "a\nb" the second line has no end mark: end becomes 3 and start 4, past the size, which
    // ends the loop.
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    start = end + 1;
    ++lines;
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto receipt = ca::read_receipt(line);
    // Already counted in lines, so an unreadable line makes the counts differ and is dropped by
    // the rewrite.
    if (!receipt) continue;
    if (now && receipt->t < cutoff) {
      // The id is remembered without its receipt, so journal_lookup can refuse it instead of
      // treating it as new.
      journal.expired.insert(receipt->operation_id);
      continue;
    }
    kept.append(line);
    kept.push_back('\n');
    ++kept_lines;
    std::string id = receipt->operation_id;
    // When an id occurs more than once, the later line wins.
    journal.receipts.insert_or_assign(std::move(id), std::move(*receipt));
  }
  if (kept_lines < lines || (!content.empty() && content.back() != '\n')) {
    if (auto st = ca::write_private_file_atomic(path, kept); !st) warn(st.error());
  }
}

ca::ControlError conflict(std::string message, std::optional<std::string> recovery) {
  return ca::ControlError{.code = ca::ErrorCode::IdempotencyConflict,
                          .message = std::move(message),
                          .field_path = "operation_id",
                          .recovery = std::move(recovery)};
}

}  // namespace

Journal open_journal(std::string_view profile) {
  Journal journal;
  // Checked before the name becomes part of a file name.
  if (!ca::is_profile_name(profile)) return journal;
  auto agent = core::agent_dir();
  if (!agent) return journal;
  fs::path const folder = *agent / "journal";
  // A folder that fails the check (another owner, a link, a file in the way)
  // is neither read nor appended to.
  if (!core::ensure_private_dir(folder)) return journal;
  journal.path = folder / fmt::format("{}.jsonl", profile);
  // Held until the function returns: an append by another window between load's read and its
  // rewrite would be lost.
  JournalLock lock(*journal.path);
  if (lock.error()) warn(*lock.error());
  load(journal, *journal.path);
  return journal;
}

// Three answers: the stored response for a repeat, an error for misuse, and an empty optional for
// an id not seen before.
std::expected<std::optional<json::Value>, ca::ControlError> journal_lookup(Journal const& journal,
                                                                           std::string_view operation_id,
                                                                           std::string_view args_hash) {
  if (operation_id.empty() || operation_id.size() > kMaxOperationIdBytes)
    return std::unexpected(ca::ControlError{.code = ca::ErrorCode::InvalidArgument,
                                            .message = "operation_id must be 1–128 characters (a UUID)",
                                            .field_path = "operation_id"});
  if (auto it = journal.receipts.find(std::string(operation_id)); it != journal.receipts.end()) {
    // The hash tells a true repeat from an id reused for something else.
    if (it->second.args_hash == args_hash) return it->second.response;
    return std::unexpected(conflict("this operation_id was already used with different arguments",
                                    "Generate a new operation_id for a new operation."));
  }
  // No hash is left to compare, so even an identical repeat is refused.
  if (journal.expired.contains(std::string(operation_id)))
    return std::unexpected(conflict("this operation_id was used before its receipt expired", std::nullopt));
  return std::nullopt;
}

void journal_record(Journal& journal, ca::Receipt receipt) {
  if (journal.path) {
    JournalLock lock(*journal.path);
    if (lock.error()) warn(*lock.error());
    // The path is opened anew under the lock, so the line lands in the current file even if
    // another window has replaced it. A failed append is only logged, and the receipt below still
    // answers repeats from memory.
    if (auto st = append_line(*journal.path, ca::receipt_line(receipt)); !st) warn(st.error());
  }
  std::string id = receipt.operation_id;
  journal.receipts.insert_or_assign(std::move(id), std::move(receipt));
}

}  // namespace orbel::control
