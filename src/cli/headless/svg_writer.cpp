/*
 * Builds an SVG document as text in one buffer and hands it to the sink in pieces. The elements
 * share tag for their sorted, escaped attributes; empty, close and text then check the buffer
 * size, while root and open leave their bytes for a later call. The first sink error stays in
 * status_, after which the sink is not called again and finish returns that error. Nesting is not
 * tracked, so callers start with root, pair open with close, and end with finish.
 */
#include "cli/headless/svg_writer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/xml_text.hpp"

namespace orbel::cli::headless {

namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

void append_escaped(std::string& out, std::string_view text, std::string& scratch, bool attribute) {
  std::string_view const safe = core::xml_safe_text(text, scratch);
  if (safe.find_first_of("&<>\"'") == std::string_view::npos) {
    out += safe;
    return;
  }
  for (char c : safe) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Quotes matter only inside an attribute, which tag delimits with double quotes; element
      // text keeps them as they are.
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\'': out += attribute ? "&apos;" : "'"; break;
      default: out.push_back(c);
    }
  }
}

}  // namespace

std::string svg_number(float value) {
  // A float times 100 is exact in a double (24 + 7 bits), so rounding that
  // product to an integer, ties to even, is the decimal rounding of the exact
  // value that fmt's fixed form does, at a fraction of its cost.
  double const hundredths = static_cast<double>(value) * 100.0;
  // The negated test also sends NaN to fmt, together with infinities and magnitudes too large for
  // the integer path. Below 9.0e15 the rounded product is an exact integer in a double and fits an
  // int64.
  if (!(std::fabs(hundredths) < 9.0e15)) return fmt::format("{:.2f}", static_cast<double>(value));
  auto const k = static_cast<std::int64_t>(std::nearbyint(std::fabs(hundredths)));
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  std::int64_t whole = k / 100, frac = k % 100;
  *--p = static_cast<char>('0' + frac % 10);
  *--p = static_cast<char>('0' + frac / 10);
  *--p = '.';
  // Digits are written backwards from the end of buf: 16.0 gives k = 1600, so "00", the point,
  // then 6 and 1. The loop runs at least once, so 0.5 keeps its zero as "0.50".
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  // The sign comes from value, not from k, so -0.004 becomes "-0.00", as in fmt's fixed form.
  if (std::signbit(value)) *--p = '-';
  return std::string(p, end);
}

std::uint8_t channel_byte(float channel) {
  float const clamped = std::fmin(std::fmax(channel, 0.0f), 1.0f);  // NaN gives 0
  return core::saturating_round<std::uint8_t>(clamped * 255.0f);
}

std::string svg_color(render::Rgb color) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string text(7, '#');
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint8_t const b = channel_byte(color[i]);
    text[1 + 2 * i] = kHex[b >> 4];
    text[2 + 2 * i] = kHex[b & 15];
  }
  return text;
}

std::string svg_color(render::Rgba color) { return svg_color(render::Rgb{color[0], color[1], color[2]}); }

std::string svg_color_packed(std::uint32_t packed) {
  // Dividing by 255 undoes the multiplication in channel_byte, so each byte comes back unchanged:
  // 0x000000ff gives "#ff0000". The top eight bits are not read.
  auto byte = [&](int shift) { return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f; };
  return svg_color(render::Rgb{byte(0), byte(8), byte(16)});
}

void SvgWriter::tag(std::string_view name, std::span<SvgAttr> attrs) {
  // This reorders the caller's own array. The sort is not stable, so names must be unique for a
  // fixed output.
  std::sort(attrs.begin(), attrs.end(), [](SvgAttr const& a, SvgAttr const& b) { return a.name < b.name; });
  buffer_.push_back('<');
  buffer_ += name;
  for (auto const& attr : attrs) {
    buffer_.push_back(' ');
    buffer_ += attr.name;
    buffer_ += "=\"";
    append_escaped(buffer_, attr.value, scratch_, true);
    buffer_.push_back('"');
  }
}

void SvgWriter::maybe_flush() {
  if (buffer_.size() < kFlushBytes) return;
  // After an error the buffer is still cleared, so memory stays bounded while the caller goes on
  // writing elements.
  if (status_) status_ = sink_(buffer_);
  buffer_.clear();
}

void SvgWriter::root(std::span<SvgAttr> attrs) {
  tag("svg", attrs);
  buffer_.push_back('>');
}

void SvgWriter::empty(std::string_view name, std::span<SvgAttr> attrs) {
  buffer_.push_back('\n');
  tag(name, attrs);
  buffer_ += "/>";
  maybe_flush();
}

void SvgWriter::open(std::string_view name, std::span<SvgAttr> attrs) {
  buffer_.push_back('\n');
  tag(name, attrs);
  buffer_.push_back('>');
}

void SvgWriter::close(std::string_view name) {
  buffer_ += "\n</";
  buffer_ += name;
  buffer_.push_back('>');
  maybe_flush();
}

void SvgWriter::text(std::string_view name, std::span<SvgAttr> attrs, std::string_view content) {
  buffer_.push_back('\n');
  tag(name, attrs);
  buffer_.push_back('>');
  // No newline goes around the content, because it would become part of the text.
  append_escaped(buffer_, content, scratch_, false);
  buffer_ += "</";
  buffer_ += name;
  buffer_.push_back('>');
  maybe_flush();
}

core::Status SvgWriter::finish() {
  buffer_ += "\n</svg>";
  if (status_) status_ = sink_(buffer_);
  buffer_.clear();
  return status_;
}

}  // namespace orbel::cli::headless
