#pragma once
// The program's automated screenshot: running it under the private X server
// with the screenshot variables, and reading the PNG as libpng decodes it.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spawn_program.hpp"

namespace orbel::test {

struct PngImage {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<std::uint8_t> rgba;  // rows of the decoded bytes, top to bottom
};

inline std::optional<PngImage> read_png(std::filesystem::path const& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngImage out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.colour_type = png_get_color_type(png, info);
  std::size_t const row = png_get_rowbytes(png, info);
  out.rgba.resize(row * out.height);
  std::vector<png_bytep> rows(out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + y * row;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

// Orbel with `args` on `display`, a screenshot after half a second to `shot`
// and the state dump to `dump`, exiting after the screenshot; with a
// start-up script when `script` is given.
inline std::optional<ProgramRun> run_screenshot(std::vector<std::string> const& args, std::string const& display,
                                                std::filesystem::path const& shot, std::filesystem::path const& dump,
                                                std::optional<std::string> const& script = std::nullopt) {
  std::map<std::string, std::string> env{{"DISPLAY", display},
                                         {"ORBEL_SCREENSHOT", shot.string()},
                                         {"ORBEL_STATE_OUT", dump.string()},
                                         {"ORBEL_SCREENSHOT_AFTER", "0.5"},
                                         {"ORBEL_SCREENSHOT_EXIT", "1"}};
  if (script) env["ORBEL_SCRIPT"] = *script;
  return run_program(args, env);
}

}  // namespace orbel::test
