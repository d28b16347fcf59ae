/*
 * Records a set of planned renames beside their destinations and replays the record when its
 * writer ended early. The writing side checks the moves, notes the identity of each staged entry,
 * and renames a synced temporary into place; the object then keeps the descriptor, and with it the
 * lock, until removal. The sweeping side lists a folder's journals, replays and unlinks those it
 * can lock, and only reads the others to learn which staged entries to spare. Both sides depend on
 * the same text format and on a rename keeping the inode.
 */
#include "core/group_journal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/fd_io.hpp"
#include "core/leftovers.hpp"
#include "core/log.hpp"
#include "core/try.hpp"

namespace orbel::core {

namespace fs = std::filesystem;

namespace {

// The parser refuses text without this exact line, so a change of format needs a change here to
// keep the two from being confused.
constexpr std::string_view kHeader = "orbel commit group 1\n";
// A journal is a few lines a move; anything longer is not one of ours.
constexpr std::size_t kMaxJournalBytes = 1 << 20;
constexpr std::string_view kLogTarget = "orbel_core::group";

struct Entry {
  fs::path staged;       // relative to the journal's folder
  fs::path destination;  // a name in that folder
  dev_t dev = 0;
  ino_t ino = 0;
};

// A bare name has an empty parent, which cannot be opened or listed; "." names the same folder.
fs::path folder_of(fs::path const& path) {
  fs::path const parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Makes paths comparable as text: in /w, "out/../x/" becomes /w/x. The work is lexical, so links
// are not resolved, and a path that cannot be made absolute is normalised as given.
fs::path normal_absolute(fs::path const& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  // "x/" names x.
  if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
  return absolute;
}

// Lengths before the bytes, so that a name holding a line feed or a space
// reads back as it was.
void put_field(std::string& out, std::string_view bytes) {
  out += fmt::format("{}:", bytes.size());
  out += bytes;
}

// One move of ".s" to "out", with device 5 and inode 42, gives the header, a line "1" and a line
// "5 42 2:.s3:out". The parser reads the parts in this same order.
std::string journal_text(std::span<Entry const> entries) {
  std::string out(kHeader);
  out += fmt::format("{}\n", entries.size());
  for (Entry const& e : entries) {
    out += fmt::format("{} {} ", static_cast<unsigned long long>(e.dev), static_cast<unsigned long long>(e.ino));
    put_field(out, e.staged.native());
    put_field(out, e.destination.native());
    out += '\n';
  }
  return out;
}

// A cursor over the unread text: each successful call drops what it consumed. A failed call may
// leave it partway, which is harmless because the parse then ends.
struct Reader {
  std::string_view rest;
  template <class N>
  bool number(N& value, char end) {
    unsigned long long n = 0;
    auto const [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // Needs at least one digit and then the terminator. The end is compared before ptr is read, so
    // text cut off right after the digits is refused without reading past it.
    if (ec != std::errc() || ptr == rest.data() || ptr == rest.data() + rest.size() || *ptr != end) return false;
    value = static_cast<N>(n);
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()) + 1);
    return true;
  }
  bool field(fs::path& out) {
    std::size_t size = 0;
    // The length is checked against what is left before any bytes are taken, so a truncated name
    // is refused, not shortened.
    if (!number(size, ':') || size == 0 || size > rest.size()) return false;
    out = fs::path(std::string(rest.substr(0, size)));
    rest.remove_prefix(size);
    return true;
  }
};

// Names that stay inside the folder: no absolute path, no "..".
bool stays_inside(fs::path const& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  // Refusing "." also rules out the folder itself as a staged entry, since its path relative to
  // itself is ".".
  for (auto const& part : relative)
    if (part == ".." || part == ".") return false;
  return true;
}

std::optional<std::vector<Entry>> parse_journal(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  Reader r{text.substr(kHeader.size())};
  std::size_t count = 0;
  // Bounded before the vector is allocated, so a damaged count cannot demand a huge amount of
  // memory.
  if (!r.number(count, '\n') || count == 0 || count > 4096) return std::nullopt;
  std::vector<Entry> entries(count);
  for (Entry& e : entries) {
    unsigned long long dev = 0, ino = 0;
    if (!r.number(dev, ' ') || !r.number(ino, ' ') || !r.field(e.staged) || !r.field(e.destination)) return std::nullopt;
    if (r.rest.empty() || r.rest.front() != '\n') return std::nullopt;
    r.rest.remove_prefix(1);
    // Checked again on reading because the replay renames and removes by these paths; a
    // destination must also be a single name.
    if (!stays_inside(e.staged) || !stays_inside(e.destination) || e.destination.has_parent_path()) return std::nullopt;
    e.dev = static_cast<dev_t>(dev);
    e.ino = static_cast<ino_t>(ino);
  }
  // Leftover text refuses the whole journal, so a replay works from a complete list or not at all.
  if (!r.rest.empty()) return std::nullopt;
  return entries;
}

std::optional<std::vector<Entry>> read_journal(int fd) {
  std::string text;
  // Reads from the start whatever the descriptor's position, and asks for one byte over the limit
  // so that a file too long differs from one exactly at it.
  if (::lseek(fd, 0, SEEK_SET) < 0 || !read_fd_text(fd, text, kMaxJournalBytes + 1) || text.size() > kMaxJournalBytes)
    return std::nullopt;
  return parse_journal(text);
}

// Compares the entry itself, not what a link leads to; a path that cannot be examined counts as
// not holding it.
bool holds(fs::path const& path, Entry const& e) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino;
}

void sync_folder(fs::path const& folder) {
  int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync_retry(fd);  // best effort: the renames are made whether or not this reaches the disk now
  ::close(fd);
}

// One move of an ended writer's group; false when it could not be made.
bool make_move(fs::path const& staged, fs::path const& destination) {
  struct stat there{};
  // A free destination needs only a plain rename. Any other lstat failure ends the move, as
  // nothing is known about what stands there.
  if (::lstat(destination.c_str(), &there) != 0) return errno == ENOENT && ::rename(staged.c_str(), destination.c_str()) == 0;
  // The exchange swaps both names in one step, so the destination is never missing, even when a
  // folder replaces a folder with content.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
    // The replaced content is now at the staged name, which is ours.
    std::error_code ec;
    fs::remove_all(staged, ec);
    return true;
  }
  struct stat st{};
  if (::lstat(staged.c_str(), &st) != 0) return false;
  // A plain rename replaces a file with a file in one step, and fails if just one of the two is a
  // folder.
  if (!S_ISDIR(st.st_mode) || !S_ISDIR(there.st_mode)) return ::rename(staged.c_str(), destination.c_str()) == 0;
  // A folder over a folder that holds anything, without an exchange: the
  // earlier one goes aside under a name of ours first. A kill meanwhile
  // leaves the staged folder for the next sweep to move, and the aside copy
  // for it to remove.
  auto aside = create_own_folder(destination, "replaced", false);
  if (!aside) return false;
  if (::rename(destination.c_str(), aside->path.c_str()) != 0) return false;
  // If the staged folder cannot take the name, the earlier one is moved back so that the
  // destination is not left empty.
  if (::rename(staged.c_str(), destination.c_str()) != 0) {
    (void)::rename(aside->path.c_str(), destination.c_str());
    return false;
  }
  std::error_code ec;
  fs::remove_all(aside->path, ec);
  return true;
}

// Finishes the journal at `path`, whose lock `fd` holds.
void finish_locked(fs::path const& folder, fs::path const& path, int fd) {
  auto entries = read_journal(fd);
  if (!entries) {
    log_warn(kLogTarget, "{} is not a journal this system can read; it is left as it is", path_text(path));
    return;
  }
  std::size_t made = 0, done_before = 0, lost = 0;
  for (Entry const& e : *entries) {
    fs::path const staged = folder / e.staged;
    fs::path const destination = folder / e.destination;
    // The destination is tested first: if inode 42 was staged and now stands there, the move was
    // made. This lets a replay that was itself cut short be repeated, skipping what it had done.
    if (holds(destination, e)) {
      ++done_before;
    } else if (!holds(staged, e)) {
      ++lost;
      log_warn(kLogTarget, "{}: the staged {} of an interrupted group is gone; {} stays as it is", path_text(path),
               path_text(staged), path_text(destination));
    } else if (make_move(staged, destination)) {
      ++made;
    } else {
      ++lost;
      log_warn(kLogTarget, "{}: {} could not be moved to {}: {}", path_text(path), path_text(staged),
               path_text(destination), SystemError::last().text());
    }
  }
  // The moves are synced before the journal is unlinked; otherwise a power cut could keep the
  // removal and lose the moves. The journal goes even when some moves were not made, so those are
  // not tried again.
  sync_folder(folder);
  ::unlink(path.c_str());
  sync_folder(folder);
  log_info(kLogTarget, "finished a group in {} whose writer ended: {} moves made now, {} made before, {} not made",
           path_text(folder), made, done_before, lost);
}

}  // namespace

bool is_group_journal_name(std::string_view name) {
  // At least one character must stand between the leading dot and the mark: ".a.orbel-group-7" has
  // it at 2 and passes, "..orbel-group-7" has it at 1 and does not.
  return name.starts_with('.') && name.find(kGroupJournalMark) != std::string_view::npos &&
         name.find(kGroupJournalMark) > 1;
}

Result<GroupJournal> GroupJournal::write(std::span<JournalMove const> moves) {
  if (moves.empty()) return std::unexpected(CoreError::validation("a group of no moves has no journal"));
  fs::path const folder = folder_of(normal_absolute(moves.front().destination));
  std::vector<Entry> entries;
  entries.reserve(moves.size());
  for (JournalMove const& move : moves) {
    fs::path const destination = normal_absolute(move.destination);
    fs::path const staged = normal_absolute(move.staged);
    fs::path const relative = staged.lexically_relative(folder);
    // Both paths were normalised the same way, so comparing text is enough to find a destination
    // in another folder or a staged entry outside this one.
    if (folder_of(destination) != folder || !stays_inside(relative))
      return std::unexpected(CoreError::validation(
          fmt::format("{} and {} are not one group: its destinations share one folder, and its staged entries lie "
                      "in it",
                      path_text(move.destination), path_text(moves.front().destination))));
    struct stat st{};
    if (::lstat(staged.c_str(), &st) != 0) return std::unexpected(last_io_error_at(move.staged));
    entries.push_back(Entry{relative, destination.filename(), st.st_dev, st.st_ino});
  }
  fs::path const first = normal_absolute(moves.front().destination);
  ORBEL_TRY(auto temporary, create_own_temporary(first, 0666, O_RDWR));
  std::string const text = journal_text(entries);
  std::string const name = temporary.path.filename().native();
  // ".{target}.orbel-tmp-{pid}-{token}" becomes ".{target}.orbel-group-{pid}-{token}".
  std::size_t const mark = name.rfind(".orbel-tmp-");
  fs::path const path = folder / (name.substr(0, mark) + std::string(kGroupJournalMark) +
                                  name.substr(mark + std::string_view(".orbel-tmp-").size()));
  GroupJournal journal;
  journal.folder_ = folder;
  {
    CommitSection const making;
    journal.cleanup_ = StopCleanup(path, false);
    // The content is synced before the rename, so the journal's name does not come to stand for
    // half-written text after a power cut.
    if (!write_all(temporary.fd, text.data(), text.size()) || !fsync_retry(temporary.fd) ||
        ::rename(temporary.path.c_str(), path.c_str()) != 0) {
      // Taken before unlink and close can overwrite errno.
      auto err = last_io_error_at(path);
      ::unlink(temporary.path.c_str());
      ::close(temporary.fd);
      return std::unexpected(std::move(err));
    }
  }
  // The temporary's name is gone after the rename; the journal's own cleanup covers the new one.
  temporary.cleanup.dismiss();
  // The lock stays with the open file through the rename.
  journal.fd_ = temporary.fd;
  journal.path_ = path;
  // Comes before the caller gets the journal and can start moving, so that the record reaches the
  // disk ahead of the moves.
  sync_folder(folder);
  return journal;
}

// The source is left with -1, so its destructor does not unlink the journal or close the
// descriptor that now belongs here.
GroupJournal::GroupJournal(GroupJournal&& other) noexcept
    : path_(std::move(other.path_)),
      folder_(std::move(other.folder_)),
      fd_(std::exchange(other.fd_, -1)),
      cleanup_(std::move(other.cleanup_)) {}

GroupJournal& GroupJournal::operator=(GroupJournal&& other) noexcept {
  if (this != &other) {
    // The journal held until now goes first, while its path and descriptor are still known. The
    // self-check keeps an object from removing its own.
    remove();
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
    fd_ = std::exchange(other.fd_, -1);
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

GroupJournal::~GroupJournal() { remove(); }

void GroupJournal::remove() noexcept {
  // A negative descriptor means no journal: never written, moved away or already removed. An
  // explicit remove() followed by the destructor therefore acts once.
  if (fd_ < 0) return;
  // Unlinked while still locked, so no sweep finishes a group this writer
  // has finished or put back.
  ::unlink(path_.c_str());
  sync_folder(folder_);
  ::close(std::exchange(fd_, -1));
  cleanup_.dismiss();
}

std::vector<fs::path> finish_ended_groups(fs::path const& folder_in) {
  fs::path const folder = folder_in.empty() ? fs::path(".") : folder_in;
  std::vector<fs::path> journals;
  std::error_code ec;
  // Names are gathered before any journal is finished, because finishing renames and unlinks
  // entries in the very folder being listed.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (is_group_journal_name(it->path().filename().native())) journals.push_back(it->path());
  std::vector<fs::path> held;
  for (fs::path const& path : journals) {
    if (int const fd = lock_if_ended(path); fd >= 0) {
      finish_locked(folder, path, fd);
      ::close(fd);
      continue;
    }
    // A running writer's (or another sweep's) group: its staged entries are
    // not leftovers.
    int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // The writer may have removed its journal since the listing, which leaves nothing to spare.
    if (fd < 0) continue;
    // A journal that cannot be parsed adds no entries to the result.
    if (auto entries = read_journal(fd))
      for (Entry const& e : *entries) held.push_back(folder / e.staged);
    ::close(fd);
  }
  return held;
}

std::vector<fs::path> ended_group_journals(fs::path const& folder_in) {
  fs::path const folder = folder_in.empty() ? fs::path(".") : folder_in;
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!is_group_journal_name(it->path().filename().native())) continue;
    // The lock serves only as a test and is given up at the close, so the answer holds for that
    // moment and a later sweep can still take the journal.
    if (int const fd = lock_if_ended(it->path()); fd >= 0) {
      found.push_back(it->path());
      ::close(fd);
    }
  }
  return found;
}

}  // namespace orbel::core
