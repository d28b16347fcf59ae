/*
 * Turns the value bytes of a Parquet page into dense values. The RLE hybrid and the delta decoder
 * read run and block headers with uvarint and packed numbers with bits_at. decode_delta_ints
 * serves the three DELTA decoders, which store its 64-bit integers as fixed-width values or use
 * them as byte array lengths. The decoders that fill a Values append to it, while
 * decode_delta_ints replaces its vector. An empty string means success; after an error the output
 * may already hold part of the values, but Values::count moves only once the whole call has
 * worked.
 */
#include "import/parquet/encodings.hpp"

#include <cstring>

#include <fmt/format.h>

namespace orbel::import::parquet {

namespace {

// `width` bits (at most 64) starting at bit `bit`, least significant first;
// bytes past the data read as zero (callers check that the bits they keep lie
// inside it).
std::uint64_t bits_at(Bytes data, std::uint64_t bit, int width) {
  auto const first = static_cast<std::size_t>(bit >> 3);
  if (width <= 56 && first + 8 <= data.size()) {
    // One unaligned load holds the value: at most 7 + 56 bits.
    std::uint64_t x;
    // memcpy because `first` can be at any alignment. The loaded word has the first byte lowest,
    // as the shift below needs, on a little-endian host.
    std::memcpy(&x, data.data() + first, 8);
    return (x >> (bit & 7)) & ((std::uint64_t{1} << width) - 1);
  }
  // Byte by byte, for wide values and for the last 7 bytes of the data. With bit 6 and width 5,
  // the first byte gives 2 bits, the second adds 8, and the mask at the end keeps the low 5 of
  // those 10.
  std::uint64_t v = 0;
  int got = 0;
  std::size_t byte = static_cast<std::size_t>(bit >> 3);
  int off = static_cast<int>(bit & 7);
  while (got < width) {
    std::uint8_t b = byte < data.size() ? data[byte] : 0;
    v |= static_cast<std::uint64_t>(b >> off) << got;
    got += 8 - off;
    off = 0;
    ++byte;
  }
  // Width 64 is returned as it is, since shifting a 64-bit one by 64 is undefined.
  return width == 64 ? v : v & ((std::uint64_t{1} << width) - 1);
}

// Seven bits per byte, lowest group first, with the high bit set while more bytes follow: 0x96
// 0x01 gives 22 + (1 << 7) = 150. Fails when the data ends or when a tenth byte still announces
// another; `pos` has then moved past the bytes read.
bool uvarint(Bytes data, std::size_t& pos, std::uint64_t& out) {
  out = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= data.size()) return false;
    std::uint8_t b = data[pos++];
    out |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Undoes the folding of signs into the lowest bit, so that small negative numbers stay short: 3
// becomes 1 ^ -1 = -2, and 4 becomes 2.
bool zigzag(Bytes data, std::size_t& pos, std::int64_t& out) {
  std::uint64_t u = 0;
  if (!uvarint(data, pos, u)) return false;
  out = static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
  return true;
}

}  // namespace

// Alternates between two kinds of run until `count` values are out. The low bit of a run's header
// picks the kind: 3 is one bit-packed group of 8 values, 10 is a single value repeated 5 times.
template <class T>
std::string decode_rle_hybrid(Bytes data, int width, std::size_t count, std::vector<T>& out, std::size_t* used) {
  if (width < 0 || width > 32) return fmt::format("bit width {} is above 32", width);
  if (sizeof(T) == 1 && width > 8) return fmt::format("level bit width {} is above 8", width);
  std::size_t pos = 0;
  std::size_t left = count;
  out.reserve(out.size() + count);
  std::size_t const value_bytes = static_cast<std::size_t>((width + 7) / 8);
  while (left > 0) {
    std::uint64_t header = 0;
    if (!uvarint(data, pos, header)) return "RLE data ends early";
    if (header & 1) {
      std::uint64_t groups = header >> 1;
      // An empty run would never end the loop.
      if (groups == 0) return "bit-packed run of 0 groups";
      // The last run may hold more groups than the values left: some writers
      // (DuckDB) pad it to their own run length. Only the values left are
      // kept, and the padding need not be present in the data.
      std::size_t take = groups >= (left + 7) / 8 ? left : static_cast<std::size_t>(groups * 8);
      // Only the kept values must be present. With 10 values left, 2 groups and width 3, that is
      // (30 + 7) / 8 = 4 bytes, though the full run would take 6.
      std::uint64_t need = (static_cast<std::uint64_t>(take) * static_cast<std::uint64_t>(width) + 7) / 8;
      if (need > data.size() - pos) return "RLE data ends early";
      Bytes run = data.subspan(pos);
      for (std::size_t i = 0; i < take; ++i)
        out.push_back(static_cast<T>(bits_at(run, static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(width), width)));
      // Each group of 8 values takes `width` bytes; a run reaching past the
      // data ends there (groups × width could overflow).
      std::size_t const rest = data.size() - pos;
      std::uint64_t const w = static_cast<std::uint64_t>(width);
      std::uint64_t run_bytes = rest;
      // Width 0 stores no bytes and must be caught before the division. In the example of 2 groups
      // at width 3 with 4 bytes left, 2 > 4 / 3, so the run ends with the data at 4 bytes.
      if (w == 0) run_bytes = 0;
      else if (groups <= rest / w) run_bytes = groups * w;
      pos += static_cast<std::size_t>(run_bytes);
      left -= take;
    } else {
      std::uint64_t n = header >> 1;
      if (n > left) return fmt::format("RLE run of {} values is longer than the {} values left in its page", n, left);
      if (value_bytes > data.size() - pos) return "RLE data ends early";
      std::uint32_t v = 0;
      // The repeated value takes whole bytes, lowest first: at width 12, the bytes 0x34 0x02 give
      // 0x234.
      for (std::size_t k = 0; k < value_bytes; ++k) v |= static_cast<std::uint32_t>(data[pos + k]) << (8 * k);
      pos += value_bytes;
      // Width 32 is left out because shifting a 32-bit value by 32 is undefined; it has no spare
      // bits to check anyway.
      if (width < 32 && (v >> width) != 0) return "RLE value wider than its bit width";
      out.insert(out.end(), static_cast<std::size_t>(n), static_cast<T>(v));
      left -= static_cast<std::size_t>(n);
    }
  }
  if (used) *used = pos;
  return {};
}

// The template body lives in this file, so another element type needs its own instantiation here.
template std::string decode_rle_hybrid<std::uint8_t>(Bytes, int, std::size_t, std::vector<std::uint8_t>&, std::size_t*);
template std::string decode_rle_hybrid<std::uint32_t>(Bytes, int, std::size_t, std::vector<std::uint32_t>&, std::size_t*);

std::string decode_plain(Bytes data, int width, std::size_t count, Values& out, std::size_t* used) {
  // Ten booleans need (10 + 7) / 8 = 2 bytes, and value 9 is bit 1 of the second byte. Each is
  // widened to a byte of its own in `fixed`.
  if (width == 1) {  // BOOLEAN: bit-packed
    if ((count + 7) / 8 > data.size()) return "PLAIN values run past their page";
    std::size_t base = out.fixed.size();
    out.fixed.resize(base + count);
    for (std::size_t i = 0; i < count; ++i) out.fixed[base + i] = (data[i >> 3] >> (i & 7)) & 1;
    out.count += count;
    if (used) *used = (count + 7) / 8;
    return {};
  }
  if (width < 0) {  // BYTE_ARRAY: 4-byte length, then the bytes
    std::size_t pos = 0;
    // Every value takes at least its length prefix.
    if (count > data.size() / 4) return "PLAIN values run past their page";
    out.offsets.reserve(out.offsets.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
      // Checked again for each value, because the byte arrays already read have used up space that
      // the count check above left to length prefixes. `pos` never passes the end, so the
      // subtraction can't wrap.
      if (data.size() - pos < 4) return "PLAIN values run past their page";
      std::uint32_t len;
      std::memcpy(&len, data.data() + pos, 4);
      pos += 4;
      if (len > data.size() - pos) return "PLAIN values run past their page";
      out.text.append(reinterpret_cast<const char*>(data.data() + pos), len);
      // `offsets` starts with a 0, so only the end of each value is pushed. Ends are positions in
      // the whole of `text`, which keeps them right when several calls append to the same Values.
      out.offsets.push_back(static_cast<std::int64_t>(out.text.size()));
      pos += len;
    }
    out.count += count;
    if (used) *used = pos;
    return {};
  }
  auto w = static_cast<std::size_t>(width);
  // Dividing the size rather than multiplying the count keeps a huge count from overflowing past
  // the check.
  if (count > data.size() / w) return "PLAIN values run past their page";
  out.fixed.insert(out.fixed.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count * w));
  out.count += count;
  if (used) *used = count * w;
  return {};
}

std::string decode_rle_booleans(Bytes data, std::size_t count, Values& out) {
  if (data.size() < 4) return "RLE boolean data ends early";
  std::uint32_t len;
  std::memcpy(&len, data.data(), 4);
  if (len > data.size() - 4) return "RLE boolean length runs past its page";
  std::vector<std::uint32_t> bits;
  // Only the `len` bytes after the prefix are handed on, so no run can read beyond the announced
  // length.
  if (auto e = decode_rle_hybrid(data.subspan(4, len), 1, count, bits); !e.empty()) return e;
  for (auto b : bits) out.fixed.push_back(static_cast<std::uint8_t>(b));
  out.count += count;
  return {};
}

// The header holds the block size, the miniblocks per block, the number of values and the first
// value. Each block then has its smallest delta, one width byte per miniblock and the packed rest
// of each delta. `used` is set only on success and tells the caller where the next data starts.
std::string decode_delta_ints(Bytes data, std::size_t limit, std::vector<std::int64_t>& out, std::size_t& used) {
  std::size_t pos = 0;
  std::uint64_t block = 0, minis = 0, total = 0;
  std::int64_t first = 0;
  if (!uvarint(data, pos, block) || !uvarint(data, pos, minis) || !uvarint(data, pos, total) || !zigzag(data, pos, first))
    return "delta header ends early";
  // Miniblocks of a multiple of 32 values end on a byte boundary at any width: 128 values in 4
  // miniblocks make 32 each, so width 5 takes 20 bytes. The block limit also keeps the size
  // products below from overflowing.
  if (block == 0 || block % 128 != 0 || minis == 0 || block % minis != 0 || (block / minis) % 32 != 0 || block > (1u << 20))
    return fmt::format("delta block of {} values in {} miniblocks is not valid", block, minis);
  if (total > limit) return fmt::format("delta header announces {} values, more than the {} of its page", total, limit);
  // Every block after the first value takes at least its minimum delta and
  // one bit width per miniblock, so the bytes bound the values they can
  // hold: a count past that is refused before anything is reserved for it.
  std::uint64_t const rest = data.size() - pos;
  std::uint64_t const blocks = rest / (minis + 1);
  // The quotient is rounded up without an addition that could overflow. For 300 values in blocks
  // of 128, the 299 deltas need 2 + 1 = 3 blocks, and with 4 miniblocks each that is at least 15
  // bytes.
  if (total > 1 && (total - 1) / block + ((total - 1) % block != 0) > blocks)
    return fmt::format("delta header announces {} values, more than its {} bytes can hold", total, rest);
  out.clear();
  out.reserve(static_cast<std::size_t>(total));
  if (total == 0) {
    used = pos;
    return {};
  }
  // Sums are kept unsigned because deltas may wrap around the 64-bit range, which is undefined for
  // signed integers.
  auto value = static_cast<std::uint64_t>(first);
  out.push_back(first);
  std::uint64_t per_mini = block / minis;
  while (out.size() < total) {
    std::int64_t min_delta = 0;
    if (!zigzag(data, pos, min_delta)) return "delta block ends early";
    if (minis > data.size() - pos) return "delta block ends early";
    Bytes widths = data.subspan(pos, static_cast<std::size_t>(minis));
    pos += static_cast<std::size_t>(minis);
    // Stops once the total is reached, so the widths listed for unused miniblocks are neither
    // checked nor given any data.
    for (std::uint64_t m = 0; m < minis && out.size() < total; ++m) {
      int width = widths[static_cast<std::size_t>(m)];
      if (width > 64) return fmt::format("delta bit width {} is above 64", width);
      std::uint64_t bytes = per_mini * static_cast<std::uint64_t>(width) / 8;
      std::uint64_t take = std::min<std::uint64_t>(per_mini, total - out.size());
      // The last miniblock may be cut after its last value.
      std::uint64_t need = (take * static_cast<std::uint64_t>(width) + 7) / 8;
      if (need > data.size() - pos) return "delta miniblock ends early";
      Bytes mini = data.subspan(pos);
      for (std::uint64_t i = 0; i < take; ++i) {
        // With 7 as the value before, a smallest delta of -2 and a packed 3, the next value is 7 -
        // 2 + 3 = 8.
        value += static_cast<std::uint64_t>(min_delta) + bits_at(mini, i * static_cast<std::uint64_t>(width), width);
        out.push_back(static_cast<std::int64_t>(value));
      }
      // Moves over the padding of a partly used miniblock too, but not past the end when that
      // padding was cut off.
      pos += static_cast<std::size_t>(std::min<std::uint64_t>(bytes, data.size() - pos));
    }
  }
  used = pos;
  return {};
}

std::string decode_delta_binary(Bytes data, int width, std::size_t count, Values& out) {
  std::vector<std::int64_t> v;
  std::size_t used = 0;
  // The page's count bounds the header's, and the page's count was admitted
  // against the memory budget with its column chunk.
  if (auto e = decode_delta_ints(data, count, v, used); !e.empty()) return e;
  if (v.size() < count) return fmt::format("delta values end after {} of {}", v.size(), count);
  auto w = static_cast<std::size_t>(width);
  std::size_t base = out.fixed.size();
  out.fixed.resize(base + count * w);
  for (std::size_t i = 0; i < count; ++i) {
    if (w == 4) {
      // The low 32 bits are the right INT32 even where the 64-bit sum has left its range:
      // 2147483647 plus a delta of 1 is stored as -2147483648.
      auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[i]));
      std::memcpy(out.fixed.data() + base + i * 4, &x, 4);
    } else {
      std::memcpy(out.fixed.data() + base + i * 8, &v[i], 8);
    }
  }
  out.count += count;
  return {};
}

namespace {

// Guarantees exactly `count` lengths, none negative, so both callers can index by value and cast
// to unsigned.
std::string delta_lengths(Bytes data, std::size_t count, std::vector<std::int64_t>& lengths, std::size_t& used) {
  if (auto e = decode_delta_ints(data, count, lengths, used); !e.empty()) return e;
  if (lengths.size() != count) return fmt::format("{} lengths for {} values", lengths.size(), count);
  for (auto l : lengths)
    if (l < 0) return "negative byte array length";
  return {};
}

}  // namespace

// All lengths come first, then the bytes of all values back to back, beginning where the length
// block ended.
std::string decode_delta_length(Bytes data, std::size_t count, Values& out) {
  std::vector<std::int64_t> lengths;
  std::size_t pos = 0;
  if (auto e = delta_lengths(data, count, lengths, pos); !e.empty()) return e;
  for (auto l : lengths) {
    if (static_cast<std::uint64_t>(l) > data.size() - pos) return "byte arrays run past their page";
    out.text.append(reinterpret_cast<const char*>(data.data() + pos), static_cast<std::size_t>(l));
    out.offsets.push_back(static_cast<std::int64_t>(out.text.size()));
    pos += static_cast<std::size_t>(l);
  }
  out.count += count;
  return {};
}

// Each value is a prefix shared with the value before it plus a suffix of its own: after "apple",
// prefix 3 and suffix "ly" give "apply". Prefix lengths, suffix lengths and suffix bytes follow
// one another in the data.
std::string decode_delta_byte_array(Bytes data, std::size_t count, Values& out) {
  std::vector<std::int64_t> prefixes, suffixes;
  std::size_t pos = 0, used = 0;
  if (auto e = delta_lengths(data, count, prefixes, used); !e.empty()) return e;
  pos += used;
  if (auto e = delta_lengths(data.subspan(pos), count, suffixes, used); !e.empty()) return e;
  pos += used;
  // Starts empty on each call, so the first value must have prefix 0.
  std::string prev;
  for (std::size_t i = 0; i < count; ++i) {
    auto p = static_cast<std::uint64_t>(prefixes[i]);
    auto s = static_cast<std::uint64_t>(suffixes[i]);
    if (p > prev.size()) return "byte array prefix is longer than the value before it";
    if (s > data.size() - pos) return "byte arrays run past their page";
    prev.resize(static_cast<std::size_t>(p));
    prev.append(reinterpret_cast<const char*>(data.data() + pos), static_cast<std::size_t>(s));
    pos += static_cast<std::size_t>(s);
    out.text += prev;
    out.offsets.push_back(static_cast<std::int64_t>(out.text.size()));
  }
  out.count += count;
  return {};
}

// Byte k of value i lies at k × count + i. With 3 values of width 4, value 1 is gathered from
// bytes 1, 4, 7 and 10.
std::string decode_byte_stream_split(Bytes data, int width, std::size_t count, Values& out) {
  auto w = static_cast<std::size_t>(width);
  if (count > data.size() / w) return "BYTE_STREAM_SPLIT values run past their page";
  // One stream per byte of the value, each as long as the page's values.
  std::size_t stride = count;
  std::size_t base = out.fixed.size();
  out.fixed.resize(base + count * w);
  for (std::size_t k = 0; k < w; ++k)
    for (std::size_t i = 0; i < count; ++i) out.fixed[base + i * w + k] = data[k * stride + i];
  out.count += count;
  return {};
}

}  // namespace orbel::import::parquet
