#pragma once
// The Geist faces carried inside the program (SIL Open Font License 1.1; the
// licence text ships with the resources as Geist-OFL.txt).
#include <cstdint>
#include <span>

namespace orbel::app::theme {

// The maker's static instances: Geist at weights 400, 500 and 300, Geist Mono at 400.
enum class EmbeddedFace : std::uint8_t { Regular, Medium, Light, Mono };

std::span<std::uint8_t const> embedded_face(EmbeddedFace face);

}  // namespace orbel::app::theme
