// A deliberate fault behind a magic number and one more byte; the driver
// must reach it from an empty corpus.
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t magic = 0;
  std::memcpy(&magic, data, 4);
  if (magic != 0x5a5a5546u) return 0;  // "FUZZ" read little-endian
  if (data[4] != '!') return 0;
  volatile char* block = new char[4];
  block[static_cast<std::size_t>(data[4])] = 1;  // past the block's end
  delete[] block;
  return 0;
}
