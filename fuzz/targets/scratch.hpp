#pragma once
// A per-process scratch folder for targets whose readers take a path: the
// input is written to a file in it, and the whole folder goes at exit.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orbel::fuzz {

// The folder lives as long as the process and is removed by its owner's
// destructor at exit. (An atexit handler registered while the static is
// being made runs after the static is destroyed, and so removed nothing.)
class ScratchDir {
 public:
  ScratchDir() {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = base / ("orbel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(ScratchDir const&) = delete;
  ScratchDir& operator=(ScratchDir const&) = delete;
  std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::filesystem::path const& scratch_dir() {
  static const ScratchDir dir;
  return dir.path();
}

inline std::filesystem::path write_scratch(std::string const& name, std::uint8_t const* data, std::size_t size) {
  const auto path = scratch_dir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
  return path;
}

// A folder tree copied whole to `to` (nothing there before); a copy that a
// signal interrupted (the engine's own timers) is made again, so that only a
// real failure is reported.
inline std::error_code copy_tree(std::filesystem::path const& from, std::filesystem::path const& to) {
  std::error_code ec;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::error_code gone;
    std::filesystem::remove_all(to, gone);
    ec.clear();
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    if (ec != std::errc::interrupted) break;
  }
  return ec;
}

inline void copy_into_scratch(std::filesystem::path const& from, std::string const& name) {
  std::filesystem::copy_file(from, scratch_dir() / name, std::filesystem::copy_options::overwrite_existing);
}

// A fault the sanitizers do not see (two readings disagree, a committed
// bundle that does not verify): reported and made a crash.
[[noreturn]] inline void fuzz_fault(std::string_view what) {
  std::fprintf(stderr, "==fuzz== fault: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace orbel::fuzz
