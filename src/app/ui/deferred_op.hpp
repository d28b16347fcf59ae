#pragma once
// The one-slot deferred operation of the side panels: a row that wants to
// change the application state stores an operation here while it is drawn,
// and the panel's owner runs it once after drawing. Storing replaces an
// operation stored earlier in the same frame, unrun, so the last click wins.
#include <functional>
#include <utility>

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

class DeferredOp {
 public:
  using Op = std::function<void(AppState&)>;

  // The operation captures its arguments by value; it must not refer to
  // anything drawn this frame.
  void store(Op op) { op_ = std::move(op); }
  bool pending() const { return static_cast<bool>(op_); }
  // Runs the stored operation, if any, and empties the slot (before running,
  // so an operation may store a follow-up for the next frame).
  void run(AppState& state);

 private:
  Op op_;
};

}  // namespace orbel::app::ui
