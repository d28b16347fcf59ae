#pragma once
// A frame of the window kept as a PNG beside the test results, for a person
// to look at.
#include <filesystem>
#include <string_view>

#include "app/support/app_driver.hpp"
#include "core/png_writer.hpp"
#include "test_paths.hpp"

namespace orbel::test {

// Writes `frame` to <test output>/<folder>/<name>.
inline core::Status keep_frame(Frame const& frame, std::string_view folder, std::string_view name) {
  std::filesystem::path const dir = std::filesystem::path(ORBEL_TEST_OUTPUT) / folder;
  std::filesystem::create_directories(dir);
  return core::encode_png(dir / name, frame.width, frame.height, core::PngColour::Rgba, frame.rgba);
}

}  // namespace orbel::test
