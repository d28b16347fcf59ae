#pragma once
// What every GL object of the layer shares: the thread whose context made it
// (objects are used there only, checked in debug builds) and a debug label.

#include <epoxy/gl.h>

#include <cassert>
#include <string_view>
#include <thread>

#include "gpu/context.hpp"

namespace orbel::gpu {

// Names the object in GL debug output and in GPU debuggers.
void label_object(GLenum kind, GLuint name, std::string_view label);

class GlOwner {
 public:
  GlOwner() = default;
  explicit GlOwner(GpuThreadContext const& tc) : thread_(tc.thread()) {}
  // Debug builds stop when the object is used on another thread than the one
  // it belongs to.
  void check_thread() const { assert(thread_ == std::this_thread::get_id() && "GL object used off its thread"); }
  // After the sending thread's fence has been waited on, the receiving
  // thread takes the object over.
  void take_over() { thread_ = std::this_thread::get_id(); }

 private:
  std::thread::id thread_;
};

}  // namespace orbel::gpu
