#pragma once
// Arrays handed to numpy peers as .npy files (version 1.0, header padded to
// 128 bytes), written durably.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/durable.hpp"

namespace orbel::bench {

// `descr` is numpy's type text ("<f8", "<u4", "|u1", ...). A failure is
// printed, not fatal: the peer then reports that it did not run.
template <class T>
void write_npy(std::filesystem::path const& file, std::vector<T> const& v, char const* descr) {
  std::string dict = fmt::format("{{'descr': '{}', 'fortran_order': False, 'shape': ({},), }}", descr, v.size());
  dict.resize(128 - 10 - 1, ' ');
  dict += '\n';
  std::string bytes("\x93NUMPY\x01\x00", 8);
  bytes += static_cast<char>(dict.size() & 0xff);
  bytes += static_cast<char>(dict.size() >> 8);
  bytes += dict;
  bytes.append(reinterpret_cast<char const*>(v.data()), v.size() * sizeof(T));
  if (auto st = orbel::core::write_file_durable(file, std::string_view(bytes)); !st)
    fmt::print("could not write {}: {}\n", file.string(), st.error().display());
}

}  // namespace orbel::bench
