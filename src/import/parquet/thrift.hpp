#pragma once
// Decoder of the thrift compact protocol, as Parquet stores its file metadata
// and page headers. Untrusted input: every length is checked against the
// bytes left, struct nesting is bounded, and a failure leaves a message in
// error() and makes every later call fail.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbel::import::parquet {

enum class WireType : std::uint8_t {
  Stop = 0,
  True = 1,
  False = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

class CompactReader {
 public:
  static constexpr int kMaxDepth = 64;

  explicit CompactReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  bool ok() const { return error_.empty(); }
  std::string const& error() const { return error_; }
  bool fail(std::string what);

  // Reads a struct: calls on_field(id, type) for each field. on_field returns
  // true when it read the value, false to have it skipped; it reports errors
  // through fail(). Returns false on any error.
  template <class F>
  bool read_struct(F&& on_field) {
    if (!enter()) return false;
    std::int16_t last = 0;
    while (ok()) {
      std::uint8_t b = 0;
      if (!byte(b)) break;
      if (b == 0) {
        --depth_;
        return true;
      }
      auto type = static_cast<WireType>(b & 0x0f);
      std::int16_t id;
      if ((b >> 4) != 0) {
        id = static_cast<std::int16_t>(last + (b >> 4));
      } else {
        std::int64_t v = 0;
        if (!zigzag(v)) break;
        id = static_cast<std::int16_t>(v);
      }
      last = id;
      if (static_cast<std::uint8_t>(type) > static_cast<std::uint8_t>(WireType::Struct)) {
        fail("unknown thrift wire type");
        break;
      }
      if (!on_field(id, type) && ok()) skip(type);
    }
    return false;
  }

  // Values of a field whose wire type was given; each checks the type.
  bool i32(WireType t, std::int32_t& out);
  bool i64(WireType t, std::int64_t& out);
  bool boolean(WireType t, bool& out);
  bool binary(WireType t, std::string_view& out);
  // A list header: element type and count (count checked against the bytes left).
  bool list(WireType t, WireType& elem, std::uint32_t& size);
  // Bare values, as list elements.
  bool i32_value(std::int32_t& out);
  bool binary_value(std::string_view& out);
  bool skip(WireType t);

 private:
  bool enter();
  bool byte(std::uint8_t& out);
  bool varint(std::uint64_t& out);
  bool zigzag(std::int64_t& out);
  bool skip_element(WireType t);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

}  // namespace orbel::import::parquet
