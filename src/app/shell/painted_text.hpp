#pragma once
// The record of the texts the GUI painted in one frame, for tests of what a
// panel shows. It rides on the toolkit's text capture, which every text
// drawing call feeds. The toolkit ends its capture at the end of every
// top-level window, so windows are ended with `end_window`, which keeps what
// the window painted and starts the capture again; the panel frame does.
// Texts on one row are joined by spaces, rows by newlines. Capturing opens
// no tree node by itself.
#include <string>

namespace orbel::app {

// Inside a GUI frame of the current context.
void begin_painted_text_record();
// Everything painted since `begin_painted_text_record`; ends the record.
std::string end_painted_text_record();

// ImGui::End for a top-level window, keeping the record going.
void end_window();

}  // namespace orbel::app
