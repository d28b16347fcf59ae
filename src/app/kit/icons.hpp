#pragma once
// The 31 line-art icons, drawn from a 24 x 24 unit grid at any size and colour.
#include <cstdint>

#include "app/kit/facade.hpp"

namespace orbel::app {

enum class IconKind : std::uint8_t {
  Graph, Palette, Filter, BarChart, Table, Search, Pointer, Lasso, Refresh, Fit, Info,
  Share, Plus, Minus, Close, ChevronDown, ChevronRight, ChevronLeft, ChevronUp, Check, Play,
  Text, Folder, Download, Target, Sort, PanelLeft, PanelBottom, PanelRight, Eye, EyeOff,
};
inline constexpr int kIconCount = 31;

// Paints the icon in the centred square of the rectangle (the width is used
// when the height is not a number). Allocates nothing.
void paint_icon(Painter const& painter, ImRect rect, IconKind kind, ImU32 colour);
// Allocates size x size with hover sense and paints the icon there.
Response icon_widget(IconKind kind, ImU32 colour, float size);

}  // namespace orbel::app
