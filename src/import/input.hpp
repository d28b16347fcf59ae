#pragma once
// Opening a source file for import: plain or gzip-compressed (recognised by the
// magic bytes, never by the name), with the compressed bytes read counted into
// a shared counter that a progress monitor reads from another thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"

namespace orbel::import {

// Bytes taken from the file itself (compressed bytes for a gzip file).
using ByteCounter = std::shared_ptr<std::atomic<std::uint64_t>>;
inline ByteCounter make_byte_counter() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

// A failed read: an operating-system error, or a damaged compressed stream
// described by `detail`.
struct InputError {
  std::optional<core::SystemError> system;
  std::string detail;
  // The bytes were read, but their content cannot be passed on (a line break
  // inside a field of ASCII separators): a fault of the file, not of the
  // reading.
  bool content = false;

  std::string text() const;
  bool operator==(InputError const&) const = default;
};

// An opened source. Used by one thread at a time; it may be moved to another.
class InputReader {
 public:
  class Impl;
  explicit InputReader(std::unique_ptr<Impl> impl);
  InputReader(InputReader&&) noexcept;
  InputReader& operator=(InputReader&&) noexcept;
  ~InputReader();

  // Reads up to out.size() bytes of the (decompressed) content; 0 only at the
  // end of the content. Interrupted system reads are repeated. A UTF-8
  // byte-order mark at the start of the content is not part of it: Excel's
  // "CSV UTF-8", pandas' utf-8-sig and many Windows editors write one, and
  // no text format we read gives it a meaning.
  // Content whose first record ends in the ASCII record separator (0x1E)
  // after a unit separator (0x1F) between fields, as sqlite3's `.mode
  // ascii` writes it, is handed out as tab-separated lines; a line feed or a
  // tab inside a field, which those lines cannot hold, fails the read
  // naming the record.
  std::expected<std::size_t, InputError> read(std::span<char> out);
  bool compressed() const;

 private:
  std::expected<std::size_t, InputError> read_first(std::span<char> out);
  std::expected<std::size_t, InputError> read_separated(std::span<char> out);

  std::unique_ptr<Impl> impl_;
  // The content's first bytes while they are checked for the mark and the
  // separators, then the ones that were not a mark until they are handed
  // out.
  std::string head_;
  std::size_t head_pos_ = 0;
  bool started_ = false;
  bool ascii_separated_ = false;
  std::uint64_t records_ = 0;  // record separators handed out
};

// True when the file's first two bytes are 1F 8B; any failure gives false.
bool is_gzip_file(std::filesystem::path const& path);

// Opens the file read-only; a gzip file is decoded member after member to the
// end of the file. Failure to open: the I/O error at the path.
core::Result<InputReader> open_input(std::filesystem::path const& path, ByteCounter counter);

// Up to `limit` bytes of the decompressed content; fewer only at its end.
// Read failures are wrapped with wrap_input_read_error.
core::Result<std::string> read_input_head(std::filesystem::path const& path, std::size_t limit);

inline constexpr std::size_t kPlainReadBuffer = 4u << 20;
inline constexpr std::size_t kGzipInputBuffer = 1u << 20;
inline constexpr std::size_t kGzipOutputBuffer = 4u << 20;

}  // namespace orbel::import
