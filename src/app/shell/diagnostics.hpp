#pragma once
// The diagnostics report users paste into a problem report, and copying a
// text to the desktop clipboard through the clipboard programs.
#include <string>

#include "gpu/info.hpp"

namespace orbel::app {

class AppState;

// Keeps the GPU description (pretty JSON) for the report.
void record_gpu_info(gpu::GpuInfo const& info);

// Version, system, memory, the open dataset (only with a state), the log
// file, the GPU; each line ends with a newline.
std::string diagnostics_text(AppState const* state);

// The physical memory in GiB with one decimal ("0.0" when unknown).
std::string memory_text();

// Tries wl-copy, then xclip, then xsel, until one takes the text and exits
// with status 0; when none does, a warning is logged.
void copy_to_clipboard(std::string const& text);

}  // namespace orbel::app
