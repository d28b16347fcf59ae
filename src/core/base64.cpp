#include "core/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/pool.hpp"

namespace orbel::core {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every 12-bit group as its two characters, so that three bytes become four
// characters with two table reads; megabyte payloads are encoded at memory speed.
using PairTable = std::array<std::array<char, 2>, 4096>;
constexpr PairTable pair_table(std::string_view alphabet) {
  PairTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {alphabet[i >> 6], alphabet[i & 63]};
  return t;
}
constexpr PairTable kStandardPairs = pair_table(kStandard);
constexpr PairTable kUrlSafePairs = pair_table(kUrlSafe);

std::string encode(std::string_view bytes, std::string_view alphabet, PairTable const& pairs, bool pad) {
  std::size_t const whole = bytes.size() / 3;
  std::size_t const rest = bytes.size() - whole * 3;
  std::size_t const size = whole * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1);
  std::string out;
  out.resize_and_overwrite(size, [&](char* o, std::size_t) {
    auto const* in = reinterpret_cast<unsigned char const*>(bytes.data());
    // Groups of three bytes encode on their own, so pieces of them run in
    // parallel and the text is the same for any thread count.
    parallel_for(0, whole, std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t k = lo; k < hi; ++k) {
        unsigned char const* g = in + 3 * k;
        std::uint32_t const v = std::uint32_t{g[0]} << 16 | std::uint32_t{g[1]} << 8 | g[2];
        std::memcpy(o + 4 * k, pairs[v >> 12].data(), 2);
        std::memcpy(o + 4 * k + 2, pairs[v & 0xFFF].data(), 2);
      }
    });
    in += 3 * whole;
    o += 4 * whole;
    if (rest != 0) {
      std::uint32_t const v = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
      *o++ = alphabet[v >> 18 & 63];
      *o++ = alphabet[v >> 12 & 63];
      if (rest == 2) *o++ = alphabet[v >> 6 & 63];
      if (pad) *o++ = '=';
      if (pad && rest == 1) *o++ = '=';
    }
    return size;
  });
  return out;
}

constexpr std::array<std::int8_t, 256> url_safe_values() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kUrlSafe.size(); ++i)
    t[static_cast<unsigned char>(kUrlSafe[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kUrlSafeValues = url_safe_values();

}  // namespace

std::string encode_base64(std::string_view bytes) { return encode(bytes, kStandard, kStandardPairs, true); }

std::string encode_base64url(std::string_view bytes) { return encode(bytes, kUrlSafe, kUrlSafePairs, false); }

std::optional<std::string> decode_base64url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    std::int8_t const v = kUrlSafeValues[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  // The 2 or 4 bits left over belong to no byte and must be zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace orbel::core
