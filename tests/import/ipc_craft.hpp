/*
 * Turns plain descriptions of columns and batches into the bytes of an Arrow IPC file or of a lone
 * schema message. FieldSpec trees become the schema, while each BatchSpec becomes a framed message
 * followed by its body; file notes where each message starts and lists those places in the footer,
 * written last. FlatBuffers cannot start a string, vector or table while another table is open, so
 * the helpers finish all children before StartTable. Nodes, buffers and lengths are not checked
 * against the schema or each other, so contradictory input is written as it stands.
 */
#pragma once
// Small Arrow IPC files made from flatbuffers by hand, for the reader's
// refusals: any schema of primitive, list and dictionary-encoded fields, and
// record and dictionary batches with the nodes and buffers given verbatim.

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/arrow/detail/fb_tables.hpp"

namespace orbel::import::ipc_craft {

namespace fb = store::arrow::fb;
using Builder = flatbuffers::FlatBufferBuilder;
using TableRef = flatbuffers::Offset<flatbuffers::Table>;

// The tag decides which of the number members is used; the others are ignored.
struct FieldSpec {
  std::string name;
  fb::TypeTag tag = fb::TypeTag::Int;
  int int_bits = 32;          // Int
  int float_precision = 2;    // FloatingPoint
  int list_size = 0;          // FixedSizeList
  std::vector<FieldSpec> children;
  // When set, tag describes the dictionary's values, while the column itself is declared as signed
  // 32-bit indices.
  std::optional<std::int64_t> dictionary_id;
};

// length is written as given and not derived from nodes. Arrow matches nodes and buffers to the
// schema by position, with a parent before its children, so their order must follow the fields.
struct BatchSpec {
  std::int64_t length = 0;
  std::vector<fb::FieldNode> nodes;
  std::vector<std::string> buffers;  // laid out one after another, 8-byte aligned
  // Only declares the codec: the buffers are not compressed here, so the caller supplies the bytes
  // exactly as they should appear.
  std::optional<std::int8_t> codec;  // body compression
  std::vector<std::int64_t> variadic;  // data buffers of each view array
  std::int64_t dictionary_id = 0;    // dictionary batches
  bool delta = false;
};

inline TableRef end(Builder& b, flatbuffers::uoffset_t s) { return TableRef(b.EndTable(s)); }

// The last argument of AddElement is the default, and a value equal to it is not stored. A float
// precision of 0 is thus left out, and a reader falls back to the default. Tags without a case get
// an empty table.
inline TableRef type_table(Builder& b, FieldSpec const& f) {
  auto s = b.StartTable();
  switch (f.tag) {
    case fb::TypeTag::Int:
      b.AddElement<std::int32_t>(fb::int_type::kBitWidth, f.int_bits, 0);
      b.AddElement<std::uint8_t>(fb::int_type::kIsSigned, 1, 0);
      break;
    case fb::TypeTag::FloatingPoint: b.AddElement<std::int16_t>(fb::float_type::kPrecision, static_cast<std::int16_t>(f.float_precision), 0); break;
    case fb::TypeTag::FixedSizeList: b.AddElement<std::int32_t>(fb::fixed_size_list_type::kListSize, f.list_size, 0); break;
    default: break;
  }
  return end(b, s);
}

inline TableRef field_table(Builder& b, FieldSpec const& f) {
  std::vector<TableRef> kids;
  // Children are built depth first, before this field's own table is opened.
  for (auto const& c : f.children) kids.push_back(field_table(b, c));
  auto name = b.CreateString(f.name);
  auto type = type_table(b, f);
  auto children = b.CreateVector(kids);
  TableRef dict;
  if (f.dictionary_id) {
    auto index = b.StartTable();
    b.AddElement<std::int32_t>(fb::int_type::kBitWidth, 32, 0);
    b.AddElement<std::uint8_t>(fb::int_type::kIsSigned, 1, 0);
    auto index_ref = end(b, index);
    auto d = b.StartTable();
    // With -1 as the default, an id of 0 is stored and not left out.
    b.AddElement<std::int64_t>(fb::dictionary_encoding::kId, *f.dictionary_id, -1);
    b.AddOffset(fb::dictionary_encoding::kIndexType, index_ref);
    dict = end(b, d);
  }
  auto s = b.StartTable();
  b.AddOffset(fb::field::kName, name);
  b.AddElement<std::uint8_t>(fb::field::kNullable, 1, 0);
  b.AddElement<std::uint8_t>(fb::field::kTypeType, static_cast<std::uint8_t>(f.tag), 0);
  b.AddOffset(fb::field::kType, type);
  if (f.dictionary_id) b.AddOffset(fb::field::kDictionary, dict);
  b.AddOffset(fb::field::kChildren, children);
  return end(b, s);
}

inline TableRef schema_table(Builder& b, std::vector<FieldSpec> const& fields) {
  std::vector<TableRef> fs;
  for (auto const& f : fields) fs.push_back(field_table(b, f));
  auto v = b.CreateVector(fs);
  auto s = b.StartTable();
  b.AddOffset(fb::schema::kFields, v);
  return end(b, s);
}

inline std::string pad8(std::string s) {
  // Rounds the size up to a multiple of 8: 5 becomes 8, while 0 and 8 stay as they are.
  s.resize((s.size() + 7) / 8 * 8, '\0');
  return s;
}

// One encapsulated message: continuation marker, length, flatbuffer, padding.
inline std::string frame(Builder& b) {
  // The builder must be finished before this call, since only then is its buffer complete.
  std::string meta(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  meta = pad8(meta);
  // The length counts the padding but not these 8 leading bytes: 50 bytes of metadata give a
  // length of 56 and a result of 64. The body that follows therefore stays 8-byte aligned. Both
  // integers are copied in the host's byte order.
  std::int32_t marker = -1, len = static_cast<std::int32_t>(meta.size());
  std::string out(reinterpret_cast<const char*>(&marker), 4);
  out.append(reinterpret_cast<const char*>(&len), 4);
  return out + meta;
}

// A vector of `n` structs of `size` bytes each, in order.
inline flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> struct_vector(Builder& b, void const* data, std::size_t n,
                                                                             std::size_t size) {
  // The length is given in 8-byte units to get that alignment, so size must be a multiple of 8.
  // Three structs of 16 bytes start a vector of 6 units, but EndVector stores the count 3.
  b.StartVector(n * size / 8, 8);  // the structs' bytes, aligned for their 8-byte members
  auto const* p = static_cast<const std::uint8_t*>(data);
  // The builder grows from the end towards the front, so the last struct is pushed first. With n
  // at 0 the loop does not run and data is not read.
  for (std::size_t i = n; i-- > 0;) b.PushBytes(p + i * size, size);
  return flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>>(b.EndVector(n));
}

inline TableRef record_batch_table(Builder& b, BatchSpec const& spec, std::int64_t& body_len) {
  std::vector<fb::BufferRef> refs;
  std::int64_t at = 0;
  for (auto const& buf : spec.buffers) {
    // The entry keeps the true size while the offset advances by the padded one: buffers of 5 and
    // 12 bytes give {0, 5} and {8, 12}, and body_len becomes 24.
    refs.push_back({at, static_cast<std::int64_t>(buf.size())});
    at += static_cast<std::int64_t>(pad8(buf).size());
  }
  body_len = at;
  auto nodes = struct_vector(b, spec.nodes.data(), spec.nodes.size(), sizeof(fb::FieldNode));
  auto bufs = struct_vector(b, refs.data(), refs.size(), sizeof(fb::BufferRef));
  auto variadic = b.CreateVector(spec.variadic);
  TableRef comp;
  if (spec.codec) {
    auto s = b.StartTable();
    b.AddElement<std::int8_t>(fb::body_compression::kCodec, *spec.codec, -1);
    comp = end(b, s);
  }
  auto s = b.StartTable();
  b.AddElement<std::int64_t>(fb::record_batch::kLength, spec.length, -1);
  b.AddOffset(fb::record_batch::kNodes, nodes);
  b.AddOffset(fb::record_batch::kBuffers, bufs);
  if (spec.codec) b.AddOffset(fb::record_batch::kCompression, comp);
  // The vector is built in any case but linked only when it has entries, so other batches lack the
  // field altogether.
  if (!spec.variadic.empty()) b.AddOffset(fb::record_batch::kVariadicCounts, variadic);
  return end(b, s);
}

inline std::string message(BatchSpec const& spec, bool dictionary, std::int64_t& body_len) {
  Builder b;
  auto rb = record_batch_table(b, spec, body_len);
  TableRef header = rb;
  // A dictionary batch wraps the record batch table in one more table with its id; the header type
  // below has to change with it, as it tells a reader how to interpret the header.
  if (dictionary) {
    auto s = b.StartTable();
    b.AddElement<std::int64_t>(fb::dictionary_batch::kId, spec.dictionary_id, -1);
    b.AddOffset(fb::dictionary_batch::kData, rb);
    // The default of 2 matches neither value, so the flag is stored even when false.
    b.AddElement<std::uint8_t>(fb::dictionary_batch::kIsDelta, spec.delta ? 1 : 0, 2);
    header = end(b, s);
  }
  auto s = b.StartTable();
  b.AddElement<std::int16_t>(fb::message::kVersion, fb::kVersionV5, 0);
  b.AddElement<std::uint8_t>(fb::message::kHeaderType,
                             static_cast<std::uint8_t>(dictionary ? fb::HeaderTag::DictionaryBatch : fb::HeaderTag::RecordBatch), 0);
  b.AddOffset(fb::message::kHeader, header);
  b.AddElement<std::int64_t>(fb::message::kBodyLength, body_len, -1);
  b.Finish(end(b, s));
  return frame(b);
}

inline std::string file(std::vector<FieldSpec> const& fields, std::vector<BatchSpec> const& dicts,
                        std::vector<BatchSpec> const& batches) {
  // The explicit length keeps the two zero bytes, which a plain C string would lose, and lets the
  // first message start at offset 8.
  std::string out("ARROW1\0\0", 8);
  std::vector<fb::Block> dict_blocks, batch_blocks;
  auto put = [&](BatchSpec const& spec, bool dictionary, std::vector<fb::Block>& blocks) {
    std::int64_t body_len = 0;
    auto meta = message(spec, dictionary, body_len);
    // The offset is taken before the message is appended. The metadata size includes the marker
    // and length that frame puts in front, and the body length comes from message.
    fb::Block blk{static_cast<std::int64_t>(out.size()), static_cast<std::int32_t>(meta.size()), 0, body_len};
    out += meta;
    // Must pad just as record_batch_table did, or the offsets stored in the metadata would miss
    // their buffers.
    for (auto const& buf : spec.buffers) out += pad8(buf);
    blocks.push_back(blk);
  };
  for (auto const& d : dicts) put(d, true, dict_blocks);
  for (auto const& rb : batches) put(rb, false, batch_blocks);
  Builder b;
  auto schema = schema_table(b, fields);
  auto dv = struct_vector(b, dict_blocks.data(), dict_blocks.size(), sizeof(fb::Block));
  auto bv = struct_vector(b, batch_blocks.data(), batch_blocks.size(), sizeof(fb::Block));
  auto s = b.StartTable();
  b.AddElement<std::int16_t>(fb::footer::kVersion, fb::kVersionV5, 0);
  b.AddOffset(fb::footer::kSchema, schema);
  b.AddOffset(fb::footer::kDictionaries, dv);
  b.AddOffset(fb::footer::kRecordBatches, bv);
  b.Finish(end(b, s));
  std::string footer(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
  out += footer;
  // A reader starts at the end: the 6 magic bytes, before them this 4-byte length, and before that
  // the footer, which is why the length counts the footer alone.
  auto len = static_cast<std::int32_t>(footer.size());
  out.append(reinterpret_cast<const char*>(&len), 4);
  out += "ARROW1";
  return out;
}

// The schema as an encapsulated IPC schema message, as Parquet writers store
// it (before base64).
inline std::string schema_message(std::vector<FieldSpec> const& fields) {
  Builder b;
  auto schema = schema_table(b, fields);
  auto s = b.StartTable();
  // No body length is set, as a schema message has no body.
  b.AddElement<std::int16_t>(fb::message::kVersion, fb::kVersionV5, 0);
  b.AddElement<std::uint8_t>(fb::message::kHeaderType, static_cast<std::uint8_t>(fb::HeaderTag::Schema), 0);
  b.AddOffset(fb::message::kHeader, schema);
  b.Finish(end(b, s));
  return frame(b);
}

inline std::string base64(std::string const& in) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Comparing i + 2 with the size avoids a subtraction that would wrap for inputs shorter than 3
  // bytes. The casts to uint8_t keep bytes from 0x80 up from being sign-extended into their
  // neighbours.
  for (; i + 2 < in.size(); i += 3) {
    auto n = (static_cast<std::uint8_t>(in[i]) << 16) | (static_cast<std::uint8_t>(in[i + 1]) << 8) | static_cast<std::uint8_t>(in[i + 2]);
    for (int k = 3; k >= 0; --k) out += kChars[(n >> (6 * k)) & 63];
  }
  // One or two bytes are left over. "M" (77) is shifted to the top of the 24 bits, giving indices
  // 19 and 16, so "TQ=="; "Ma" fills a third character and gives "TWE=".
  if (i < in.size()) {
    auto n = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    out += kChars[(n >> 18) & 63];
    out += kChars[(n >> 12) & 63];
    out += i + 1 < in.size() ? kChars[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace orbel::import::ipc_craft
