// The sample stage: the sample up to its last whole line, and a refusal
// where it is no UTF-8 text with line feeds.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error.hpp"
#include "import/sniff/state.hpp"
#include "import/text.hpp"

namespace orbel::import::sniff {

namespace {

// A UTF-16 byte-order mark, or text whose every other byte is NUL (ASCII
// in UTF-16 without one).
// UTF-16 with or without a byte-order mark, whatever its script: NUL bytes
// mostly at one parity (the high bytes of ASCII characters), and the head read
// in that byte order is well-formed UTF-16 text with a line break and no
// control character but tab and the line ends.
bool looks_like_utf16(std::string_view s) {
  if (s.starts_with("\xff\xfe") || s.starts_with("\xfe\xff")) return true;
  std::size_t const n = std::min<std::size_t>(s.size(), 4096) & ~std::size_t{1};
  if (n < 4) return false;
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    even += s[i] == '\0' ? 1 : 0;
    odd += s[i + 1] == '\0' ? 1 : 0;
  }
  if (even == odd) return false;
  bool const little = odd > even;
  bool line_break = false;
  bool high_surrogate = false;
  for (std::size_t i = 0; i < n; i += 2) {
    auto const lo = static_cast<unsigned char>(s[little ? i : i + 1]);
    auto const hi = static_cast<unsigned char>(s[little ? i + 1 : i]);
    unsigned const unit = (hi << 8) | lo;
    bool const is_high = unit >= 0xD800 && unit < 0xDC00, is_low = unit >= 0xDC00 && unit < 0xE000;
    if (is_low != high_surrogate) return false;
    high_surrogate = is_high;
    if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') return false;
    line_break = line_break || unit == '\n' || unit == '\r';
  }
  return line_break;
}

}  // namespace

std::string_view whole_lines(std::string_view sample) {
  // A sample cut mid-line loses that line.
  if (sample.size() <= kMaxSampleForCut) {
    auto lf = sample.rfind('\n');
    if (lf != std::string_view::npos) sample = sample.substr(0, lf + 1);
  }
  return sample;
}

std::optional<std::string> encoding_refusal(std::string_view sample) {
  if (auto const* nul = static_cast<char const*>(std::memchr(sample.data(), 0, sample.size()))) {
    if (looks_like_utf16(sample))
      return std::string(
          "the file is UTF-16 text (as Excel saves \"Unicode Text\"), not UTF-8; save it as \"CSV UTF-8\" or "
          "convert it (iconv -f UTF-16 -t UTF-8)");
    // graph-tool writes a boolean property into DOT as a raw byte.
    std::vector<std::string_view> before;
    LineReader reader(sample.substr(0, static_cast<std::size_t>(nul - sample.data())));
    while (auto line = reader.next())
      if (!is_blank_line(*line)) before.push_back(*line);
    if (auto dot = dot_opening(before))
      return std::string(fmt::format(
          "the file begins `{}` on line {}, a graph in the DOT language (as Graphviz, graph-tool and igraph write "
          "it); DOT is not supported",
          core::lossy_utf8(dot->substr(0, 60)), line_in(sample, dot->data())));
    return std::string(
        fmt::format("the file contains NUL bytes (the first on line {}), so it is not text", line_in(sample, nul)));
  }

  // Text in another encoding than UTF-8 (Excel's Windows-1252 CSV, R's
  // Latin-1) and line ends of a carriage return alone (old Mac programs)
  // are named with what to do.
  if (!detail::is_valid_utf8(sample)) {
    std::size_t at = 0;
    while (at < sample.size()) {
      std::size_t len = 0;
      if (detail::decode_utf8(sample, at, len) == U'\uFFFD' && len == 1 &&
          sample.substr(at, 3) != "\xEF\xBF\xBD")
        break;
      at += len;
    }
    return std::string(fmt::format(
        "line {}: the byte 0x{:02X} is not UTF-8; the file is likely Windows-1252 or Latin-1 (as Excel's CSV and R "
        "write them in Western Europe): save it as \"CSV UTF-8\" or convert it (iconv -f WINDOWS-1252 -t UTF-8)",
        1 + std::count(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(std::min(at, sample.size())), '\n'),
        at < sample.size() ? static_cast<unsigned char>(sample[at]) : 0));
  }
  if (sample.find('\n') == std::string_view::npos && std::count(sample.begin(), sample.end(), '\r') >= 2)
    return std::string(
        "the lines end in a carriage return alone (as old Mac programs write them), not a line feed; convert the "
        "line ends (tr '\\r' '\\n')");
  return std::nullopt;
}

std::expected<void, std::string> cut_sample(SniffState& s) {
  s.sample = whole_lines(s.sample);
  return {};
}

std::expected<void, std::string> check_encoding(SniffState& s) {
  if (auto refusal = encoding_refusal(s.sample)) return std::unexpected(std::move(*refusal));
  return {};
}

}  // namespace orbel::import::sniff
