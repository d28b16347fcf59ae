/*
 * Decides for each SDL event whether it passes, is dropped or cancels an open question; presses
 * and wheel turns pass only over the question's rectangle.
 */
#include "app/shell/question_hold.hpp"

namespace orbel::app {

// ImRect::Contains excludes the right and bottom edges: a window ending at x = 300 is reached at
// 299 but not at 300.
bool reaches_question(std::optional<ImRect> question, ImVec2 at) { return question && question->Contains(at); }

HeldInput hold_for_question(SDL_Event const& event, std::optional<ImRect> question, ImVec2 pointer) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // Its buttons answer it; the keyboard only puts it away.
      return event.key.keysym.sym == SDLK_ESCAPE ? HeldInput::Cancel : HeldInput::Drop;
    case SDL_TEXTINPUT: return HeldInput::Drop;
    case SDL_MOUSEBUTTONDOWN:
      return reaches_question(question, ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y)))
                 ? HeldInput::Pass
                 : HeldInput::Drop;
    case SDL_MOUSEWHEEL: return reaches_question(question, pointer) ? HeldInput::Pass : HeldInput::Drop;
    default: return HeldInput::Pass;  // releases, motion
  }
}

}  // namespace orbel::app
