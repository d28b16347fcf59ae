#pragma once
// Parquet's value and level encodings over untrusted page bytes. Each decoder
// checks every length against the bytes it was given and every count against
// the count it was asked for, and returns a message on failure.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbel::import::parquet {

using Bytes = std::span<const std::uint8_t>;

// Dense (non-null) values of one physical type: fixed-width values in
// `fixed` (booleans one byte each), byte arrays as offsets into `text`.
struct Values {
  std::size_t count = 0;
  std::vector<std::uint8_t> fixed;
  std::vector<std::int64_t> offsets{0};
  std::string text;

  void clear() {
    count = 0;
    fixed.clear();
    offsets.assign(1, 0);
    text.clear();
  }
  std::string_view text_at(std::size_t i) const {
    return std::string_view(text).substr(static_cast<std::size_t>(offsets[i]),
                                         static_cast<std::size_t>(offsets[i + 1] - offsets[i]));
  }
};

// The RLE/bit-packed hybrid: exactly `count` values of `width` bits (at most
// 32) from `data`, appended to `out`. A run longer than the values left is an
// error (bit-packed runs may pad their last group of eight). `used`, when
// given, receives the bytes consumed.
// `T` is std::uint8_t for levels (at most 255 is checked) or std::uint32_t.
template <class T>
std::string decode_rle_hybrid(Bytes data, int width, std::size_t count, std::vector<T>& out, std::size_t* used = nullptr);

// Appends `count` values of `width` bytes (1 for BOOLEAN, bit-packed on the
// wire; -1 width for BYTE_ARRAY) in the PLAIN encoding.
std::string decode_plain(Bytes data, int width, std::size_t count, Values& out, std::size_t* used = nullptr);
// BOOLEAN values in the RLE encoding (4-byte length, then width 1).
std::string decode_rle_booleans(Bytes data, std::size_t count, Values& out);
// DELTA_BINARY_PACKED for INT32 (`width` 4) or INT64 (8). Decodes every value
// the header announces into `out` as 64-bit integers; a header announcing
// more than `limit` values, or more than the bytes can hold, is refused
// before anything is reserved.
std::string decode_delta_ints(Bytes data, std::size_t limit, std::vector<std::int64_t>& out, std::size_t& used);
std::string decode_delta_binary(Bytes data, int width, std::size_t count, Values& out);
std::string decode_delta_length(Bytes data, std::size_t count, Values& out);
std::string decode_delta_byte_array(Bytes data, std::size_t count, Values& out);
std::string decode_byte_stream_split(Bytes data, int width, std::size_t count, Values& out);

}  // namespace orbel::import::parquet
