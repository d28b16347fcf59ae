#pragma once
// The sample datasets' still pictures (512 x 288 PNG files rendered by the
// build from each sample's default view), compiled into the program.
#include <cstdint>
#include <span>
#include <string_view>

namespace orbel::app {

// The PNG bytes of the sample with this bundle name ("SocialMedia.orbel");
// empty for a sample this build does not carry.
std::span<std::uint8_t const> sample_still_png(std::string_view file);

}  // namespace orbel::app
