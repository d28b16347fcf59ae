/*
 * Writes bytes already in memory by opening a DurableStream, writing once and committing; the text
 * overload only views its characters as bytes and calls the other.
 */
#include "core/durable.hpp"

#include "core/durable_stream.hpp"

namespace orbel::core {

namespace fs = std::filesystem;

Status write_file_durable(fs::path const& target, std::span<const std::byte> bytes, mode_t mode) {
  // Unbuffered: the bytes are already whole in memory.
  auto out = DurableStream::open(target, mode, 0);
  if (!out) return std::unexpected(std::move(out).error());
  auto text = std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size());
  // A failed write has already dropped the temporary, so returning its error leaves the target
  // untouched.
  if (auto st = out->write(text); !st) return st;
  return out->commit();
}

Status write_file_durable(fs::path const& target, std::string_view text, mode_t mode) {
  return write_file_durable(target, std::as_bytes(std::span(text.data(), text.size())), mode);
}

}  // namespace orbel::core
