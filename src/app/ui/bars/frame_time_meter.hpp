#pragma once
// The status strip's frame-time meter: the 95th-percentile frame time and a
// 72 x 14 sparkline of the newest 90 frames against the 60 fps budget, both
// with the frame-time statistics as hover text.
#include <deque>

#include "app/kit/facade.hpp"
#include "app/ui/bars/status_items.hpp"

namespace orbel::app::ui {

inline constexpr float kSlowFrameMs = 33.333332f;  // slower than 30 frames a second
inline constexpr float kMeterWidth = 72.0f, kMeterHeight = 14.0f;

// The meter's width for the figures of the held frame times.
float frame_time_meter_width(FrameTimeFigures const& figures);
// Left to right from `left`, centred on `centre_y`; returns the width used.
// `figures` are those of `frame_times`; the hover text is made only while
// hovered.
float frame_time_meter(float left, float centre_y, std::deque<float> const& frame_times,
                       FrameTimeFigures const& figures);
// The same with the figures worked out here; nothing while no frame time is
// held (returns 0).
float frame_time_meter(float left, float centre_y, std::deque<float> const& frame_times);

}  // namespace orbel::app::ui
