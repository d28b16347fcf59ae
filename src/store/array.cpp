/*
 * Reads and writes typed array files: a 64-byte header with magic, version, element type and size,
 * count and an XXH3 checksum, followed by the raw elements. open_array maps a file and checks its
 * header against its length, while comparing the payload with the checksum is a separate step,
 * verify_payload. write_array_bytes takes a whole payload at once, RawArrayWriter appends pieces
 * in order, and RawMappedWriter hands out mapped memory to fill in any order. Both writer classes
 * run create, fill, finish, and put the real header in place only in finish.
 */
#include "store/array.hpp"
#include "store/mapping_error.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <xxhash.h>

#include "core/try.hpp"
#include "core/fd_io.hpp"
#include "core/regular_file.hpp"

namespace orbel::store {

static_assert(std::endian::native == std::endian::little, "typed array files are read in place as little-endian");

namespace {

using core::SystemError;

// Eight bytes with no terminating zero, so sizeof is the exact length to copy and compare.
constexpr char kMagic[8] = {'O', 'R', 'B', 'L', 'A', 'R', 'R', '1'};
constexpr std::uint32_t kVersion = 1;
// The streaming hash takes at most this much per update.
constexpr std::size_t kHashPiece = 64ull << 20;
constexpr std::size_t kWholeWriteBuffer = 8ull << 20;
constexpr std::size_t kStreamWriteBuffer = 4ull << 20;

// Reports the last system error, so it has to run before cleanup such as close can replace that
// error.
CoreError io_at(std::filesystem::path const& path) { return core::last_io_error_at(path); }

CoreError format_at(std::filesystem::path const& path, std::string_view msg) {
  return CoreError::format(fmt::format("{}: {}", core::path_text(path), msg));
}

// memcpy works at any offset, whatever alignment T needs. Callers name T explicitly, because its
// size is the width of the field in the file.
template <class T>
void put(std::byte* out, std::size_t offset, T v) {
  std::memcpy(out + offset, &v, sizeof v);
}
template <class T>
T get(std::byte const* in, std::size_t offset) {
  T v;
  std::memcpy(&v, in + offset, sizeof v);
  return v;
}

// The offsets here must match those in parse_array_header. Clearing first leaves the gap at bytes
// 20 to 23 and everything from 40 on as zeros, so equal arrays give equal headers.
void encode_header(std::byte* out, ElemType type, std::uint64_t count, std::uint64_t checksum) {
  std::memset(out, 0, kArrayHeaderBytes);
  std::memcpy(out, kMagic, sizeof kMagic);
  put<std::uint32_t>(out, 8, kVersion);
  put<std::uint32_t>(out, 12, static_cast<std::uint32_t>(type));
  put<std::uint32_t>(out, 16, elem_type_size(type));
  put<std::uint64_t>(out, 24, count);
  put<std::uint64_t>(out, 32, checksum);
}


// Repeats until all bytes are out, as pwrite may write fewer than asked. On false, errno holds the
// reason. The file position is not moved.
bool pwrite_all(int fd, std::byte const* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      // A write of zero bytes sets no errno, so one is supplied; without it the caller would
      // report a stale error.
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// A signal can interrupt open before it completes, hence the retry. The mode only matters when the
// flags include O_CREAT.
int open_retry(std::filesystem::path const& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}


// Closes a file we wrote; a failed close can mean lost data, so it counts.
bool close_checked(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Owns the hash state. Copying is deleted because two owners would free the same state twice.
struct XxhState {
  XXH3_state_t* s = XXH3_createState();
  XxhState() { XXH3_64bits_reset(s); }
  ~XxhState() { XXH3_freeState(s); }
  XxhState(const XxhState&) = delete;
  XxhState& operator=(const XxhState&) = delete;
  // The digest does not depend on how the input is split, so 200 MiB hashed as 64 + 64 + 64 + 8
  // equals one pass. For the same reason RawArrayWriter arrives at the same checksum as
  // checksum_bytes, whatever the sizes of its pushes.
  void update(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      auto n = std::min(bytes.size(), kHashPiece);
      XXH3_64bits_update(s, bytes.data(), n);
      bytes = bytes.subspan(n);
    }
  }
  std::uint64_t digest() const { return XXH3_64bits_digest(s); }
};

// An output buffer in front of a file descriptor.
class OutBuffer {
 public:
  // The reserved capacity doubles as the fill limit. append inserts only what fits and clear keeps
  // the memory, so the buffer is not reallocated.
  explicit OutBuffer(std::size_t capacity) { buf_.reserve(capacity); }
  // Buffered bytes go out before a large piece is written directly, or the file would be out of
  // order. With 4 MiB capacity and 3 MiB held, a 2 MiB piece flushes the 3 and is then buffered,
  // while a 5 MiB piece flushes the 3 and goes straight to the file.
  bool append(int fd, std::span<const std::byte> bytes) {
    if (buf_.size() + bytes.size() > buf_.capacity()) {
      if (!flush(fd)) return false;
      // Large pieces go straight to the file rather than through the buffer.
      if (bytes.size() >= buf_.capacity()) return core::write_all(fd, bytes.data(), bytes.size());
    }
    buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    return true;
  }
  // The buffer is emptied even when the write fails, so a failure is final and calling again does
  // not resend the bytes.
  bool flush(int fd) {
    if (buf_.empty()) return true;
    bool ok = core::write_all(fd, buf_.data(), buf_.size());
    buf_.clear();
    return ok;
  }

 private:
  std::vector<std::byte> buf_;
};

}  // namespace

std::string_view elem_type_name(ElemType t) {
  switch (t) {
    case ElemType::U8: return "U8";
    case ElemType::U32: return "U32";
    case ElemType::U64: return "U64";
    case ElemType::I64: return "I64";
    case ElemType::F32: return "F32";
    case ElemType::F64: return "F64";
    case ElemType::U16: return "U16";
  }
  // Reached only by a number outside the enum. With no default case in the switch, the compiler
  // can warn when a new type is not listed.
  return "?";
}

std::uint32_t elem_type_size(ElemType t) {
  switch (t) {
    case ElemType::U8: return 1;
    case ElemType::U16: return 2;
    case ElemType::U32:
    case ElemType::F32: return 4;
    case ElemType::U64:
    case ElemType::I64:
    case ElemType::F64: return 8;
  }
  return 0;
}

std::uint64_t checksum_bytes(std::span<const std::byte> bytes) {
  XxhState h;
  h.update(bytes);
  return h.digest();
}

// The size is checked first, so the reads at fixed offsets stay inside bytes. The element type and
// size are handed back as stored; comparing them with what is expected is left to the caller.
Result<ArrayHeader> parse_array_header(std::filesystem::path const& path, std::span<const std::byte> bytes) {
  if (bytes.size() < kArrayHeaderBytes) return std::unexpected(format_at(path, "truncated header"));
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::unexpected(format_at(path, "bad magic"));
  auto version = get<std::uint32_t>(bytes.data(), 8);
  if (version != kVersion)
    return std::unexpected(format_at(path, fmt::format("unsupported array format version {}", version)));
  return ArrayHeader{
      .dtype = get<std::uint32_t>(bytes.data(), 12),
      .elem_size = get<std::uint32_t>(bytes.data(), 16),
      .count = get<std::uint64_t>(bytes.data(), 24),
      .checksum = get<std::uint64_t>(bytes.data(), 32),
  };
}

// Fetches just the header, without mapping the file. Unlike open_array it compares neither the
// file length nor the element type.
Result<ArrayHeader> read_array_file_header(std::filesystem::path const& path) {
  ORBEL_TRY(int fd, core::open_regular_file_for_reading(path));
  std::byte buf[kArrayHeaderBytes];
  std::size_t have = 0;
  while (have < kArrayHeaderBytes) {
    ssize_t r = ::read(fd, buf + have, kArrayHeaderBytes - have);
    if (r < 0) {
      if (errno == EINTR) continue;
      // The error is captured before close, which may overwrite errno.
      auto err = io_at(path);
      ::close(fd);
      return std::unexpected(std::move(err));
    }
    if (r == 0) {
      ::close(fd);
      // End of file is not a system error and leaves errno unset, hence code 0 with a fixed text.
      return std::unexpected(CoreError::io_at(path, SystemError::with_text(0, "failed to fill whole buffer")));
    }
    have += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return parse_array_header(path, buf);
}

namespace detail {

Mapping::~Mapping() {
  // base stays null when no mapping was attached. Pointers into the mapping are dead after this.
  if (base) ::munmap(base, length);
}

Result<OpenedArray> open_array(std::filesystem::path const& path, ElemType expected) {
  // A FIFO or device in an array's place is refused, not waited on or mapped.
  ORBEL_TRY(int fd, core::open_regular_file_for_reading(path));
  // Closes the descriptor on each way out, success included; a mapping stays valid after its
  // descriptor is closed.
  struct FdGuard {
    int fd;
    ~FdGuard() { ::close(fd); }
  } guard{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_at(path));
  auto length = static_cast<std::uint64_t>(st.st_size);
  // Must precede mmap: an empty file cannot be mapped, and a shorter one does not hold a full
  // header to parse.
  if (length < kArrayHeaderBytes) return std::unexpected(format_at(path, "truncated array file"));

  void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return std::unexpected(mapping_error(path, length));
  // From here the Mapping owns the memory, so the error returns below unmap it through its
  // destructor.
  auto mapping = std::make_shared<Mapping>();
  mapping->base = base;
  mapping->length = length;

  ORBEL_TRY(auto header, parse_array_header(path, {static_cast<const std::byte*>(base), kArrayHeaderBytes}));
  if (header.dtype != static_cast<std::uint32_t>(expected) || header.elem_size != elem_type_size(expected))
    return std::unexpected(format_at(path, fmt::format("dtype {} / elem {} does not match expected {}", header.dtype,
                                                       header.elem_size, elem_type_name(expected))));
  // The count comes from the file, so the product is checked for overflow. Otherwise 2^61 elements
  // of 8 bytes would wrap to 0 and match a bare 64-byte file.
  ORBEL_TRY(auto payload, core::checked_array_bytes(header.count, header.elem_size, "array"));
  std::uint64_t declared = 0;
  if (__builtin_add_overflow(payload, kArrayHeaderBytes, &declared))
    return std::unexpected(format_at(
        path, fmt::format("file is {} bytes but header declares {} + 64, beyond u64", length, payload)));
  // The length must match exactly: 1000 F32 elements need 4000 + 64 = 4064 bytes. In a shorter
  // file, touching a mapped page past the end would raise SIGBUS.
  if (length != declared)
    return std::unexpected(format_at(path, fmt::format("file is {} bytes but header declares {}", length, declared)));
  return OpenedArray{std::move(mapping), path, header};
}

// Reads the whole payload, so its cost grows with the array. open_array does not call it, which
// leaves the decision to the caller.
Status verify_payload(std::filesystem::path const& path, std::span<const std::byte> payload, std::uint64_t stored) {
  auto computed = checksum_bytes(payload);
  if (computed == stored) return {};
  return std::unexpected(
      format_at(path, fmt::format("checksum mismatch (header {:016x}, payload {:016x})", stored, computed)));
}

// payload must hold count times the element size in bytes. The two are not compared here, but
// open_array refuses a file where they disagree.
Result<std::uint64_t> write_array_bytes(std::filesystem::path const& path, ElemType type, std::uint64_t count,
                                        std::span<const std::byte> payload) {
  // Hashed up front because the header precedes the payload and is written once, in sequence.
  const auto checksum = checksum_bytes(payload);
  int fd = open_retry(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return std::unexpected(io_at(path));
  std::byte header[kArrayHeaderBytes];
  encode_header(header, type, count, checksum);
  OutBuffer out(kWholeWriteBuffer);
  // The chain stops at the first failing step, so io_at below reports that step's error.
  bool ok = out.append(fd, header) && out.append(fd, payload) && out.flush(fd) && core::fdatasync_retry(fd);
  if (!ok) {
    auto err = io_at(path);
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  if (!close_checked(fd)) return std::unexpected(io_at(path));
  return checksum;
}

// ---- streaming writer ----

struct RawArrayWriter::State {
  std::filesystem::path path;
  ElemType type;
  int fd = -1;
  OutBuffer out{kStreamWriteBuffer};
  XxhState hash;
  std::uint64_t count = 0;
  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

// The constructor, moves and destructor are defined here because unique_ptr can delete a State
// only where that type is complete. A moved-from writer has a null s_, which push and finish test
// for.
RawArrayWriter::RawArrayWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
RawArrayWriter::RawArrayWriter(RawArrayWriter&&) noexcept = default;
RawArrayWriter& RawArrayWriter::operator=(RawArrayWriter&&) noexcept = default;
RawArrayWriter::~RawArrayWriter() = default;

Result<RawArrayWriter> RawArrayWriter::create(std::filesystem::path const& path, ElemType type) {
  auto s = std::make_unique<State>();
  s->path = path;
  s->type = type;
  s->fd = open_retry(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (s->fd < 0) return std::unexpected(io_at(path));
  // Placeholder header: zeros until finish, so an abandoned file has no magic.
  std::byte zeros[kArrayHeaderBytes] = {};
  // The result needs no check: 64 bytes fit in the empty buffer, so nothing is written to the file
  // yet. The zeros also make the payload start at offset 64.
  s->out.append(s->fd, zeros);
  return RawArrayWriter(std::move(s));
}

// count is in elements, not bytes, and must agree with bytes.size(). The hash takes the bytes
// before they are written, so after a failed push it no longer matches the file and the writer
// should be dropped.
Status RawArrayWriter::push(std::span<const std::byte> bytes, std::uint64_t count) {
  if (!s_ || s_->fd < 0) return std::unexpected(CoreError::message("array writer used after finish"));
  s_->hash.update(bytes);
  if (!s_->out.append(s_->fd, bytes)) return std::unexpected(io_at(s_->path));
  s_->count += count;
  return {};
}

Result<std::uint64_t> RawArrayWriter::finish() {
  if (!s_ || s_->fd < 0) return std::unexpected(CoreError::message("array writer used after finish"));
  const auto checksum = s_->hash.digest();
  std::byte header[kArrayHeaderBytes];
  encode_header(header, s_->type, s_->count, checksum);
  // Taking the descriptor out of the state makes a second finish return an error and keeps the
  // destructor from closing it again.
  int fd = std::exchange(s_->fd, -1);
  // The payload goes out first, then the header replaces the zeros at offset 0, and the sync comes
  // last to cover both.
  if (!s_->out.flush(fd) || !pwrite_all(fd, header, sizeof header, 0) || !core::fdatasync_retry(fd)) {
    auto err = io_at(s_->path);
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  if (!close_checked(fd)) return std::unexpected(io_at(s_->path));
  return checksum;
}

std::uint64_t RawArrayWriter::count() const { return s_ ? s_->count : 0; }
// Unlike count(), this needs a writer that has not been moved from.
std::filesystem::path const& RawArrayWriter::path() const { return s_->path; }

// ---- mapped writer ----

struct RawMappedWriter::State {
  std::filesystem::path path;
  ElemType type;
  int fd = -1;
  std::byte* base = nullptr;
  std::size_t length = 0;
  std::uint64_t count = 0;
  ~State() {
    if (base) ::munmap(base, length);
    if (fd >= 0) ::close(fd);
  }
};

RawMappedWriter::RawMappedWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
RawMappedWriter::RawMappedWriter(RawMappedWriter&&) noexcept = default;
RawMappedWriter& RawMappedWriter::operator=(RawMappedWriter&&) noexcept = default;
RawMappedWriter::~RawMappedWriter() = default;

Result<RawMappedWriter> RawMappedWriter::create(std::filesystem::path const& path, ElemType type, std::uint64_t count) {
  ORBEL_TRY(auto payload, core::checked_array_bytes(count, elem_type_size(type), "array file"));
  std::uint64_t length = 0;
  // The length has to fit off_t as well as 64 bits, because posix_fallocate takes a signed size.
  if (__builtin_add_overflow(payload, kArrayHeaderBytes, &length) ||
      length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return std::unexpected(
        CoreError::limit(fmt::format("array file: {} x {} overflows u64", count, elem_type_size(type))));
  auto s = std::make_unique<State>();
  s->path = path;
  s->type = type;
  s->count = count;
  // Opened for reading too, as a shared writable mapping needs a descriptor with both rights.
  s->fd = open_retry(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (s->fd < 0) return std::unexpected(io_at(path));
  // The blocks are reserved before the mapping is written: a store into a
  // page the file system cannot back raises SIGBUS, where a full disk must
  // be an error value naming the file.
  int r;
  do r = ::posix_fallocate(s->fd, 0, static_cast<off_t>(length));
  while (r == EINTR);
  if (r != 0) {
    // posix_fallocate returns its error code instead of setting errno, so the code is copied there
    // for io_at to find.
    errno = r;
    return std::unexpected(io_at(path));
  }
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd, 0);
  if (base == MAP_FAILED) return std::unexpected(mapping_error(path, length));
  s->base = static_cast<std::byte*>(base);
  s->length = length;
  return RawMappedWriter(std::move(s));
}

// Null once finish has unmapped the file or the writer was moved from. The mapping starts on a
// page boundary, so an offset of 64 leaves the payload aligned for 8-byte elements.
std::byte* RawMappedWriter::payload() const { return s_ && s_->base ? s_->base + kArrayHeaderBytes : nullptr; }
std::uint64_t RawMappedWriter::count() const { return s_ ? s_->count : 0; }
std::filesystem::path const& RawMappedWriter::path() const { return s_->path; }

// Writing through payload() must have ended on all threads before this call, since the checksum is
// taken from the mapped bytes. Pointers from payload() are invalid once it has unmapped the file.
Result<std::uint64_t> RawMappedWriter::finish() {
  if (!s_ || !s_->base) return std::unexpected(CoreError::message("array writer used after finish"));
  const auto checksum = checksum_bytes({s_->base + kArrayHeaderBytes, s_->length - kArrayHeaderBytes});
  encode_header(s_->base, s_->type, s_->count, checksum);
  // A shared mapping's pages are the file's page cache, so unmapping keeps
  // every write and the fdatasync below makes them durable. Syncing while
  // still mapped would write-protect each page on every core that runs one
  // of our threads, one cross-core interrupt per page.
  if (::munmap(std::exchange(s_->base, nullptr), s_->length) != 0) return std::unexpected(io_at(s_->path));
  // As in the streaming writer, the descriptor leaves the state so that it is closed exactly once.
  int fd = std::exchange(s_->fd, -1);
  if (!core::fdatasync_retry(fd)) {
    auto err = io_at(s_->path);
    ::close(fd);
    return std::unexpected(std::move(err));
  }
  if (!close_checked(fd)) return std::unexpected(io_at(s_->path));
  return checksum;
}

}  // namespace detail
}  // namespace orbel::store
