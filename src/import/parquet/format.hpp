/*
 * Plain structs for what a Parquet file says about itself, filled by read_file_meta and
 * read_page_header. FileMeta holds the schema and the row groups, whose column chunks give the
 * offsets at which pages, each with its own PageHeader, are found. Types, codecs and encodings are
 * kept as raw integers and the enums serve to compare them, so an unknown code survives decoding
 * and can be named in a message.
 */
#pragma once
// Parquet file metadata and page headers, decoded from their thrift compact
// form. Only the fields the reader uses are kept; unknown fields are skipped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/parquet/thrift.hpp"

namespace orbel::import::parquet {

// The values of these enums are the numbers stored in files, so they must not be renumbered.
enum class Physical : std::int32_t { Boolean = 0, Int32 = 1, Int64 = 2, Int96 = 3, Float = 4, Double = 5, ByteArray = 6, FixedLenByteArray = 7 };
enum class Repetition : std::int32_t { Required = 0, Optional = 1, Repeated = 2 };
// The number 1 is left unassigned here, and encoding_name prints it as a number.
enum class Encoding : std::int32_t {
  Plain = 0,
  PlainDictionary = 2,
  Rle = 3,
  BitPacked = 4,
  DeltaBinaryPacked = 5,
  DeltaLengthByteArray = 6,
  DeltaByteArray = 7,
  RleDictionary = 8,
  ByteStreamSplit = 9,
};
enum class Codec : std::int32_t { Uncompressed = 0, Snappy = 1, Gzip = 2, Lzo = 3, Brotli = 4, Lz4 = 5, Zstd = 6, Lz4Raw = 7 };
enum class PageType : std::int32_t { Data = 0, Index = 1, Dictionary = 2, DataV2 = 3 };

std::string encoding_name(std::int32_t e);
std::string codec_name(std::int32_t c);

// The logical type union's member that is set, with an integer's width and sign.
struct LogicalType {
  // Each value is the field id of that member in the thrift union, which read_logical stores
  // directly; hence the gap at 9.
  enum Kind : std::int16_t {
    None = 0, String = 1, Map = 2, List = 3, Enum = 4, Decimal = 5, Date = 6, Time = 7, Timestamp = 8,
    Integer = 10, Unknown = 11, Json = 12, Bson = 13, Uuid = 14, Float16 = 15,
  };
  // A plain integer, since it may hold an id that Kind doesn't list.
  std::int16_t kind = None;
  std::int32_t bit_width = 0;
  bool is_signed = true;
};

// One node of the schema tree, which the file stores as a flat list, parents before their
// children; `num_children` is what lets a reader rebuild the nesting.
struct SchemaElement {
  std::optional<std::int32_t> type;  // Physical; absent for groups
  // The byte width of a FixedLenByteArray value; 0 when the file doesn't give one.
  std::int32_t type_length = 0;
  std::optional<std::int32_t> repetition;
  std::string name;
  std::int32_t num_children = 0;
  std::optional<std::int32_t> converted_type;
  LogicalType logical;
};

// Describes one column within one row group. `path` holds the names from below the schema root
// down to the leaf.
struct ColumnMeta {
  std::int32_t type = 0;
  std::vector<std::string> path;
  std::int32_t codec = 0;
  // Counts nulls as well, so it can exceed the number of dense values decoded from the pages.
  std::int64_t num_values = 0;
  std::int64_t total_uncompressed_size = 0;
  std::int64_t total_compressed_size = 0;
  std::int64_t data_page_offset = 0;
  std::optional<std::int64_t> dictionary_page_offset;
};

struct RowGroupMeta {
  std::vector<ColumnMeta> columns;
  std::int64_t num_rows = 0;
};

struct FileMeta {
  std::vector<SchemaElement> schema;
  std::int64_t num_rows = 0;
  std::vector<RowGroupMeta> row_groups;
  // A vector rather than a map, which keeps file order and duplicates.
  std::vector<std::pair<std::string, std::string>> key_values;
};

struct DataPageHeader {
  std::int32_t num_values = 0;
  std::int32_t encoding = 0;
  std::int32_t definition_level_encoding = 0;
  std::int32_t repetition_level_encoding = 0;
};

// The level lengths are needed because in this page form the levels are stored uncompressed ahead
// of the values; `is_compressed` concerns the values alone.
struct DataPageHeaderV2 {
  std::int32_t num_values = 0;
  std::int32_t num_nulls = 0;
  std::int32_t num_rows = 0;
  std::int32_t encoding = 0;
  std::int32_t definition_levels_byte_length = 0;
  std::int32_t repetition_levels_byte_length = 0;
  bool is_compressed = true;
};

struct DictionaryPageHeader {
  std::int32_t num_values = 0;
  std::int32_t encoding = 0;
};

// Both sizes leave out the header itself. Of the three optionals, those present in the file are
// set.
struct PageHeader {
  std::int32_t type = 0;
  std::int32_t uncompressed_page_size = 0;
  std::int32_t compressed_page_size = 0;
  std::optional<DataPageHeader> data;
  std::optional<DataPageHeaderV2> data_v2;
  std::optional<DictionaryPageHeader> dictionary;
};

// Each returns false with the reader's error set on malformed input.
bool read_file_meta(CompactReader& r, FileMeta& out);
bool read_page_header(CompactReader& r, PageHeader& out);

}  // namespace orbel::import::parquet
