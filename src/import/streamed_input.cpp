/*
 * Tells inputs that can be read only once from ordinary files, copies such an input to a file, and
 * puts the input's own name back into texts that mention the copy. Both spool functions end in one
 * copying loop, which stops at the input's end or at a byte limit and watches cancellation and
 * free disk space on the way. A failed copy is deleted here, while a finished one is left to the
 * caller. The renaming functions search for the copy's path as text, so they need the same path
 * that was spooled to.
 */
#include "import/streamed_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/try.hpp"
#include "import/pipeline.hpp"

namespace orbel::import {

namespace fs = std::filesystem;

bool is_standard_input_name(fs::path const& path) { return path.native() == "-"; }

bool is_one_pass_input(fs::path const& path) {
  if (is_standard_input_name(path)) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

std::string shown_input_name(fs::path const& path) {
  return is_standard_input_name(path) ? std::string("standard input") : core::path_text(path);
}

fs::path copy_file_name(fs::path const& input) {
  if (is_standard_input_name(input)) return "standard-input";
  fs::path name = input.filename();
  // A path ending in a slash has no last component, and the dot names are folders, so none of them
  // can name a file.
  if (name.empty() || name == "." || name == "..") return "standard-input";
  return name;
}

namespace {

// Closes the descriptor on every way out of the function unless it is borrowed, as standard input
// is. It must not be copied, or both would close the same descriptor.
struct OwnedFd {
  int fd = -1;
  bool owned = true;
  ~OwnedFd() {
    if (fd >= 0 && owned) ::close(fd);
  }
};

// A write may take fewer bytes than asked, so the rest is offered again until none is left. On
// failure errno is left for the caller to report.
bool write_all(int fd, char const* p, std::size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies until the input ends or `limit` bytes are held; `cut` tells
// whether a byte was left beyond the limit.
core::Result<std::uint64_t> copy_once(fs::path const& input, int in, fs::path const& copy, int out,
                                      core::CancelFlag const* cancel, core::ProgressCell const* progress,
                                      std::uint64_t limit, bool& cut) {
  constexpr std::size_t kBlock = 1u << 20;
  // The copy stops short of filling the disk (a device such as /dev/zero
  // never ends): the free space is checked before each block is written.
  auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  std::uint64_t total = 0;
  cut = false;
  for (;;) {
    if (auto st = core::check_cancelled(cancel); !st) return std::unexpected(std::move(st).error());
    if (total == limit) {
      // One byte more tells a cut input from one that ends at the limit.
      char probe;
      ssize_t more;
      do more = ::read(in, &probe, 1);
      while (more < 0 && errno == EINTR);
      if (more < 0) return std::unexpected(core::CoreError::io_at(shown_input_name(input), core::SystemError::last()));
      // With a limit of 10, a 10-byte input reads 0 here and is whole; an 11-byte one reads 1 and
      // is cut.
      cut = more > 0;
      break;
    }
    // The request stops at the limit, so `total` lands on it exactly and the equality test above
    // is enough. It is never for zero bytes, so a result of 0 means that the input ended.
    ssize_t got = ::read(in, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, limit - total)));
    if (got < 0) {
      // Going round again also looks at the cancellation flag.
      if (errno == EINTR) continue;
      return std::unexpected(core::CoreError::io_at(shown_input_name(input), core::SystemError::last()));
    }
    if (got == 0) break;
    // The reserve grows with what the copy holds, so a few bytes fit a
    // nearly full disk.
    std::uint64_t const held = total + static_cast<std::uint64_t>(got);
    std::uint64_t const reserve = disk_reserve_for(held);
    // When the free space can't be found out, the copy goes on without this check.
    if (auto free = core::free_disk_bytes(copy.parent_path());
        free && *free < static_cast<std::uint64_t>(got) + reserve)
      return std::unexpected(core::CoreError::limit(fmt::format(
          "{}: after {} MiB the disk at {} has less than {} MiB free to hold the rest of the input, which is "
          "copied there because it can be read only once; give it as a file",
          shown_input_name(input), total >> 20, core::path_text(copy.parent_path()), reserve >> 20)));
    if (!write_all(out, buffer.get(), static_cast<std::size_t>(got)))
      return std::unexpected(core::last_io_error_at(copy));
    total += static_cast<std::uint64_t>(got);
    if (progress) core::add_progress_done(*progress, static_cast<std::uint64_t>(got));
  }
  // No fsync: the copy is read back by this process and removed after.
  if (total == 0)
    return std::unexpected(
        core::CoreError::validation(fmt::format("{} is empty: no byte came through it", shown_input_name(input))));
  return total;
}

}  // namespace

core::Result<std::uint64_t> spool_one_pass_input(fs::path const& input, fs::path const& copy,
                                                 core::CancelFlag const* cancel, core::ProgressCell const* progress) {
  ORBEL_TRY(SpooledHead whole,
            spool_one_pass_head(input, copy, cancel, std::numeric_limits<std::uint64_t>::max(), progress));
  return whole.bytes;
}

core::Result<SpooledHead> spool_one_pass_head(fs::path const& input, fs::path const& copy,
                                              core::CancelFlag const* cancel, std::uint64_t limit,
                                              core::ProgressCell const* progress) {
  // The input is opened before the copy is created, so an input that can't be opened leaves no
  // file behind.
  OwnedFd in;
  if (is_standard_input_name(input)) {
    in.fd = STDIN_FILENO;
    in.owned = false;
  } else {
    // A FIFO without a writer yet waits here for one, as any reader of a
    // FIFO does.
    do {
      in.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    } while (in.fd < 0 && errno == EINTR);
    if (in.fd < 0) return std::unexpected(core::last_io_error_at(input));
  }
  OwnedFd out;
  // O_EXCL refuses a path that already exists instead of writing over it. That failure returns
  // before the removal below, so the existing file stays.
  out.fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) return std::unexpected(core::last_io_error_at(copy));
  bool cut = false;
  auto copied = copy_once(input, in.fd, copy, out.fd, cancel, progress, limit, cut);
  if (!copied) {
    std::error_code ec;
    // Taking an error code keeps a failed removal from throwing in place of the copy's own error.
    fs::remove(copy, ec);
    return std::unexpected(std::move(copied).error());
  }
  return SpooledHead{*copied, cut};
}

std::string name_input_in_text(std::string text, SpooledSource const& source) {
  const std::string from = core::path_text(source.copy);
  // An empty text is found at every position, so the loop below would keep inserting.
  if (from.empty()) return text;
  // The search resumes after the inserted name, so a name that itself contains the copy's path
  // isn't replaced again without end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + source.shown.size()))
    text.replace(at, from.size(), source.shown);
  return text;
}

core::CoreError name_input_in_error(core::CoreError const& error, SpooledSource const& source) {
  using Kind = core::CoreError::Kind;
  std::string text = name_input_in_text(error.text(), source);
  switch (error.kind()) {
    case Kind::IoAt:
      // For this kind the text goes back in as the path. EIO stands in when the error carries no
      // system error.
      return core::CoreError::io_at(fs::path(text), error.system_error().value_or(core::SystemError{EIO}));
    case Kind::Io:
    case Kind::Cancelled: return error;
    case Kind::Format: return core::CoreError::format(std::move(text));
    case Kind::Validation: return core::CoreError::validation(std::move(text));
    case Kind::LimitExceeded: return core::CoreError::limit(std::move(text));
    case Kind::AdmissionRefused: return core::CoreError::admission(std::move(text));
    case Kind::WriterBusy: return core::CoreError::writer_busy(std::move(text));
    case Kind::Unsupported: return core::CoreError::unsupported(std::move(text));
    case Kind::Message: return core::CoreError::message(std::move(text));
  }
  return error;
}

}  // namespace orbel::import
