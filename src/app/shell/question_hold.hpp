#pragma once
// While a question waits in the window for its answer, it holds the input:
// Escape cancels it, and no other key, no typed text and no press, wheel or
// hover outside its own window reaches what lies behind it. Releases always
// pass, so that a key or button held down when the question came does not
// stay down behind it.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>

namespace orbel::app {

// The title of the window that asks whether to quit while jobs run.
inline constexpr char kQuitQuestionTitle[] = "Quit Orbel?";

enum class HeldInput : std::uint8_t {
  Pass,    // the event goes on as usual
  Drop,    // nothing sees it
  Cancel,  // nothing sees it, and the question is put away unanswered
};

// Whether a pointer at `at` (points) reaches the question's window `question`,
// as last drawn; none (not drawn yet): nothing reaches it.
bool reaches_question(std::optional<ImRect> question, ImVec2 at);

// What becomes of one queued event while a question is open. `pointer` is
// where the pointer was before the event (a wheel event carries no place).
HeldInput hold_for_question(SDL_Event const& event, std::optional<ImRect> question, ImVec2 pointer);

}  // namespace orbel::app
