/*
 * Turns raw hit counts into a coverage verdict and turns one input into a slightly different one.
 * CoverageMap::merge reduces each count to a single bit through hit_bucket and ORs it into the
 * bits seen so far, so an input counts as new when it sets a fresh bit. Mutator draws on two token
 * pools, one filled by add_token and one by add_compared, and mutate stacks random edits that may
 * use them. Its random choices come from below, so the outcome depends on the seed, the calls made
 * before and their arguments.
 */
#include "mutator.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace orbel::fuzz {

namespace {

constexpr std::size_t kMaxCompared = 512;

// Signed, so that a negative entry is sign-extended when cast to 64 bits: -1 gives 0xff bytes at
// whatever width is written.
constexpr std::array<std::int64_t, 22> kInteresting = {
    0, 1, -1, 2, 16, 32, 64, 100, 127, -128, 128, 255, 256, 512, 1000, 1024, 4096, 32767, -32768, 65535,
    2147483647, -2147483648LL};

// Returns -1 for a character that is not a hex digit; the parser tests for that before it uses the
// value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first three counts get a bit each by shifting: 3 hits give 1 << 2, which is 4. The result
// has at most one bit set, which lets merge store a set of classes in one byte per slot.
std::uint8_t hit_bucket(std::uint8_t hits) {
  if (hits == 0) return 0;
  if (hits <= 3) return static_cast<std::uint8_t>(1u << (hits - 1));
  if (hits <= 7) return 8;
  if (hits <= 15) return 16;
  if (hits <= 31) return 32;
  if (hits <= 127) return 64;
  return 128;
}

bool CoverageMap::merge(std::span<const std::uint8_t> hits) {
  bool fresh = false;
  // Taking the shorter length keeps both arrays in bounds; slots beyond it are left as they were.
  const std::size_t n = std::min(hits.size(), seen_.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (hits[i] == 0) continue;
    const std::uint8_t b = hit_bucket(hits[i]);
    if ((seen_[i] & b) == b) continue;
    // Must run before the OR below, since a zero byte is what marks a slot that was never hit. A
    // known edge with a new class returns true but is not counted again.
    if (seen_[i] == 0) ++edges_;
    seen_[i] |= b;
    fresh = true;
  }
  return fresh;
}

std::expected<std::vector<Bytes>, std::string> parse_dictionary(std::string_view text) {
  std::vector<Bytes> out;
  std::size_t line_no = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // text.
    ++line_no;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t open = line.find('"');
    // The size test rejects a line whose only quote is its last character, for which the length
    // below would wrap around. For kw="edge", open is 3 and the size 9, so the body is 4
    // characters long.
    if (open == std::string_view::npos || line.size() < open + 2 || line.back() != '"') {
      return std::unexpected("dictionary line " + std::to_string(line_no) + ": expected a quoted token");
    }
    std::string_view body = line.substr(open + 1, line.size() - open - 2);
    Bytes token;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] != '\\') {
        token.push_back(static_cast<std::uint8_t>(body[i]));
        continue;
      }
      // Reached when the closing quote follows a single backslash, as in "a\", because the last
      // quote is cut off before escapes are read.
      if (i + 1 >= body.size()) return std::unexpected("dictionary line " + std::to_string(line_no) + ": lone backslash");
      const char e = body[++i];
      if (e == '\\' || e == '"') {
        token.push_back(static_cast<std::uint8_t>(e));
      } else if (e == 'x' && i + 2 < body.size() && hex_digit(body[i + 1]) >= 0 && hex_digit(body[i + 2]) >= 0) {
        // Both digits were checked above, so fF gives 15 * 16 + 15 = 255. The extra step of 2
        // passes the digits; the loop itself passes the x.
        token.push_back(static_cast<std::uint8_t>(hex_digit(body[i + 1]) * 16 + hex_digit(body[i + 2])));
        i += 2;
      } else {
        return std::unexpected("dictionary line " + std::to_string(line_no) + ": bad escape");
      }
    }
    if (token.empty()) return std::unexpected("dictionary line " + std::to_string(line_no) + ": empty token");
    out.push_back(std::move(token));
  }
  return out;
}

std::uint64_t input_hash(std::span<const std::uint8_t> data) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : data) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

void Mutator::add_token(Bytes token) {
  if (!token.empty()) tokens_.push_back(std::move(token));
}

void Mutator::add_compared(std::span<const std::uint8_t> operand) {
  if (operand.empty() || operand.size() > 64) return;
  Bytes b(operand.begin(), operand.end());
  // A repeat is dropped and does not renew its place in the ring, so a loop comparing the same
  // value cannot push out the others.
  if (std::find(compared_.begin(), compared_.end(), b) != compared_.end()) return;
  if (compared_.size() < kMaxCompared) {
    compared_.push_back(std::move(b));
  } else {
    // The vector filled from index 0, and so did compared_next_ start, so the slot replaced is the
    // oldest one.
    compared_[compared_next_] = std::move(b);
    compared_next_ = (compared_next_ + 1) % kMaxCompared;
  }
}

Bytes const* Mutator::pick_token() {
  const std::size_t n = tokens_.size() + compared_.size();
  if (n == 0) return nullptr;
  const std::size_t i = below(n);
  // One draw covers both pools as if they were joined: with 3 tokens, index 4 is compared_[1]. The
  // pointer holds only until either pool is next changed.
  return i < tokens_.size() ? &tokens_[i] : &compared_[i - tokens_.size()];
}

void Mutator::mutate(Bytes& data, std::size_t max_len, std::span<const std::uint8_t> other) {
  // Gives 1, 2, 4 or 8 rounds with equal chance.
  const std::size_t rounds = std::size_t{1} << below(4);
  for (std::size_t r = 0; r < rounds; ++r) mutate_once(data, max_len, other);
  // Insertions respect the limit themselves; this trims an input that was already too long on
  // entry.
  if (data.size() > max_len) data.resize(max_len);
}

void Mutator::mutate_once(Bytes& data, std::size_t max_len, std::span<const std::uint8_t> other) {
  if (max_len == 0) return;
  const auto insert_at = [&](std::size_t pos, std::span<const std::uint8_t> what) {
    const std::size_t room = max_len > data.size() ? max_len - data.size() : 0;
    const std::size_t take = std::min(room, what.size());
    // Cut to the room left, possibly to nothing. Copying first means the source is still intact if
    // it points into data.
    const Bytes copy(what.begin(), what.begin() + static_cast<std::ptrdiff_t>(take));
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(pos), copy.begin(), copy.end());
  };
  if (data.empty()) {
    const std::size_t n = 1 + below(std::min<std::size_t>(max_len, 16));
    for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(below(256)));
    return;
  }
  switch (below(11)) {
    case 0:  // flip one bit
      data[below(data.size())] ^= static_cast<std::uint8_t>(1u << below(8));
      break;
    case 1:  // a random byte
      data[below(data.size())] = static_cast<std::uint8_t>(below(256));
      break;
    case 2: {  // add or take a small amount
      auto& b = data[below(data.size())];
      // Moves the byte by 1 to 16 either way and wraps: 250 + 10 becomes 4.
      b = static_cast<std::uint8_t>(b + (below(2) ? 1 : -1) * static_cast<int>(1 + below(16)));
      break;
    }
    case 3: {  // an interesting integer of 1, 2, 4 or 8 bytes, either byte order
      const std::size_t width = std::size_t{1} << below(4);
      if (data.size() < width) break;
      auto v = static_cast<std::uint64_t>(kInteresting[below(kInteresting.size())]);
      const bool big = below(2) == 1;
      const std::size_t pos = below(data.size() - width + 1);
      for (std::size_t i = 0; i < width; ++i) {
        // For 1000 (0x03e8) at width 2, big writes 03 e8 and little e8 03. Narrow widths keep only
        // the low bytes.
        const std::size_t shift = 8 * (big ? width - 1 - i : i);
        data[pos + i] = static_cast<std::uint8_t>(v >> shift);
      }
      break;
    }
    case 4: {  // erase a range
      if (data.size() < 2) break;
      const std::size_t pos = below(data.size());
      // May erase everything in a short input; a following round then starts again from random
      // bytes.
      const std::size_t n = 1 + below(std::min<std::size_t>(data.size() - pos, 64));
      data.erase(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + n));
      break;
    }
    case 5: {  // insert random bytes
      Bytes fresh(1 + below(8));
      for (auto& b : fresh) b = static_cast<std::uint8_t>(below(256));
      insert_at(below(data.size() + 1), fresh);
      break;
    }
    case 6: {  // duplicate a range elsewhere
      const std::size_t pos = below(data.size());
      const std::size_t n = 1 + below(std::min<std::size_t>(data.size() - pos, 256));
      const Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(pos), data.begin() + static_cast<std::ptrdiff_t>(pos + n));
      insert_at(below(data.size() + 1), chunk);
      break;
    }
    case 7: {  // splice: a prefix of this input, a suffix of the other
      if (other.empty()) break;
      const std::size_t cut = below(data.size() + 1);
      const std::size_t from = below(other.size());
      // Shortened before inserting, so the room is measured from the prefix. With abcd cut at 2
      // and SPLICED from 3, the result is abICED.
      data.resize(cut);
      insert_at(cut, other.subspan(from));
      break;
    }
    case 8:
    case 9: {  // insert or overwrite with a token
      Bytes const* token = pick_token();
      if (token == nullptr) break;
      const std::size_t pos = below(data.size() + 1);
      // A token that would run past the end is inserted instead, so overwriting never changes the
      // length.
      if (below(2) == 0 || pos + token->size() > data.size()) {
        insert_at(pos, *token);
      } else {
        std::copy(token->begin(), token->end(), data.begin() + static_cast<std::ptrdiff_t>(pos));
      }
      break;
    }
    default: {  // copy a range over another place in the input
      const std::size_t from = below(data.size());
      const std::size_t to = below(data.size());
      // Bounded by the later of the two positions: with 10 bytes, from 2 and to 7, at most 3 are
      // copied. The ranges may overlap, hence memmove.
      const std::size_t n = 1 + below(std::min(data.size() - std::max(from, to), std::size_t{64}));
      std::memmove(data.data() + to, data.data() + from, n);
      break;
    }
  }
}

}  // namespace orbel::fuzz
