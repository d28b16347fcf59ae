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

inline std::filesystem::path const& scratch_dir() {
  // Never destroyed: the removal at exit runs after the destructors of
  // statics made before it was registered, this name's among them were it
  // an object, and would then remove an empty path.
  static std::filesystem::path const* const dir = [] {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto const* d = new std::filesystem::path(base / ("orbel-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

inline std::filesystem::path write_scratch(std::string const& name, std::uint8_t const* data, std::size_t size) {
  const auto path = scratch_dir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const*>(data), static_cast<std::streamsize>(size));
  return path;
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
