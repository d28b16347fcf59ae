/*
 * Ties a temporary file to one open descriptor, which doubles as the ownership mark: while it is
 * not negative, the destructor still has a file to remove.
 */
#include "core/held_temporary.hpp"

#include <cstdio>
#include <utility>

#include <unistd.h>

#include "core/try.hpp"

namespace orbel::core {

namespace fs = std::filesystem;

Result<HeldTemporary> HeldTemporary::create(fs::path target) {
  remove_ended_temporaries(target.parent_path());
  ORBEL_TRY(auto own, create_own_temporary(target));
  return HeldTemporary(std::move(target), std::move(own));
}

HeldTemporary::HeldTemporary(fs::path target, OwnTemporary own) : target_(std::move(target)), own_(std::move(own)) {}

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept
    : target_(std::move(other.target_)), own_(std::move(other.own_)) {
  // Moving a number leaves it in the source, whose destructor would then unlink the file and close
  // the descriptor this object now holds.
  other.own_.fd = -1;
}

HeldTemporary::~HeldTemporary() {
  if (own_.fd < 0) return;
  ::unlink(own_.path.c_str());  // before the close gives the lock up
  ::close(std::exchange(own_.fd, -1));
  own_.cleanup.dismiss();
}

Status HeldTemporary::rename_into_place() {
  commit_step();
  CommitSection section;
  // A failure returns with the descriptor still open, so the destructor removes the file.
  if (::rename(own_.path.c_str(), target_.c_str()) != 0) return std::unexpected(last_io_error_at(target_));
  own_.cleanup.dismiss();
  ::close(std::exchange(own_.fd, -1));
  commit_step();
  return {};
}

}  // namespace orbel::core
