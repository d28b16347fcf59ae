#pragma once
// A streamed SVG document in one fixed text form: attributes sorted by name,
// every child element on a new line, text directly between its tags, no
// declaration and no indentation. Elements are written as they are made, so
// a picture of millions of elements never exists as a tree in memory.
//
// Every attribute value and text is made XML-safe (invalid UTF-8 and the
// characters XML 1.0 forbids become U+FFFD) and then escaped.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "render/style.hpp"

namespace orbel::cli::headless {

struct SvgAttr {
  std::string_view name;
  std::string value;
};

// "16.00": an f32 with exactly two decimals, rounded from its exact value.
std::string svg_number(float value);
// A colour channel as a byte: clamped to 0…1 (NaN gives 0), times 255 in
// f32, rounded halves away from zero.
std::uint8_t channel_byte(float channel);
// "#rrggbb": each channel clamped to 0…1, times 255 in f32, rounded halves
// away from zero. Alpha is never written.
std::string svg_color(render::Rgba color);
std::string svg_color(render::Rgb color);
// An RGBA8 value (red in the low byte) as svg_color of its bytes / 255.
std::string svg_color_packed(std::uint32_t packed);

class SvgWriter {
 public:
  using Sink = std::function<core::Status(std::string_view)>;
  explicit SvgWriter(Sink sink) : sink_(std::move(sink)) {}

  // The root element; its children follow until finish().
  void root(std::span<SvgAttr> attrs);
  void empty(std::string_view name, std::span<SvgAttr> attrs);
  void open(std::string_view name, std::span<SvgAttr> attrs);
  void close(std::string_view name);
  void text(std::string_view name, std::span<SvgAttr> attrs, std::string_view content);
  // Closes the root and hands over what is buffered; the first error of the sink.
  core::Status finish();

 private:
  void tag(std::string_view name, std::span<SvgAttr> attrs);
  void maybe_flush();

  Sink sink_;
  std::string buffer_;
  std::string scratch_;
  core::Status status_;
};

}  // namespace orbel::cli::headless
