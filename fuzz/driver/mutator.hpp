#pragma once
// The pure pieces of the coverage-guided fuzz driver: hit-count buckets, the
// map of edges seen so far, the token dictionary and the input mutator. They
// hold no process state, so they are tested like any other code.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.hpp"

namespace orbel::fuzz {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMapSize = std::size_t{1} << 16;

// One bit per hit-count class: 1, 2, 3, 4-7, 8-15, 16-31, 32-127, 128+
// (0 for none), so a loop that runs a few more times is not a new path while
// one that runs an order of magnitude more is.
std::uint8_t hit_bucket(std::uint8_t hits);

// The union of the buckets every kept input reached.
class CoverageMap {
 public:
  CoverageMap() : seen_(kMapSize, 0) {}
  // Adds one run's hit counts; true when any edge reached a bucket not seen
  // before (a new edge or a new count class of a known one).
  bool merge(std::span<const std::uint8_t> hits);
  std::size_t edges() const { return edges_; }

 private:
  std::vector<std::uint8_t> seen_;
  std::size_t edges_ = 0;
};

// Tokens from a dictionary text in the usual fuzzer form: one `"token"` or
// `name="token"` a line, `#` comments, escapes \\ \" \xNN. The error names
// the line.
std::expected<std::vector<Bytes>, std::string> parse_dictionary(std::string_view text);

// 64-bit FNV-1a of the bytes, the name of saved inputs.
std::uint64_t input_hash(std::span<const std::uint8_t> data);

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  // Tokens from the target's dictionary; kept for the whole run.
  void add_token(Bytes token);
  // Operands of comparisons the target made; a bounded ring, the oldest go first.
  void add_compared(std::span<const std::uint8_t> operand);
  std::size_t token_count() const { return tokens_.size() + compared_.size(); }

  // One to eight stacked mutations of `data`, never longer than `max_len`.
  // `other` (may be empty) is a second corpus input to splice with.
  void mutate(Bytes& data, std::size_t max_len, std::span<const std::uint8_t> other);

  std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : rng_.below(bound); }

 private:
  void mutate_once(Bytes& data, std::size_t max_len, std::span<const std::uint8_t> other);
  Bytes const* pick_token();

  core::Xoshiro256 rng_;
  std::vector<Bytes> tokens_;
  std::vector<Bytes> compared_;
  std::size_t compared_next_ = 0;
};

}  // namespace orbel::fuzz
