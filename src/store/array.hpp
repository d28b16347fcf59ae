#pragma once
// Typed array files: a 64-byte header (magic "ORBLARR1", version 1, element
// type code and size, element count, XXH3-64 of the payload) followed by the
// elements in little-endian order. Every fixed-width array kept on disk uses
// this form: topology, ID columns, layout positions, analysis columns.
//
// Writers write straight to the given path (no temporary name): bundles get
// their atomicity from the staging folder that holds these files. Opening
// checks structure and size only and maps the file; the checksum is verified
// separately by `verify_array`, so opening costs the same for any size.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.hpp"

namespace orbel::store {

using core::CoreError;
using core::Result;
using core::Status;

inline constexpr std::size_t kArrayHeaderBytes = 64;

// Codes as stored in the header; not ordered by width (U16 came last).
enum class ElemType : std::uint32_t { U8 = 1, U32 = 2, U64 = 3, I64 = 4, F32 = 5, F64 = 6, U16 = 7 };

// "U8", "U32", ...: used only in the type-mismatch message.
std::string_view elem_type_name(ElemType t);
std::uint32_t elem_type_size(ElemType t);

template <class T>
struct ElemTraits;
template <> struct ElemTraits<std::uint8_t> { static constexpr ElemType type = ElemType::U8; };
template <> struct ElemTraits<std::uint16_t> { static constexpr ElemType type = ElemType::U16; };
template <> struct ElemTraits<std::uint32_t> { static constexpr ElemType type = ElemType::U32; };
template <> struct ElemTraits<std::uint64_t> { static constexpr ElemType type = ElemType::U64; };
template <> struct ElemTraits<std::int64_t> { static constexpr ElemType type = ElemType::I64; };
template <> struct ElemTraits<float> { static constexpr ElemType type = ElemType::F32; };
template <> struct ElemTraits<double> { static constexpr ElemType type = ElemType::F64; };

template <class T>
concept ArrayElement = requires { ElemTraits<T>::type; };

// A decoded header. `dtype` is the raw stored code, not checked against ElemType.
struct ArrayHeader {
  std::uint32_t dtype = 0;
  std::uint32_t elem_size = 0;
  std::uint64_t count = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ArrayHeader&) const = default;
};

// Decodes the first 64 bytes of `bytes` (more are ignored). `path` is used in
// messages only.
Result<ArrayHeader> parse_array_header(std::filesystem::path const& path, std::span<const std::byte> bytes);
// Reads and decodes a file's header without mapping it.
Result<ArrayHeader> read_array_file_header(std::filesystem::path const& path);
// XXH3-64, seed 0: the value stored in headers and in a bundle's file table.
std::uint64_t checksum_bytes(std::span<const std::byte> bytes);

namespace detail {

// The shared mapping behind every copy of one opened array.
struct Mapping {
  void* base = nullptr;
  std::size_t length = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();
};

struct OpenedArray {
  std::shared_ptr<const Mapping> mapping;
  std::filesystem::path path;
  ArrayHeader header;
};

Result<OpenedArray> open_array(std::filesystem::path const& path, ElemType expected);
Status verify_payload(std::filesystem::path const& path, std::span<const std::byte> payload, std::uint64_t stored);
Result<std::uint64_t> write_array_bytes(std::filesystem::path const& path, ElemType type, std::uint64_t count,
                                        std::span<const std::byte> payload);

class RawArrayWriter {
 public:
  static Result<RawArrayWriter> create(std::filesystem::path const& path, ElemType type);
  RawArrayWriter(RawArrayWriter&&) noexcept;
  RawArrayWriter& operator=(RawArrayWriter&&) noexcept;
  ~RawArrayWriter();
  Status push(std::span<const std::byte> bytes, std::uint64_t count);
  Result<std::uint64_t> finish();
  std::uint64_t count() const;
  std::filesystem::path const& path() const;

 private:
  struct State;
  explicit RawArrayWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

class RawMappedWriter {
 public:
  static Result<RawMappedWriter> create(std::filesystem::path const& path, ElemType type, std::uint64_t count);
  RawMappedWriter(RawMappedWriter&&) noexcept;
  RawMappedWriter& operator=(RawMappedWriter&&) noexcept;
  ~RawMappedWriter();
  std::byte* payload() const;
  std::uint64_t count() const;
  Result<std::uint64_t> finish();
  std::filesystem::path const& path() const;

 private:
  struct State;
  explicit RawMappedWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace detail

// An opened array: a shared read-only mapping of the whole file. Copies share
// the mapping, which is released with the last copy. Immutable; any number of
// threads may read it.
template <ArrayElement T>
class MappedArray {
 public:
  MappedArray() = default;
  explicit MappedArray(detail::OpenedArray a) : a_(std::move(a)) {}

  // The elements: zero-copy, valid while some copy of this array lives.
  std::span<const T> values() const {
    if (!a_.mapping) return {};
    auto* p = static_cast<const std::byte*>(a_.mapping->base) + kArrayHeaderBytes;
    return {reinterpret_cast<const T*>(p), (a_.mapping->length - kArrayHeaderBytes) / sizeof(T)};
  }
  std::span<const std::byte> payload_bytes() const { return std::as_bytes(values()); }
  std::filesystem::path const& path() const { return a_.path; }
  std::uint64_t count() const { return a_.header.count; }
  std::uint64_t checksum() const { return a_.header.checksum; }
  std::uint32_t dtype() const { return a_.header.dtype; }
  std::uint32_t elem_size() const { return a_.header.elem_size; }
  ArrayHeader const& header() const { return a_.header; }

 private:
  detail::OpenedArray a_;
};

// Opens `path` for element type T with the ordered checks: file opens, length
// known, at least 64 bytes, maps, magic and version, type pair, size product,
// exact length.
template <ArrayElement T>
Result<MappedArray<T>> open_array(std::filesystem::path const& path) {
  auto a = detail::open_array(path, ElemTraits<T>::type);
  if (!a) return std::unexpected(std::move(a).error());
  return MappedArray<T>(std::move(*a));
}

inline Result<MappedArray<std::uint8_t>> open_array_u8(std::filesystem::path const& p) { return open_array<std::uint8_t>(p); }
inline Result<MappedArray<std::uint16_t>> open_array_u16(std::filesystem::path const& p) { return open_array<std::uint16_t>(p); }
inline Result<MappedArray<std::uint32_t>> open_array_u32(std::filesystem::path const& p) { return open_array<std::uint32_t>(p); }
inline Result<MappedArray<std::uint64_t>> open_array_u64(std::filesystem::path const& p) { return open_array<std::uint64_t>(p); }
inline Result<MappedArray<std::int64_t>> open_array_i64(std::filesystem::path const& p) { return open_array<std::int64_t>(p); }
inline Result<MappedArray<float>> open_array_f32(std::filesystem::path const& p) { return open_array<float>(p); }
inline Result<MappedArray<double>> open_array_f64(std::filesystem::path const& p) { return open_array<double>(p); }

template <ArrayElement T>
std::span<const T> array_values(MappedArray<T> const& a) {
  return a.values();
}

// Recomputes the payload checksum; a mismatch is a format error naming both
// values in 16-digit hexadecimal.
template <ArrayElement T>
Status verify_array(MappedArray<T> const& a) {
  return detail::verify_payload(a.path(), a.payload_bytes(), a.checksum());
}

// open_array, then the payload against the header's checksum: for the
// derived stores (layouts, results, embeddings), whose arrays are read whole
// where they are read, so bit rot is refused for the price of one pass
// rather than drawn or exported as another value.
template <ArrayElement T>
Result<MappedArray<T>> open_verified_array(std::filesystem::path const& path) {
  auto a = open_array<T>(path);
  if (!a) return a;
  if (auto checked = verify_array(*a); !checked) return std::unexpected(std::move(checked).error());
  return a;
}

// Writes a whole in-memory array (hash first, then header and payload through
// an 8 MiB buffer, fdatasync). Returns the payload checksum.
template <ArrayElement T>
Result<std::uint64_t> write_array(std::filesystem::path const& path, std::type_identity_t<std::span<const T>> values) {
  return detail::write_array_bytes(path, ElemTraits<T>::type, values.size(), std::as_bytes(values));
}

// Streaming writer for arrays that grow row by row. Until `finish` writes the
// header, the file starts with 64 zero bytes (or is shorter), so no reader
// accepts a file left by an abandoned writer. Not used again after a failure.
template <ArrayElement T>
class ArrayWriter {
 public:
  explicit ArrayWriter(detail::RawArrayWriter w) : w_(std::move(w)) {}
  Status push(std::span<const T> values) { return w_.push(std::as_bytes(values), values.size()); }
  Status push(T value) { return push(std::span<const T>(&value, 1)); }
  // Writes the header and syncs; the writer is consumed.
  Result<std::uint64_t> finish() && { return w_.finish(); }
  std::uint64_t count() const { return w_.count(); }
  std::filesystem::path const& path() const { return w_.path(); }

 private:
  detail::RawArrayWriter w_;
};

template <ArrayElement T>
Result<ArrayWriter<T>> create_array_writer(std::filesystem::path const& path) {
  auto w = detail::RawArrayWriter::create(path, ElemTraits<T>::type);
  if (!w) return std::unexpected(std::move(w).error());
  return ArrayWriter<T>(std::move(*w));
}

template <ArrayElement T>
Status push_array_values(ArrayWriter<T>& w, std::type_identity_t<std::span<const T>> values) {
  return w.push(values);
}

template <ArrayElement T>
Result<std::uint64_t> finish_array_writer(ArrayWriter<T>&& w) {
  return std::move(w).finish();
}

// Writer through a writable shared mapping for arrays of known length filled
// in any order. The file has its final length and is all zeros (header
// included) from creation; an unfinished file is refused with "bad magic".
// Callers filling the view from several threads must not write one element
// twice at once, and must be done before `finish`.
template <ArrayElement T>
class MappedArrayWriter {
 public:
  explicit MappedArrayWriter(detail::RawMappedWriter w) : w_(std::move(w)) {}
  std::span<T> values_mut() { return {reinterpret_cast<T*>(w_.payload()), static_cast<std::size_t>(w_.count())}; }
  std::span<const T> values() const {
    return {reinterpret_cast<const T*>(w_.payload()), static_cast<std::size_t>(w_.count())};
  }
  // Hashes the mapping, writes the header, msyncs, unmaps, syncs; consumed.
  Result<std::uint64_t> finish() && { return w_.finish(); }
  std::uint64_t count() const { return w_.count(); }
  std::filesystem::path const& path() const { return w_.path(); }

 private:
  detail::RawMappedWriter w_;
};

template <ArrayElement T>
Result<MappedArrayWriter<T>> create_mapped_array_writer(std::filesystem::path const& path, std::uint64_t count) {
  auto w = detail::RawMappedWriter::create(path, ElemTraits<T>::type, count);
  if (!w) return std::unexpected(std::move(w).error());
  return MappedArrayWriter<T>(std::move(*w));
}

template <ArrayElement T>
std::span<T> mapped_writer_values_mut(MappedArrayWriter<T>& w) {
  return w.values_mut();
}

template <ArrayElement T>
std::span<const T> mapped_writer_values(MappedArrayWriter<T> const& w) {
  return w.values();
}

template <ArrayElement T>
Result<std::uint64_t> finish_mapped_array_writer(MappedArrayWriter<T>&& w) {
  return std::move(w).finish();
}

}  // namespace orbel::store
