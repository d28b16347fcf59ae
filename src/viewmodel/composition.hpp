/*
 * Ties a set of nested value records to their JSON form. The Describe specialisations at the end
 * list the keys of each record and the words of each enum, and the json code works from those
 * lists. from_initialiser joins the two halves by taking a field's fallback from the struct's own
 * initialiser, so a default is stated in one place. A new member therefore needs its own line in
 * the Describe record, while the defaulted comparisons pick it up unaided.
 */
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

// Documents hold the words paired with these values in Describe<Quality>, not the numbers, so a
// new enumerator needs an alt there before it has a spelling.
enum class Quality : std::uint8_t { Draft, Standard, High, Ultra };
// A video container, or a folder of PNG frames.
enum class VideoFormat : std::uint8_t { H264, Hevc, ProRes, Frames };
enum class Mode : std::uint8_t { Image, Video };

// Member initialisers are the defaults a document's missing keys take.
struct Output {
  std::uint32_t width = 1920;  // pixels
  std::uint32_t height = 1080;  // pixels
  Quality quality = Quality::Standard;
  // Compared with the double's own ==, so a NaN here would make an Output, and the Composition
  // around it, unequal even to itself.
  double fps = 30.0;
  VideoFormat format = VideoFormat::H264;
  bool keep_frames = false;
  // Unset by default. Unset and a set but empty path are different values, and the two compare
  // unequal.
  std::optional<std::filesystem::path> destination;
  bool operator==(Output const&) const = default;
};

// Carries no frame rate of its own; that is Output::fps. With both defaults, 10 seconds at 30
// frames per second span 300 frames.
struct Animation {
  std::string script;     // the timeline script
  double duration = 10.0;  // seconds
  bool operator==(Animation const&) const = default;
};

// The default look is the "soft-glow" preset's.
struct Look {
  // Only a name: the values below are stored beside it and nothing here ties them to it, so
  // changing one leaves the preset name as it was.
  std::string preset = "soft-glow";
  render::Rgb background{};  // sRGB, 0..1
  bool nodes = true;
  float node_scale = 1.0f;
  float node_shading = 0.6f;
  float node_glow = 0.5f;
  float zoom_scaling = 0.0f;
  bool edges = true;
  float edge_width = 0.9f;
  float edge_opacity = 0.25f;
  float curvature = 0.15f;
  float gradient = 1.0f;
  float edge_glow = 0.1f;
  float glow_radius = 24.0f;  // pixels
  float bloom = 0.5f;
  // A stop is a factor of two, so 1 stands for twice the light, -1 for half, and 0 for no change.
  float exposure = 0.0f;  // stops
  float twinkle = 0.0f;
  // At 0.15 a node flares about once in 6.7 seconds on average.
  float twinkle_rate = 0.15f;  // flares per node per second
  float pulses = 0.0f;
  float pulse_speed = 120.0f;    // pixels per second
  // With the default speed, 360 pixels are covered in 3 seconds (360 / 120).
  float pulse_spacing = 360.0f;  // pixels
  float pulse_share = 0.25f;
  bool operator==(Look const&) const = default;
};

// The still's time point and the animation are both kept whatever the mode is. Both count in
// equality and both are described for JSON, so editing the script of an image composition still
// makes it a different record.
struct Composition {
  // Zero is what a record built in code starts with; it is not a fallback for documents, since the
  // Describe record gives this key no default.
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
  // An ordered map, so entries are walked in key order and the order in which they were inserted
  // cannot alter the text.
  std::map<std::string, std::string> fingerprints;
  std::string orbel_version;
  bool operator==(Composition const&) const = default;
};

// The compact text; fails only with "path contains invalid UTF-8
// characters" for a destination that is not UTF-8, and then gives no text.
json::Result<std::string> composition_to_compact_json(const Composition& c);

}  // namespace orbel::viewmodel

namespace orbel::viewmodel::detail {
// The destination reads from a plain string ("a string" when it is not one)
// and is written like any path.
struct DestinationPathCodec : json::Codec<std::filesystem::path> {
  // Declaring any read here hides the base codec's overloads of that name, so both forms, from the
  // streaming reader and from a parsed value, are spelled out. Writing is left to the base codec.
  static json::Result<std::filesystem::path> read(json::Reader& r) {
    auto s = r.read_string("a string");
    if (!s) return std::unexpected(std::move(s).error());
    // The text is copied into a string of its own first, so the path owns its characters and does
    // not depend on the reader's buffer.
    return std::filesystem::path(std::string(*s));
  }
  static json::Result<std::filesystem::path> read(const json::Value& v, const json::ValueRoute& route) {
    // A null pointer means the value is of another type; the error then carries the route to it
    // and the same "a string" wording as the streaming form.
    if (auto* s = v.as_string()) return std::filesystem::path(*s);
    return std::unexpected(json::value_invalid_type(v, "a string", route));
  }
};
using DestinationCodec = json::OptionalCodec<std::filesystem::path, DestinationPathCodec>;

// A field whose missing key (in an object) or missing trailing element (in
// the array form) takes the member initialiser's value.
template <auto Member, class F>
constexpr auto from_initialiser(F f) {
  using R = typename F::owner_type;
  using M = typename F::member_type;
  // Member is a template argument, so the lambdas capture nothing and the + can turn them into
  // plain function pointers, which a constexpr record can hold. Each call builds a fresh R and
  // copies one member out: for &Output::width that gives 1920. Both the object and the array form
  // use the same value, so they cannot drift apart.
  return f.defaults_to(+[]() -> M { return R{}.*Member; }).array_default(+[]() -> M { return R{}.*Member; });
}
}  // namespace orbel::viewmodel::detail

namespace orbel::json {

template <>
struct Describe<viewmodel::Quality> {
  using E = viewmodel::Quality;
  // These words are the stored spelling: changing one changes the text written and stops documents
  // with the old word from matching.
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
  // The order of the fields is also their position in the array form, so a new one belongs at the
  // end; inserted earlier, it would shift the meaning of the elements after it. An array of just
  // two elements sets width and height and takes the rest from the initialisers.
  static constexpr auto record = json::record<R>("Output",
      viewmodel::detail::from_initialiser<&R::width>(json::field("width", &R::width)),
      viewmodel::detail::from_initialiser<&R::height>(json::field("height", &R::height)),
      viewmodel::detail::from_initialiser<&R::quality>(json::field("quality", &R::quality)),
      viewmodel::detail::from_initialiser<&R::fps>(json::field("fps", &R::fps)),
      viewmodel::detail::from_initialiser<&R::format>(json::field("format", &R::format)),
      viewmodel::detail::from_initialiser<&R::keep_frames>(json::field("keep_frames", &R::keep_frames)),
      viewmodel::detail::from_initialiser<&R::destination>(
          json::field_with<viewmodel::detail::DestinationCodec>("destination", &R::destination)));
};

template <>
struct Describe<viewmodel::Animation> {
  using R = viewmodel::Animation;
  // An empty object gives an empty script and 10 seconds.
  static constexpr auto record = json::record<R>("Animation",
      viewmodel::detail::from_initialiser<&R::script>(json::field("script", &R::script)),
      viewmodel::detail::from_initialiser<&R::duration>(json::field("duration", &R::duration)));
};

template <>
struct Describe<viewmodel::Look> {
  using R = viewmodel::Look;
  // Every field has a fallback, so a document may name only what it changes. Editing an
  // initialiser in Look therefore also changes how existing documents that omit that key are read.
  static constexpr auto record = json::record<R>("Look",
      viewmodel::detail::from_initialiser<&R::preset>(json::field("preset", &R::preset)),
      viewmodel::detail::from_initialiser<&R::background>(json::field("background", &R::background)),
      viewmodel::detail::from_initialiser<&R::nodes>(json::field("nodes", &R::nodes)),
      viewmodel::detail::from_initialiser<&R::node_scale>(json::field("node_scale", &R::node_scale)),
      viewmodel::detail::from_initialiser<&R::node_shading>(json::field("node_shading", &R::node_shading)),
      viewmodel::detail::from_initialiser<&R::node_glow>(json::field("node_glow", &R::node_glow)),
      viewmodel::detail::from_initialiser<&R::zoom_scaling>(json::field("zoom_scaling", &R::zoom_scaling)),
      viewmodel::detail::from_initialiser<&R::edges>(json::field("edges", &R::edges)),
      viewmodel::detail::from_initialiser<&R::edge_width>(json::field("edge_width", &R::edge_width)),
      viewmodel::detail::from_initialiser<&R::edge_opacity>(json::field("edge_opacity", &R::edge_opacity)),
      viewmodel::detail::from_initialiser<&R::curvature>(json::field("curvature", &R::curvature)),
      viewmodel::detail::from_initialiser<&R::gradient>(json::field("gradient", &R::gradient)),
      viewmodel::detail::from_initialiser<&R::edge_glow>(json::field("edge_glow", &R::edge_glow)),
      viewmodel::detail::from_initialiser<&R::glow_radius>(json::field("glow_radius", &R::glow_radius)),
      viewmodel::detail::from_initialiser<&R::bloom>(json::field("bloom", &R::bloom)),
      viewmodel::detail::from_initialiser<&R::exposure>(json::field("exposure", &R::exposure)),
      viewmodel::detail::from_initialiser<&R::twinkle>(json::field("twinkle", &R::twinkle)),
      viewmodel::detail::from_initialiser<&R::twinkle_rate>(json::field("twinkle_rate", &R::twinkle_rate)),
      viewmodel::detail::from_initialiser<&R::pulses>(json::field("pulses", &R::pulses)),
      viewmodel::detail::from_initialiser<&R::pulse_speed>(json::field("pulse_speed", &R::pulse_speed)),
      viewmodel::detail::from_initialiser<&R::pulse_spacing>(json::field("pulse_spacing", &R::pulse_spacing)),
      viewmodel::detail::from_initialiser<&R::pulse_share>(json::field("pulse_share", &R::pulse_share)));
};

// Stands after the specialisations for Quality's siblings and the nested records because a
// specialisation must be declared before anything instantiates it; keep that order when adding a
// record.
template <>
struct Describe<viewmodel::Composition> {
  using R = viewmodel::Composition;
  // schema, name, dataset_id, layout, style and camera are given no default, unlike the rest. In
  // the array form this also limits scope: an array that stops before it lacks style and camera
  // too, so the fallback for scope alone cannot complete it.
  static constexpr auto record = json::record<R>("Composition",
      json::field("schema", &R::schema),
      json::field("name", &R::name),
      json::field("dataset_id", &R::dataset_id),
      json::field("layout", &R::layout),
      viewmodel::detail::from_initialiser<&R::scope>(json::field("scope", &R::scope)),
      json::field("style", &R::style),
      json::field("camera", &R::camera),
      viewmodel::detail::from_initialiser<&R::look>(json::field("look", &R::look)),
      viewmodel::detail::from_initialiser<&R::output>(json::field("output", &R::output)),
      viewmodel::detail::from_initialiser<&R::mode>(json::field("mode", &R::mode)),
      viewmodel::detail::from_initialiser<&R::animation>(json::field("animation", &R::animation)),
      viewmodel::detail::from_initialiser<&R::time>(json::field("time", &R::time)),
      viewmodel::detail::from_initialiser<&R::seed>(json::field("seed", &R::seed)),
      viewmodel::detail::from_initialiser<&R::fingerprints>(json::field("fingerprints", &R::fingerprints)),
      viewmodel::detail::from_initialiser<&R::orbel_version>(json::field("orbel_version", &R::orbel_version)));
};

}  // namespace orbel::json
