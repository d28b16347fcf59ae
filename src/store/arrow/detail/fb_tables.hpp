#pragma once
// Slot numbers and struct layouts of the Arrow IPC metadata tables, written
// against flatbuffers' low-level table API. The slot order is fixed by the
// Arrow columnar format; a slot's vtable offset is 4 + 2 * index.
//
// Only the slots this reader and writer touch are named. Structs are read by
// memcpy from verified vectors, so their in-memory alignment never matters.

#include <bit>
#include <cstdint>

#include <flatbuffers/flatbuffers.h>

namespace orbel::store::arrow::fb {

constexpr flatbuffers::voffset_t slot(int index) {
  return static_cast<flatbuffers::voffset_t>(4 + 2 * index);
}

// MetadataVersion values.
constexpr std::int16_t kVersionV4 = 3;
constexpr std::int16_t kVersionV5 = 4;

// Type union tags.
enum class TypeTag : std::uint8_t {
  None = 0,
  Null = 1,
  Int = 2,
  FloatingPoint = 3,
  Binary = 4,
  Utf8 = 5,
  Bool = 6,
  Decimal = 7,
  Date = 8,
  Time = 9,
  Timestamp = 10,
  Interval = 11,
  List = 12,
  Struct = 13,
  Union = 14,
  FixedSizeBinary = 15,
  FixedSizeList = 16,
  Map = 17,
  Duration = 18,
  LargeBinary = 19,
  LargeUtf8 = 20,
  LargeList = 21,
  RunEndEncoded = 22,
  BinaryView = 23,
  Utf8View = 24,
  ListView = 25,
  LargeListView = 26,
};

// MessageHeader union tags.
enum class HeaderTag : std::uint8_t {
  None = 0,
  Schema = 1,
  DictionaryBatch = 2,
  RecordBatch = 3,
  Tensor = 4,
  SparseTensor = 5,
};

namespace schema {
constexpr auto kEndianness = slot(0);
constexpr auto kFields = slot(1);
}  // namespace schema

namespace field {
constexpr auto kName = slot(0);
constexpr auto kNullable = slot(1);
constexpr auto kTypeType = slot(2);
constexpr auto kType = slot(3);
constexpr auto kDictionary = slot(4);
constexpr auto kChildren = slot(5);
}  // namespace field

namespace int_type {
constexpr auto kBitWidth = slot(0);
constexpr auto kIsSigned = slot(1);
}  // namespace int_type

namespace float_type {
constexpr auto kPrecision = slot(0);  // 0 half, 1 single, 2 double
}

namespace timestamp_type {
constexpr auto kUnit = slot(0);  // 0 s, 1 ms, 2 us, 3 ns
constexpr auto kTimezone = slot(1);
}  // namespace timestamp_type

namespace union_type {
constexpr auto kMode = slot(0);  // 0 sparse, 1 dense
}

namespace fixed_size_list_type {
constexpr auto kListSize = slot(0);
}  // namespace fixed_size_list_type

namespace dictionary_encoding {
constexpr auto kId = slot(0);
constexpr auto kIndexType = slot(1);  // an Int table; absent means signed 32-bit
}  // namespace dictionary_encoding

namespace dictionary_batch {
constexpr auto kId = slot(0);
constexpr auto kData = slot(1);  // a RecordBatch table
constexpr auto kIsDelta = slot(2);
}  // namespace dictionary_batch

namespace body_compression {
constexpr auto kCodec = slot(0);  // 0 LZ4_FRAME, 1 ZSTD
}  // namespace body_compression

namespace message {
constexpr auto kVersion = slot(0);
constexpr auto kHeaderType = slot(1);
constexpr auto kHeader = slot(2);
constexpr auto kBodyLength = slot(3);
}  // namespace message

namespace record_batch {
constexpr auto kLength = slot(0);
constexpr auto kNodes = slot(1);
constexpr auto kBuffers = slot(2);
constexpr auto kCompression = slot(3);
constexpr auto kVariadicCounts = slot(4);
}  // namespace record_batch

namespace footer {
constexpr auto kVersion = slot(0);
constexpr auto kSchema = slot(1);
constexpr auto kDictionaries = slot(2);
constexpr auto kRecordBatches = slot(3);
}  // namespace footer

// struct FieldNode { length: long; null_count: long }
struct FieldNode {
  std::int64_t length;
  std::int64_t null_count;
};
// struct Buffer { offset: long; length: long }
struct BufferRef {
  std::int64_t offset;
  std::int64_t length;
};
// struct Block { offset: long; metaDataLength: int; (4 bytes padding) bodyLength: long }
struct Block {
  std::int64_t offset;
  std::int32_t meta_length;
  std::int32_t padding;
  std::int64_t body_length;
};
static_assert(sizeof(FieldNode) == 16 && sizeof(BufferRef) == 16 && sizeof(Block) == 24);
static_assert(std::endian::native == std::endian::little, "the IPC layout is written little-endian");

}  // namespace orbel::store::arrow::fb
