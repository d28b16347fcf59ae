/*
 * Builds the errors that carry a nested system or core error, and turns each kind into one line of
 * text. The kind decides which optional member is read.
 */
#include "compose/error.hpp"

#include <fmt/format.h>

namespace orbel::compose {

ComposeError ComposeError::io(std::filesystem::path const& path, core::SystemError error) {
  ComposeError e(Kind::Io, core::path_text(path));
  e.system_ = std::move(error);
  return e;
}

ComposeError ComposeError::orbel(core::CoreError error) {
  ComposeError e(Kind::Orbel, {});
  e.core_ = std::move(error);
  return e;
}

std::string ComposeError::display() const {
  switch (kind_) {
    // A missing system error leaves just the path and ": ".
    case Kind::Io: return fmt::format("{}: {}", text_, system_ ? system_->text() : std::string());
    case Kind::Format:
    case Kind::Dependency:
    case Kind::Gpu: return text_;
    case Kind::Cancelled: return "cancelled";
    case Kind::Orbel: return core_ ? core_->display() : std::string();
  }
  return text_;
}

std::optional<core::SystemError> ComposeError::cause() const {
  // An Io error yields none here, as display() already prints its system error after the path.
  if (kind_ != Kind::Orbel || !core_) return std::nullopt;
  if (!core_->is(core::CoreError::Kind::IoAt) && !core_->is(core::CoreError::Kind::Io)) return std::nullopt;
  return core_->cause();
}

}  // namespace orbel::compose
