/*
 * Gives a file's content as a byte stream, unpacking gzip and rewriting ASCII-separated records as
 * lines of tab-separated fields. Opening looks at the first two bytes and picks a plain or a gzip
 * source, each with its own buffer over a counted file. InputReader first collects the head of the
 * content, drops a byte order mark and decides on the separated form, then hands out the head
 * before it goes on to the source. A read may give less than asked, but 0 for a non-empty span
 * means the end.
 */
#include "import/input.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "import/paths.hpp"

namespace orbel::import {

// A detail text wins over the system error; with neither, a generic message is left.
std::string InputError::text() const {
  if (!detail.empty()) return detail;
  if (system) return system->text();
  return "read failed";
}

namespace {

// Sole owner of a descriptor. A moved-from object holds -1, so the descriptor is closed once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// On failure the result is negative and errno still tells why, so callers must read it before any
// other system call.
int open_read_only(std::filesystem::path const& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One read(2), repeated while interrupted.
std::expected<std::size_t, InputError> read_some(int fd, char* dst, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd, dst, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return std::unexpected(InputError{core::SystemError::last(), {}});
  }
}

}  // namespace

// The source below InputReader. Implementations return 0 for a non-empty span only at the end of
// the content.
class InputReader::Impl {
 public:
  virtual ~Impl() = default;
  virtual std::expected<std::size_t, InputError> read(std::span<char> out) = 0;
  virtual bool compressed() const = 0;
};

namespace {

// Counts every byte taken from the file itself.
class CountedFile {
 public:
  CountedFile(Fd fd, ByteCounter counter) : fd_(std::move(fd)), counter_(std::move(counter)) {}

  std::expected<std::size_t, InputError> read(char* dst, std::size_t n) {
    auto got = read_some(fd_.get(), dst, n);
    // The count sits below the decoder, so for gzip it advances by compressed bytes and can be set
    // against the file's size. An empty counter turns counting off.
    if (got && *got > 0 && counter_) counter_->fetch_add(*got, std::memory_order_relaxed);
    return got;
  }

 private:
  Fd fd_;
  ByteCounter counter_;
};

class PlainInput final : public InputReader::Impl {
 public:
  PlainInput(Fd fd, ByteCounter counter, std::size_t buffer)
      : file_(std::move(fd), std::move(counter)), cap_(buffer) {}

  std::expected<std::size_t, InputError> read(std::span<char> out) override {
    if (out.empty()) return 0;
    // Only a drained buffer may be refilled or bypassed; otherwise bytes still waiting in it would
    // come out late or be lost.
    if (pos_ == len_) {
      // Large requests bypass the buffer: the copy would only cost time.
      if (out.size() >= cap_) return file_.read(out.data(), out.size());
      // Not cleared: only bytes just read are copied out.
      if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(cap_);
      auto got = file_.read(buf_.get(), cap_);
      if (!got) return got;
      pos_ = 0;
      len_ = *got;
      if (len_ == 0) return 0;
    }
    // A partly filled buffer gives a short read: with 10 bytes left and 100 asked for, this call
    // returns 10.
    std::size_t n = std::min(out.size(), len_ - pos_);
    std::memcpy(out.data(), buf_.get() + pos_, n);
    pos_ += n;
    return n;
  }
  bool compressed() const override { return false; }

 private:
  CountedFile file_;
  std::size_t cap_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0, len_ = 0;
};

// RFC 1952 decoding of every member up to the end of the file (concatenated
// gzip files and BGZF blocks are sequences of members).
class GzipInput final : public InputReader::Impl {
 public:
  GzipInput(Fd fd, ByteCounter counter, std::size_t in_buffer, std::size_t out_buffer)
      : file_(std::move(fd), std::move(counter)), in_(in_buffer), out_cap_(out_buffer) {
    // Zeroed allocator fields make zlib use its default allocation functions.
    std::memset(&zs_, 0, sizeof zs_);
    // Adding 16 to the window bits makes zlib expect a gzip header and verify the trailer's
    // checksum and length. A failure here is reported by the first read, since a constructor has
    // no result to return.
    ok_init_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipInput() override {
    if (ok_init_) inflateEnd(&zs_);
  }

  std::expected<std::size_t, InputError> read(std::span<char> out) override {
    if (out.empty()) return 0;
    if (out_pos_ == out_len_) {
      // As in the plain source, a large request is decoded straight into the caller's memory.
      if (out.size() >= out_cap_) return inflate_into(out.data(), out.size());
      if (out_.empty()) out_.resize(out_cap_);
      auto got = inflate_into(out_.data(), out_.size());
      if (!got) return got;
      out_pos_ = 0;
      out_len_ = *got;
      if (out_len_ == 0) return 0;
    }
    std::size_t n = std::min(out.size(), out_len_ - out_pos_);
    std::memcpy(out.data(), out_.data() + out_pos_, n);
    out_pos_ += n;
    return n;
  }
  bool compressed() const override { return true; }

 private:
  // Decoding alternates between InMember and BetweenMembers; Done and Failed are final, so later
  // reads repeat the end or the same error.
  enum class State { InMember, BetweenMembers, Done, Failed };

  std::expected<std::size_t, InputError> fail(InputError e) {
    state_ = State::Failed;
    error_ = e;
    return std::unexpected(std::move(e));
  }

  // Moves unread input to the front and appends what the file gives; false at
  // the end of the file.
  std::expected<bool, InputError> fill() {
    if (in_pos_ > 0) {
      std::memmove(in_.data(), in_.data() + in_pos_, in_len_ - in_pos_);
      in_len_ -= in_pos_;
      in_pos_ = 0;
    }
    auto got = file_.read(in_.data() + in_len_, in_.size() - in_len_);
    if (!got) return std::unexpected(got.error());
    in_len_ += *got;
    return *got > 0;
  }

  std::expected<std::size_t, InputError> inflate_into(char* dst, std::size_t cap) {
    if (!ok_init_) return fail(InputError{{}, "gzip decoder could not be initialised"});
    // zlib counts output space in an unsigned int, so a larger span is filled only in part by one
    // call.
    cap = std::min<std::size_t>(cap, UINT_MAX);
    for (;;) {
      switch (state_) {
        case State::Failed: return std::unexpected(error_);
        case State::Done: return 0;
        case State::BetweenMembers: {
          // The two magic bytes of the next member may be split across reads, so input is gathered
          // until both are there or the file ends.
          while (in_len_ - in_pos_ < 2) {
            auto more = fill();
            if (!more) return fail(more.error());
            if (!*more) break;
          }
          std::size_t left = in_len_ - in_pos_;
          // The file ending exactly after a member is the one regular end of the stream.
          if (left == 0) {
            state_ = State::Done;
            return 0;
          }
          auto const* p = reinterpret_cast<unsigned char const*>(in_.data() + in_pos_);
          if (left < 2 || p[0] != 0x1F || p[1] != 0x8B)
            return fail(InputError{{}, "trailing data after the compressed stream"});
          // Resetting keeps the allocated state and the gzip setting, which is cheaper than a new
          // initialisation for files of many small members.
          inflateReset(&zs_);
          state_ = State::InMember;
          break;
        }
        case State::InMember: {
          if (in_pos_ == in_len_) {
            auto more = fill();
            if (!more) return fail(more.error());
            // The file ended before the member's trailer was reached, so the stream is cut short.
            if (!*more) return fail(InputError{{}, "unexpected end of file"});
          }
          zs_.next_in = reinterpret_cast<Bytef*>(in_.data() + in_pos_);
          zs_.avail_in = static_cast<uInt>(in_len_ - in_pos_);
          zs_.next_out = reinterpret_cast<Bytef*>(dst);
          zs_.avail_out = static_cast<uInt>(cap);
          int rc = inflate(&zs_, Z_NO_FLUSH);
          // zlib leaves the unused input count in avail_in: with 100 bytes held and 30 unused the
          // position becomes 70. Those 30 may already belong to the next member.
          in_pos_ = in_len_ - zs_.avail_in;
          std::size_t produced = cap - zs_.avail_out;
          if (rc == Z_STREAM_END) {
            state_ = State::BetweenMembers;
          } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return fail(InputError{{}, zs_.msg ? std::string(zs_.msg) : std::string("corrupt deflate stream")});
          }
          // A step that only read a header, or an empty member such as the one that closes a BGZF
          // file, produces nothing. Returning 0 then would look like the end, so the loop goes on.
          if (produced > 0) return produced;
          break;
        }
      }
    }
  }

  CountedFile file_;
  z_stream zs_;
  bool ok_init_ = false;
  std::vector<char> in_;
  std::size_t in_pos_ = 0, in_len_ = 0;
  std::size_t out_cap_;
  std::vector<char> out_;
  std::size_t out_pos_ = 0, out_len_ = 0;
  State state_ = State::InMember;
  InputError error_;
};

}  // namespace

InputReader::InputReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InputReader::InputReader(InputReader&&) noexcept = default;
InputReader& InputReader::operator=(InputReader&&) noexcept = default;
InputReader::~InputReader() = default;

namespace {

constexpr char kUnitSeparator = '\x1F';
constexpr char kRecordSeparator = '\x1E';
// The head looked at for the first record's end: a record of an edge list
// is far shorter.
constexpr std::size_t kSeparatorLookahead = 64u << 10;
constexpr std::string_view kRecordEnds("\n\x1E", 2);

// Whether the head's first record ends in a record separator, before any
// line feed and after a unit separator.
bool is_ascii_separated(std::string_view head) {
  // The first end of either kind decides: a, unit separator, b, record separator qualifies, but
  // the same with a line feed at the end does not, nor does a record without a unit separator.
  auto const end = head.find_first_of(kRecordEnds);
  return end != std::string_view::npos && head[end] == kRecordSeparator &&
         head.substr(0, end).find(kUnitSeparator) != std::string_view::npos;
}

}  // namespace

std::expected<std::size_t, InputError> InputReader::read(std::span<char> out) {
  // Tested first because separated content needs translating for its whole length, while other
  // content goes straight to the source once the head is used up.
  if (ascii_separated_) return read_separated(out);
  if (started_ && head_pos_ == head_.size()) return impl_->read(out);
  return read_first(out);
}

std::expected<std::size_t, InputError> InputReader::read_first(std::span<char> out) {
  if (!started_) {
    // However the content arrives (a gzip member may give one byte at a
    // time), up to the first record's end or the lookahead.
    char chunk[4096];
    while (head_.size() < kSeparatorLookahead) {
      // The last chunk is cut to size so that the head never exceeds the lookahead.
      std::size_t const want = std::min(sizeof chunk, kSeparatorLookahead - head_.size());
      auto got = impl_->read(std::span<char>(chunk, want));
      if (!got) return got;
      if (*got == 0) break;
      head_.append(chunk, *got);
      // Searching the new chunk is enough: an end in an earlier one would already have stopped the
      // loop.
      if (std::string_view(chunk, *got).find_first_of(kRecordEnds) != std::string_view::npos) break;
    }
    started_ = true;
    // The byte order mark is skipped by position, so it neither reaches the caller nor becomes
    // part of the first field.
    if (head_.starts_with("\xEF\xBB\xBF")) head_pos_ = 3;
    ascii_separated_ = is_ascii_separated(std::string_view(head_).substr(head_pos_));
    if (ascii_separated_) return read_separated(out);
  }
  if (out.empty()) return 0;
  // The head can be empty or hold just the mark; going on to the source avoids a 0 that would pass
  // for the end.
  if (head_pos_ == head_.size()) return impl_->read(out);
  const std::size_t n = std::min<std::size_t>(out.size(), head_.size() - head_pos_);
  std::memcpy(out.data(), head_.data() + head_pos_, n);
  head_pos_ += n;
  return n;
}

std::expected<std::size_t, InputError> InputReader::read_separated(std::span<char> out) {
  if (out.empty()) return 0;
  std::size_t n = 0;
  if (head_pos_ < head_.size()) {
    n = std::min<std::size_t>(out.size(), head_.size() - head_pos_);
    std::memcpy(out.data(), head_.data() + head_pos_, n);
    head_pos_ += n;
  } else {
    auto got = impl_->read(out);
    if (!got || *got == 0) return got;
    n = *got;
  }
  // Translates in place, whether the bytes came from the head or the source. One byte becomes one
  // byte, so n stays right and a record may span several reads.
  for (std::size_t i = 0; i < n; ++i) {
    char& c = out[i];
    if (c == kRecordSeparator) {
      c = '\n';
      ++records_;
    } else if (c == kUnitSeparator) {
      c = '\t';
    } else if (c == '\n' || c == '\t') {
      // A tab or line feed inside a field would be indistinguishable from the ones written above,
      // so the read fails instead of shifting columns. records_ counts finished records, hence the
      // 1 added in the message.
      return std::unexpected(InputError{
          std::nullopt,
          fmt::format("record {}: a field holds a {}, which fields between ASCII unit and record separators (as "
                      "sqlite3's .mode ascii writes them) cannot pass on as lines; export with .mode csv",
                      records_ + 1, c == '\n' ? "line break" : "tab"),
          true});
    }
  }
  return n;
}

bool InputReader::compressed() const { return impl_->compressed(); }

// A file that cannot be opened or has fewer than two bytes counts as not gzip; the caller's own
// open then reports the error.
bool is_gzip_file(std::filesystem::path const& path) {
  int raw = open_read_only(path);
  if (raw < 0) return false;
  Fd fd(raw);
  unsigned char magic[2];
  std::size_t have = 0;
  while (have < 2) {
    auto got = read_some(fd.get(), reinterpret_cast<char*>(magic) + have, 2 - have);
    if (!got || *got == 0) return false;
    have += *got;
  }
  return magic[0] == 0x1F && magic[1] == 0x8B;
}

namespace {

// Buffers no larger than `limit`, so that sampling a head reads about that
// much of the file whatever its size.
core::Result<InputReader> open_input_within(std::filesystem::path const& path, ByteCounter counter,
                                            std::size_t limit) {
  // The check uses a descriptor of its own, so the reader opened next starts at the first byte.
  bool gzip = is_gzip_file(path);
  int raw = open_read_only(path);
  if (raw < 0) return std::unexpected(core::last_io_error_at(path));
  Fd fd(raw);
  // A limit of 0 would give the gzip decoder an input buffer without room for a single byte.
  limit = std::max<std::size_t>(limit, 1);
  if (gzip)
    return InputReader(std::make_unique<GzipInput>(std::move(fd), std::move(counter),
                                                   std::min(limit, kGzipInputBuffer),
                                                   std::min(limit, kGzipOutputBuffer)));
  return InputReader(std::make_unique<PlainInput>(std::move(fd), std::move(counter), std::min(limit, kPlainReadBuffer)));
}

}  // namespace

core::Result<InputReader> open_input(std::filesystem::path const& path, ByteCounter counter) {
  // The largest limit leaves the standard buffer sizes in force.
  return open_input_within(path, std::move(counter), SIZE_MAX);
}

core::Result<std::string> read_input_head(std::filesystem::path const& path, std::size_t limit) {
  // A counter of its own keeps the sampled bytes out of any progress the caller tracks.
  auto input = open_input_within(path, make_byte_counter(), limit);
  if (!input) return std::unexpected(std::move(input).error());
  std::string out;
  // Starts at 1 MiB at most, so a generous limit costs no memory for a small file; the loop
  // doubles it as content arrives.
  out.reserve(std::min<std::size_t>(limit, 1u << 20));
  while (out.size() < limit) {
    if (out.size() == out.capacity()) out.reserve(std::min(limit, out.capacity() * 2));
    std::size_t old = out.size();
    std::size_t want = std::min(limit, out.capacity()) - old;
    // The string is grown to give the read somewhere to write, then cut back to the bytes that
    // came.
    out.resize(old + want);
    auto got = input->read(std::span<char>(out.data() + old, want));
    if (!got) return std::unexpected(wrap_input_read_error(path, got.error()));
    out.resize(old + *got);
    if (*got == 0) break;
  }
  return out;
}

}  // namespace orbel::import
