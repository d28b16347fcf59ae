#pragma once
// A composition (a saved still or animation of one dataset) as plain records,
// and its one-line compact text. The render tab hashes that text, and the
// texts of the scope, style and fingerprints alone, into its change keys, so
// equal records always give byte-identical text.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "render/style.hpp"
#include "render/view.hpp"
#include "viewmodel/style_json.hpp"
#include "viewmodel/view_json.hpp"

namespace orbel::viewmodel {

enum class Quality : std::uint8_t { Draft, Standard, High, Ultra };
// A video container, or a folder of PNG frames.
enum class VideoFormat : std::uint8_t { H264, Hevc, ProRes, Frames };
enum class Mode : std::uint8_t { Image, Video };

struct Output {
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  Quality quality = Quality::Standard;
  double fps = 0.0;
  VideoFormat format = VideoFormat::H264;
  bool keep_frames = false;
  std::optional<std::filesystem::path> destination;
  bool operator==(Output const&) const = default;
};

struct Animation {
  std::string script;     // the timeline script
  double duration = 0.0;  // seconds
  bool operator==(Animation const&) const = default;
};

struct Look {
  std::string preset;
  render::Rgb background{};
  bool nodes = true;
  float node_scale = 0.0f;
  float node_shading = 0.0f;
  float node_glow = 0.0f;
  float zoom_scaling = 0.0f;
  bool edges = true;
  float edge_width = 0.0f;
  float edge_opacity = 0.0f;
  float curvature = 0.0f;
  float gradient = 0.0f;
  float edge_glow = 0.0f;
  float glow_radius = 0.0f;
  float bloom = 0.0f;
  float exposure = 0.0f;
  float twinkle = 0.0f;
  float twinkle_rate = 0.0f;
  float pulses = 0.0f;
  float pulse_speed = 0.0f;
  float pulse_spacing = 0.0f;
  float pulse_share = 0.0f;
  bool operator==(Look const&) const = default;
};

struct Composition {
  std::uint32_t schema = 0;
  std::string name;
  std::string dataset_id;
  std::string layout;
  render::Scope scope;
  render::Style style;
  render::Camera camera;
  Look look;
  Output output;
  Mode mode = Mode::Image;
  Animation animation;
  double time = 0.0;  // the time point of a still
  std::uint64_t seed = 0;
  std::map<std::string, std::string> fingerprints;
  std::string orbel_version;
  bool operator==(Composition const&) const = default;
};

// The compact text; fails only with "path contains invalid UTF-8
// characters" for a destination that is not UTF-8, and then gives no text.
json::Result<std::string> composition_to_compact_json(const Composition& c);

}  // namespace orbel::viewmodel

namespace orbel::json {

template <>
struct Describe<viewmodel::Quality> {
  using E = viewmodel::Quality;
  static constexpr auto choice = json::choices<E>(
      "Quality", {json::alt("draft", E::Draft), json::alt("standard", E::Standard), json::alt("high", E::High),
                  json::alt("ultra", E::Ultra)});
};

template <>
struct Describe<viewmodel::VideoFormat> {
  using E = viewmodel::VideoFormat;
  static constexpr auto choice = json::choices<E>(
      "VideoFormat", {json::alt("h264", E::H264), json::alt("hevc", E::Hevc), json::alt("prores", E::ProRes),
                      json::alt("frames", E::Frames)});
};

template <>
struct Describe<viewmodel::Mode> {
  using E = viewmodel::Mode;
  static constexpr auto choice = json::choices<E>("Mode", {json::alt("image", E::Image), json::alt("video", E::Video)});
};

template <>
struct Describe<viewmodel::Output> {
  using R = viewmodel::Output;
  static constexpr auto record = json::record<R>("Output",
      json::field("width", &R::width),
      json::field("height", &R::height),
      json::field("quality", &R::quality),
      json::field("fps", &R::fps),
      json::field("format", &R::format),
      json::field("keep_frames", &R::keep_frames),
      json::field("destination", &R::destination));
};

template <>
struct Describe<viewmodel::Animation> {
  using R = viewmodel::Animation;
  static constexpr auto record = json::record<R>("Animation",
      json::field("script", &R::script),
      json::field("duration", &R::duration));
};

template <>
struct Describe<viewmodel::Look> {
  using R = viewmodel::Look;
  static constexpr auto record = json::record<R>("Look",
      json::field("preset", &R::preset),
      json::field("background", &R::background),
      json::field("nodes", &R::nodes),
      json::field("node_scale", &R::node_scale),
      json::field("node_shading", &R::node_shading),
      json::field("node_glow", &R::node_glow),
      json::field("zoom_scaling", &R::zoom_scaling),
      json::field("edges", &R::edges),
      json::field("edge_width", &R::edge_width),
      json::field("edge_opacity", &R::edge_opacity),
      json::field("curvature", &R::curvature),
      json::field("gradient", &R::gradient),
      json::field("edge_glow", &R::edge_glow),
      json::field("glow_radius", &R::glow_radius),
      json::field("bloom", &R::bloom),
      json::field("exposure", &R::exposure),
      json::field("twinkle", &R::twinkle),
      json::field("twinkle_rate", &R::twinkle_rate),
      json::field("pulses", &R::pulses),
      json::field("pulse_speed", &R::pulse_speed),
      json::field("pulse_spacing", &R::pulse_spacing),
      json::field("pulse_share", &R::pulse_share));
};

template <>
struct Describe<viewmodel::Composition> {
  using R = viewmodel::Composition;
  static constexpr auto record = json::record<R>("Composition",
      json::field("schema", &R::schema),
      json::field("name", &R::name),
      json::field("dataset_id", &R::dataset_id),
      json::field("layout", &R::layout),
      json::field("scope", &R::scope),
      json::field("style", &R::style),
      json::field("camera", &R::camera),
      json::field("look", &R::look),
      json::field("output", &R::output),
      json::field("mode", &R::mode),
      json::field("animation", &R::animation),
      json::field("time", &R::time),
      json::field("seed", &R::seed),
      json::field("fingerprints", &R::fingerprints),
      json::field("orbel_version", &R::orbel_version));
};

}  // namespace orbel::json
