#pragma once
// A temporary of ours (core/leftovers.hpp) that another routine writes by its
// path (a library's save, a typed array writer): this object holds the
// temporary's lock, so no sweep takes it, until it is renamed into place;
// dropped before that, it removes the file.
//
//   ORBEL_TRY(auto temporary, HeldTemporary::create(target));
//   ... write temporary.path() ...
//   ORBEL_TRY_VOID(temporary.rename_into_place());

#include <filesystem>

#include "core/error.hpp"
#include "core/leftovers.hpp"

namespace orbel::core {

class HeldTemporary {
 public:
  static Result<HeldTemporary> create(std::filesystem::path target);
  HeldTemporary(HeldTemporary&& other) noexcept;
  HeldTemporary& operator=(HeldTemporary&&) = delete;
  HeldTemporary(HeldTemporary const&) = delete;
  HeldTemporary& operator=(HeldTemporary const&) = delete;
  ~HeldTemporary();

  std::filesystem::path const& path() const { return own_.path; }
  // Renames the file to the target; the lock goes afterwards. On failure
  // (an I/O error at the target) the file goes with this object.
  Status rename_into_place();

 private:
  HeldTemporary(std::filesystem::path target, OwnTemporary own);
  std::filesystem::path target_;
  OwnTemporary own_;
};

}  // namespace orbel::core
