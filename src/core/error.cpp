/*
 * Builds error values and turns them into printable text. A CoreError holds its kind, a text and,
 * for the two I/O kinds, a SystemError, whose own text is joined in only when the error is
 * displayed. Paths pass through the UTF-8 repair on construction, so display can insert them as
 * they are.
 */
#include "core/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orbel::core {

std::string SystemError::text() const {
  if (!custom.empty()) return custom;
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, code);
}

// Reads errno at once, so call it before anything else that may change errno.
SystemError SystemError::last() { return SystemError{errno, {}}; }

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto bad = [&] {
    out += "\xEF\xBF\xBD";
    ++i;
  };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // 0xC0 and 0xC1 are left out, as they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      bad();
      continue;
    }
    if (i + len > s.size()) {
      bad();
      continue;
    }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Well-formed bits can still be no character: E0 80 AF decodes to 0x2F, an overlong slash, and
    // ED A0 80 to the surrogate 0xD800.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      // Only the lead byte is replaced and reading resumes at the next one: E2 82 41 gives two
      // U+FFFD and then "A", so a valid character after a broken sequence survives.
      bad();
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string path_text(std::filesystem::path const& path) { return lossy_utf8(path.native()); }

CoreError CoreError::io_at(std::filesystem::path const& path, SystemError err) {
  CoreError e(Kind::IoAt, path_text(path));
  e.sys_ = err;
  return e;
}

CoreError CoreError::io(SystemError err) {
  CoreError e(Kind::Io, {});
  e.sys_ = err;
  return e;
}

CoreError io_error_at(std::filesystem::path const& path, SystemError err) { return CoreError::io_at(path, err); }
// errno is taken while the argument is evaluated, before io_at converts the path and allocates.
CoreError last_io_error_at(std::filesystem::path const& path) { return CoreError::io_at(path, SystemError::last()); }

std::string CoreError::display_without_cause() const {
  switch (kind_) {
    case Kind::IoAt: return fmt::format("I/O error at {}", text_);
    case Kind::Io: return "I/O error";
    default: return display();
  }
}

std::string CoreError::display() const {
  switch (kind_) {
    case Kind::IoAt: return fmt::format("I/O error at {}: {}", text_, sys_ ? sys_->text() : std::string());
    case Kind::Io: return fmt::format("I/O error: {}", sys_ ? sys_->text() : std::string());
    case Kind::Format: return fmt::format("format error: {}", text_);
    case Kind::Validation: return fmt::format("validation error: {}", text_);
    case Kind::LimitExceeded: return fmt::format("limit exceeded: {}", text_);
    case Kind::AdmissionRefused: return fmt::format("admission refused: {}", text_);
    case Kind::Cancelled: return "cancelled";
    case Kind::WriterBusy: return fmt::format("writer busy: {}", text_);
    case Kind::Unsupported: return fmt::format("unsupported: {}", text_);
    case Kind::Message: return text_;
  }
  return text_;
}

Result<std::uint64_t> checked_array_bytes(std::uint64_t count, std::uint64_t size, std::string_view what) {
  std::uint64_t out = 0;
  // The builtin returns true when the product wraps: 2^32 x 2^32 is refused, while 2^32 x (2^32 -
  // 1) still fits.
  if (__builtin_mul_overflow(count, size, &out))
    return std::unexpected(CoreError::limit(fmt::format("{}: {} x {} overflows u64", what, count, size)));
  return out;
}

}  // namespace orbel::core
