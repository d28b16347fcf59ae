// The JSON core: whole text, buffered and chunked reading must agree, and a
// value read back from its compact writing must be the same value.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "targets/scratch.hpp"

using namespace orbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<char const*>(data), size);
  auto whole = json::parse(text);
  auto buffered = json::parse_buffered(text);
  // The buffered form keeps keys in input order with repeats, so only the
  // verdict is compared with the tree's.
  if (whole.has_value() != buffered.has_value()) fuzz::fuzz_fault("whole and buffered parses disagree");

  // Chunks of a size taken from the first byte, so the fuzzer moves the cuts.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  std::size_t at = 0;
  auto chunked = json::read<json::Value>([&]() -> std::string_view {
    const std::size_t n = std::min(step, size - at);
    std::string_view piece = text.substr(at, n);
    at += n;
    return piece;
  });
  if (whole.has_value() != chunked.has_value()) fuzz::fuzz_fault("whole and chunked reads disagree");
  if (!whole) {
    if (whole.error().display() != chunked.error().display()) fuzz::fuzz_fault("whole and chunked errors differ");
    return 0;
  }
  if (!(*whole == *chunked)) fuzz::fuzz_fault("whole and chunked values differ");
  auto written = json::write_compact(*whole);
  if (!written) return 0;
  auto again = json::parse(*written);
  if (!again || !(*again == *whole)) fuzz::fuzz_fault("a written value does not read back the same");
  return 0;
}
