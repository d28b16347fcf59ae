/*
 * Decodes thrift compact-protocol values from a byte span, moving one cursor forward and never
 * past the end. The typed readers check the wire type taken from a field header, then hand over to
 * bare readers built on byte() and varint(). The first failure stays in error_, and byte() refuses
 * to read after it. skip() steps over unwanted values, recursing through containers under one
 * shared depth count.
 */
#include "import/parquet/thrift.hpp"

#include <fmt/format.h>

namespace orbel::import::parquet {

// Keeps the first message, so failures met while unwinding don't hide the cause. ok() tests for
// empty text, so `what` must not be empty.
bool CompactReader::fail(std::string what) {
  if (error_.empty()) error_ = std::move(what);
  return false;
}

// Each successful call is paired with a --depth_ when the container closes; error paths leave the
// count raised, which no longer matters once the reader has failed.
bool CompactReader::enter() {
  if (!ok()) return false;
  if (++depth_ > kMaxDepth) return fail(fmt::format("thrift structures nest deeper than {}", kMaxDepth));
  return true;
}

bool CompactReader::byte(std::uint8_t& out) {
  if (!ok()) return false;
  if (pos_ >= data_.size()) return fail("thrift data ends early");
  out = data_[pos_++];
  return true;
}

bool CompactReader::varint(std::uint64_t& out) {
  out = 0;
  // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
  for (int shift = 0; shift < 70; shift += 7) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    // The tenth byte has room for bit 63 alone, so any higher payload bit would be lost in the
    // shift.
    if (shift == 63 && (b & 0x7e) != 0) return fail("thrift varint overflows 64 bits");
    out |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return fail("thrift varint is too long");
}

bool CompactReader::zigzag(std::int64_t& out) {
  std::uint64_t u = 0;
  if (!varint(u)) return false;
  // The sign sits in the lowest bit, so 0, 1, 2, 3 decode to 0, -1, 1, -2.
  out = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
  return true;
}

bool CompactReader::i32(WireType t, std::int32_t& out) {
  if (t != WireType::I32 && t != WireType::I16 && t != WireType::Byte) return fail("thrift field is not an integer");
  // A Byte is one raw signed byte (0xff is -1), not a zigzag varint like the wider integers.
  if (t == WireType::Byte) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    out = static_cast<std::int8_t>(b);
    return true;
  }
  return i32_value(out);
}

bool CompactReader::i32_value(std::int32_t& out) {
  std::int64_t v = 0;
  if (!zigzag(v)) return false;
  if (v < INT32_MIN || v > INT32_MAX) return fail("thrift i32 out of range");
  out = static_cast<std::int32_t>(v);
  return true;
}

bool CompactReader::i64(WireType t, std::int64_t& out) {
  if (t != WireType::I64 && t != WireType::I32 && t != WireType::I16) return fail("thrift field is not an integer");
  return zigzag(out);
}

bool CompactReader::boolean(WireType t, bool& out) {
  if (t == WireType::True || t == WireType::False) {
    out = t == WireType::True;
    return true;
  }
  return fail("thrift field is not a boolean");
}

bool CompactReader::binary_value(std::string_view& out) {
  std::uint64_t n = 0;
  if (!varint(n)) return false;
  // Compared with the bytes left because pos_ + n could wrap for a huge n.
  if (n > data_.size() - pos_) return fail("thrift string runs past its data");
  // The view points into the input span, so it is valid only while that buffer lives.
  out = std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return true;
}

bool CompactReader::binary(WireType t, std::string_view& out) {
  if (t != WireType::Binary) return fail("thrift field is not a string");
  return binary_value(out);
}

bool CompactReader::list(WireType t, WireType& elem, std::uint32_t& size) {
  if (t != WireType::List && t != WireType::Set) return fail("thrift field is not a list");
  std::uint8_t b = 0;
  if (!byte(b)) return false;
  elem = static_cast<WireType>(b & 0x0f);
  // The high nibble holds counts up to 14, and 15 means a varint count follows: 0x35 is three I32
  // elements.
  std::uint64_t n = b >> 4;
  if (n == 15 && !varint(n)) return false;
  // Every element takes at least one byte.
  if (n > data_.size() - pos_) return fail("thrift list is longer than its data");
  size = static_cast<std::uint32_t>(n);
  return true;
}

bool CompactReader::skip_element(WireType t) {
  if (t == WireType::True || t == WireType::False) {
    std::uint8_t b;  // booleans inside lists and maps take one byte each
    return byte(b);
  }
  return skip(t);
}

bool CompactReader::skip(WireType t) {
  switch (t) {
    case WireType::True:
    // A boolean field carries its value in the wire type, so there are no bytes to pass over.
    case WireType::False: return true;
    case WireType::Byte: {
      std::uint8_t b;
      return byte(b);
    }
    case WireType::I16:
    case WireType::I32:
    case WireType::I64: {
      std::uint64_t v;
      return varint(v);
    }
    case WireType::Double:
      if (data_.size() - pos_ < 8) return fail("thrift data ends early");
      pos_ += 8;
      return true;
    case WireType::Binary: {
      std::string_view s;
      return binary_value(s);
    }
    case WireType::List:
    case WireType::Set: {
      WireType elem;
      std::uint32_t n = 0;
      if (!list(t, elem, n) || !enter()) return false;
      for (std::uint32_t i = 0; i < n && ok(); ++i) skip_element(elem);
      --depth_;
      return ok();
    }
    case WireType::Map: {
      std::uint64_t n = 0;
      if (!varint(n)) return false;
      // An empty map ends after its count; the byte with the key and value types is there only
      // when entries follow.
      if (n == 0) return true;
      std::uint8_t kv = 0;
      if (!byte(kv) || !enter()) return false;
      if (n > data_.size() - pos_) return fail("thrift map is longer than its data");
      for (std::uint64_t i = 0; i < n && ok(); ++i) {
        skip_element(static_cast<WireType>(kv >> 4));
        skip_element(static_cast<WireType>(kv & 0x0f));
      }
      --depth_;
      return ok();
    }
    // Declining every field makes read_struct call skip() on each, up to the stop byte.
    case WireType::Struct: return read_struct([](std::int16_t, WireType) { return false; });
    case WireType::Stop: break;
  }
  return fail("unknown thrift wire type");
}

}  // namespace orbel::import::parquet
