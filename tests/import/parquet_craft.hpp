/*
 * Builds a whole one-column file in a string: magic, pages, footer, footer length, magic. A test
 * fills a Column with Pages, page_bytes puts a header before each payload, and file() joins them
 * and records their offsets in the footer. Thrift only appends, so fields must be written in their
 * final order and each begin() needs its end(). Values are not checked against each other, which
 * lets a test describe a file that contradicts itself.
 */
#pragma once
// Small Parquet files made byte by byte, for the reader's refusals: a thrift
// compact encoder and the few structures a one-column file needs.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orbel::import::parquet_craft {

class Thrift {
 public:
  std::string bytes;

  // Writes no byte: a struct only restarts the field ids, so the next delta counts from 0.
  void begin() { last_.push_back(0); }
  void end() {
    bytes.push_back(0);
    last_.pop_back();
  }
  // A rise of 1 to 15 over the previous id shares one byte with the type: id 3 after id 1 with
  // type 5 gives 0x25. Otherwise the type stands alone and the id follows.
  void field(int id, int type) {
    int delta = id - last_.back();
    if (delta > 0 && delta <= 15) {
      bytes.push_back(static_cast<char>((delta << 4) | type));
    } else {
      bytes.push_back(static_cast<char>(type));
      zigzag(id);
    }
    last_.back() = id;
  }
  void i32(int id, std::int64_t v) { field(id, 5), zigzag(v); }
  void i64(int id, std::int64_t v) { field(id, 6), zigzag(v); }
  void str(int id, std::string const& s) { field(id, 8), varint(s.size()), bytes += s; }
  // The value is the type itself, so no byte follows.
  void boolean(int id, bool v) { field(id, v ? 1 : 2); }
  void struct_field(int id) { field(id, 12), begin(); }
  // Writes only the header; the caller must append exactly n elements, without field headers. Two
  // structs (type 12) give 0x2c.
  void list_field(int id, int elem_type, std::size_t n) {
    field(id, 9);
    if (n < 15) {
      bytes.push_back(static_cast<char>((n << 4) | static_cast<std::size_t>(elem_type)));
    } else {
      bytes.push_back(static_cast<char>(0xf0 | elem_type));
      varint(n);
    }
  }
  // Low seven bits go first, and the high bit marks that more follow: 300 becomes 0xAC 0x02.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      bytes.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    bytes.push_back(static_cast<char>(v));
  }
  // Folds the sign into the lowest bit so that small negatives stay short: -1 becomes 1 and 1
  // becomes 2.
  void zigzag(std::int64_t v) { varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }

 private:
  std::vector<int> last_{0};
};

struct Page {
  int type = 0;  // 0 data v1, 2 dictionary, 3 data v2
  int num_values = 0;
  int encoding = 0;
  int level_encoding = 3;  // RLE
  std::string payload;     // as stored (already compressed)
  int uncompressed_size = -1;  // -1: the payload's size
  int compressed_size = -1;    // -1: the payload's size
  int v2_def_bytes = 0;
};

struct Column {
  std::string name = "x";
  int physical = 1;  // INT32
  int repetition = 0;
  int codec = 0;
  std::vector<Page> pages;
  int type_length = 0;
};

// A size of 0 or more overrides the payload's own in the header alone; the payload is still
// appended whole.
inline std::string page_bytes(Page const& p) {
  Thrift t;
  t.begin();
  t.i32(1, p.type);
  t.i32(2, p.uncompressed_size >= 0 ? p.uncompressed_size : static_cast<int>(p.payload.size()));
  t.i32(3, p.compressed_size >= 0 ? p.compressed_size : static_cast<int>(p.payload.size()));
  if (p.type == 0) {
    t.struct_field(5);
    t.i32(1, p.num_values);
    t.i32(2, p.encoding);
    t.i32(3, p.level_encoding);
    t.i32(4, p.level_encoding);
    t.end();
  } else if (p.type == 2) {
    t.struct_field(7);
    t.i32(1, p.num_values);
    t.i32(2, p.encoding);
    t.end();
  } else {
    t.struct_field(8);
    t.i32(1, p.num_values);
    t.i32(2, 0);
    t.i32(3, p.num_values);
    t.i32(4, p.encoding);
    t.i32(5, p.v2_def_bytes);
    t.i32(6, 0);
    t.end();
  }
  t.end();
  return t.bytes + p.payload;
}

// One row group holding `rows` rows of the column; `arrow_schema` (base64)
// is stored under "ARROW:schema" when given. `list` makes the column the
// element of a standard three-level LIST.
inline std::string file(Column const& c, std::int64_t rows, std::string const& arrow_schema = {}, bool list = false) {
  std::string out = "PAR1";
  std::int64_t offset = 4;
  std::string chunk;
  std::int64_t values = 0;
  std::optional<std::int64_t> dict_offset;
  std::int64_t data_offset = -1;
  for (auto const& p : c.pages) {
    // Offsets count from the start of the file, past the 4-byte magic. With a first dictionary
    // page of 40 bytes, header included, the dictionary is at 4 and the data at 44.
    if (p.type == 2 && !dict_offset) dict_offset = offset + static_cast<std::int64_t>(chunk.size());
    if (p.type != 2 && data_offset < 0) data_offset = offset + static_cast<std::int64_t>(chunk.size());
    // Dictionary entries are not column values, so they stay out of the total.
    if (p.type != 2) values += p.num_values;
    chunk += page_bytes(p);
  }
  if (data_offset < 0) data_offset = offset;
  out += chunk;

  Thrift t;
  t.begin();
  t.i32(1, 2);
  // The schema tree is stored flat, parents first: root and column make 2, while root, outer
  // group, `list` and `item` make 4. Field 5 holds each parent's child count.
  t.list_field(2, 12, list ? 4 : 2);
  t.begin();
  t.str(4, "schema");
  t.i32(5, 1);
  t.end();
  if (list) {
    t.begin();
    t.i32(3, 1);
    t.str(4, c.name);
    t.i32(5, 1);
    t.i32(6, 3);  // LIST
    t.end();
    t.begin();
    t.i32(3, 2);
    t.str(4, "list");
    t.i32(5, 1);
    t.end();
  }
  t.begin();
  t.i32(1, c.physical);
  if (c.type_length) t.i32(2, c.type_length);
  t.i32(3, c.repetition);
  t.str(4, list ? "item" : c.name);
  t.end();
  t.i64(3, rows);
  t.list_field(4, 12, 1);
  t.begin();  // row group
  t.list_field(1, 12, 1);
  t.begin();  // column chunk
  t.i64(2, offset);
  t.struct_field(3);
  t.i32(1, c.physical);
  t.list_field(2, 5, 1);
  t.zigzag(0);
  t.list_field(3, 8, 1);
  // A list element has no field header, so str() cannot write it.
  t.varint(c.name.size());
  t.bytes += c.name;
  t.i32(4, c.codec);
  t.i64(5, values);
  t.i64(6, static_cast<std::int64_t>(chunk.size()));
  t.i64(7, static_cast<std::int64_t>(chunk.size()));
  t.i64(9, data_offset);
  if (dict_offset) t.i64(11, *dict_offset);
  t.end();
  t.end();
  t.i64(2, static_cast<std::int64_t>(chunk.size()));
  t.i64(3, rows);
  t.end();
  if (!arrow_schema.empty()) {
    t.list_field(5, 12, 1);
    t.begin();
    t.str(1, "ARROW:schema");
    t.str(2, arrow_schema);
    t.end();
  }
  t.end();
  out += t.bytes;
  // The length sits just before the closing magic, so a reader can find the footer from the end.
  // Its bytes are copied in host order, which must be little-endian.
  auto len = static_cast<std::uint32_t>(t.bytes.size());
  out.append(reinterpret_cast<const char*>(&len), 4);
  out += "PAR1";
  return out;
}

inline std::string int32s(std::vector<std::int32_t> const& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}
inline std::string floats(std::vector<float> const& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}
inline std::string le32(std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

}  // namespace orbel::import::parquet_craft
