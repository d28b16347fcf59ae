#pragma once
// The frame of the floating cards on the canvas: the contents are laid out
// first, then the glass backdrop and its drop shadow are painted behind them
// (a two-channel split of the window's draw list).
#include <imgui.h>

#include <type_traits>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

struct CardMargins {
  float left = 4.0f;
  float right = 4.0f;
  float top = 4.0f;
  float bottom = 4.0f;
};

using CardContents = void (*)(void* context);
Response glass_card_frame_with(CardContents contents, void* context, CardMargins margins);

// The response covers the contents plus the margins.
template <class F>
Response glass_card_frame(F&& contents, CardMargins margins = {}) {
  using C = std::remove_reference_t<F>;
  return glass_card_frame_with([](void* c) { (*static_cast<C*>(c))(); },
                               const_cast<void*>(static_cast<void const*>(std::addressof(contents))), margins);
}

}  // namespace orbel::app::ui
