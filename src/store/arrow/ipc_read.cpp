// Arrow IPC file reader for untrusted files.
//
// Order of trust: the magic and the footer length are checked against the
// file size; the footer and each record-batch message are verified as
// flatbuffers (every table, vector and string we touch lies inside its
// buffer) before any slot is read; each block must lie before the footer; each
// body buffer must lie inside its message body; and each buffer must be long
// enough for the column length it claims. Only then is data read, by pread of
// exactly the buffers of the chosen columns.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "core/try.hpp"
#include "store/arrow/detail/fb_tables.hpp"
#include "store/arrow/ipc.hpp"

namespace orbel::store::arrow {

using core::CoreError;
using core::Result;
using core::Status;
using flatbuffers::Table;
using flatbuffers::Verifier;

namespace {

constexpr std::uint64_t kMagicLen = 6;
// Leading magic with its padding, trailing footer length and magic.
constexpr std::uint64_t kFrameBytes = 8 + 4 + kMagicLen;

class Reader;

CoreError arrow_error(std::filesystem::path const& path, std::string_view what) {
  return CoreError::format(fmt::format("arrow: {}: {}", core::path_text(path), what));
}

bool add_ok(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }
bool mul_ok(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// ---- flatbuffer verification of the slots we read ---------------------------

bool verify_vector(Verifier& v, Table const* t, flatbuffers::voffset_t slot, std::size_t elem_size) {
  if (!t->VerifyOffset(v, slot)) return false;
  auto const* p = t->GetPointer<const std::uint8_t*>(slot);
  return p == nullptr || v.VerifyVectorOrString(p, elem_size);
}

bool verify_string(Verifier& v, Table const* t, flatbuffers::voffset_t slot) {
  return t->VerifyOffset(v, slot) && v.VerifyString(t->GetPointer<const flatbuffers::String*>(slot));
}

bool verify_type(Verifier& v, Table const* t, fb::TypeTag tag) {
  if (!t->VerifyTableStart(v)) return false;
  bool ok = true;
  switch (tag) {
    case fb::TypeTag::Int:
      ok = t->VerifyField<std::int32_t>(v, fb::int_type::kBitWidth, 4) &&
           t->VerifyField<std::uint8_t>(v, fb::int_type::kIsSigned, 1);
      break;
    case fb::TypeTag::FloatingPoint: ok = t->VerifyField<std::int16_t>(v, fb::float_type::kPrecision, 2); break;
    case fb::TypeTag::Timestamp:
      ok = t->VerifyField<std::int16_t>(v, fb::timestamp_type::kUnit, 2) &&
           verify_string(v, t, fb::timestamp_type::kTimezone);
      break;
    case fb::TypeTag::Union: ok = t->VerifyField<std::int16_t>(v, fb::union_type::kMode, 2); break;
    case fb::TypeTag::Date:
      ok = t->VerifyField<std::int16_t>(v, fb::slot(0), 2);  // unit: 0 day, 1 millisecond
      break;
    case fb::TypeTag::Time:
      ok = t->VerifyField<std::int32_t>(v, fb::slot(1), 4);  // bitWidth
      break;
    case fb::TypeTag::Decimal:
      ok = t->VerifyField<std::int32_t>(v, fb::slot(2), 4);  // bitWidth
      break;
    default: break;
  }
  return ok && v.EndTable();
}

bool verify_field(Verifier& v, Table const* t) {
  if (!t->VerifyTableStart(v) || !verify_string(v, t, fb::field::kName) ||
      !t->VerifyField<std::uint8_t>(v, fb::field::kNullable, 1) ||
      !t->VerifyField<std::uint8_t>(v, fb::field::kTypeType, 1) || !t->VerifyOffset(v, fb::field::kType) ||
      !t->VerifyOffset(v, fb::field::kDictionary) || !verify_vector(v, t, fb::field::kChildren, 4))
    return false;
  if (auto const* type = t->GetPointer<const Table*>(fb::field::kType)) {
    auto tag = static_cast<fb::TypeTag>(t->GetField<std::uint8_t>(fb::field::kTypeType, 0));
    if (!verify_type(v, type, tag)) return false;
  }
  if (auto const* kids = t->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::field::kChildren)) {
    for (flatbuffers::uoffset_t i = 0; i < kids->size(); ++i)
      if (!verify_field(v, kids->Get(i))) return false;
  }
  return v.EndTable();
}

bool verify_schema(Verifier& v, Table const* t) {
  if (!t->VerifyTableStart(v) || !t->VerifyField<std::int16_t>(v, fb::schema::kEndianness, 2) ||
      !verify_vector(v, t, fb::schema::kFields, 4))
    return false;
  if (auto const* fields = t->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::schema::kFields)) {
    for (flatbuffers::uoffset_t i = 0; i < fields->size(); ++i)
      if (!verify_field(v, fields->Get(i))) return false;
  }
  return v.EndTable();
}

bool verify_footer(Verifier& v, Table const* t) {
  if (!t->VerifyTableStart(v) || !t->VerifyField<std::int16_t>(v, fb::footer::kVersion, 2) ||
      !t->VerifyOffset(v, fb::footer::kSchema) || !verify_vector(v, t, fb::footer::kDictionaries, sizeof(fb::Block)) ||
      !verify_vector(v, t, fb::footer::kRecordBatches, sizeof(fb::Block)))
    return false;
  auto const* schema = t->GetPointer<const Table*>(fb::footer::kSchema);
  return (schema == nullptr || verify_schema(v, schema)) && v.EndTable();
}

bool verify_record_batch(Verifier& v, Table const* t) {
  return t->VerifyTableStart(v) && t->VerifyField<std::int64_t>(v, fb::record_batch::kLength, 8) &&
         verify_vector(v, t, fb::record_batch::kNodes, sizeof(fb::FieldNode)) &&
         verify_vector(v, t, fb::record_batch::kBuffers, sizeof(fb::BufferRef)) &&
         t->VerifyOffset(v, fb::record_batch::kCompression) &&
         verify_vector(v, t, fb::record_batch::kVariadicCounts, 8) && v.EndTable();
}

// Root table of a flatbuffer, or null when the root offset is out of range.
Table const* root_table(Verifier& v, std::uint8_t const* buf) {
  auto off = v.VerifyOffset(0);
  return off == 0 ? nullptr : reinterpret_cast<Table const*>(buf + off);
}

template <class T>
std::vector<T> struct_vector(Table const* t, flatbuffers::voffset_t slot) {
  std::vector<T> out;
  auto const* vec = t->GetPointer<const flatbuffers::Vector<std::uint8_t>*>(slot);
  if (vec == nullptr) return out;
  // A struct vector's size counts structs; the verifier checked size * sizeof(T).
  out.resize(vec->size());
  if (!out.empty()) std::memcpy(out.data(), vec->Data(), out.size() * sizeof(T));
  return out;
}

// ---- schema ----------------------------------------------------------------

// Nodes and buffers one field takes in a record batch, children included.
struct Layout {
  std::size_t nodes = 0;
  std::size_t buffers = 0;
  std::size_t views = 0;  // view-typed arrays: each takes variadic data buffers
  bool has_validity = true;
};

struct ReadField {
  Field field;
  Layout layout;
};

std::string int_name(std::int32_t width, bool is_signed) {
  return fmt::format("{}Int{}", is_signed ? "" : "U", width);
}

Result<DataType> convert_type(std::filesystem::path const& path, fb::TypeTag tag, Table const* t) {
  auto get16 = [&](flatbuffers::voffset_t s, std::int16_t def) {
    return t ? t->GetField<std::int16_t>(s, def) : def;
  };
  auto get32 = [&](flatbuffers::voffset_t s, std::int32_t def) {
    return t ? t->GetField<std::int32_t>(s, def) : def;
  };
  switch (tag) {
    case fb::TypeTag::Int: {
      auto width = get32(fb::int_type::kBitWidth, 0);
      bool is_signed = t && t->GetField<std::uint8_t>(fb::int_type::kIsSigned, 0) != 0;
      if (width != 8 && width != 16 && width != 32 && width != 64)
        return std::unexpected(arrow_error(path, fmt::format("integer bit width {} is not valid", width)));
      if (width == 64) return is_signed ? DataType::int64() : DataType::uint64();
      if (width == 32 && !is_signed) return DataType::uint32();
      return DataType::other(int_name(width, is_signed));
    }
    case fb::TypeTag::FloatingPoint:
      switch (get16(fb::float_type::kPrecision, 0)) {
        case 0: return DataType::other("Float16");
        case 1: return DataType::float32();
        case 2: return DataType::float64();
        default: return std::unexpected(arrow_error(path, "floating-point precision is not valid"));
      }
    case fb::TypeTag::Bool: return DataType::boolean();
    case fb::TypeTag::Utf8: return DataType::utf8();
    case fb::TypeTag::LargeUtf8: return DataType::large_utf8();
    case fb::TypeTag::Timestamp: {
      auto unit = get16(fb::timestamp_type::kUnit, 0);
      if (unit < 0 || unit > 3) return std::unexpected(arrow_error(path, fmt::format("time unit {} is not valid", unit)));
      std::optional<std::string> tz;
      if (t)
        if (auto const* s = t->GetPointer<const flatbuffers::String*>(fb::timestamp_type::kTimezone))
          tz = s->str();
      return DataType::timestamp(static_cast<TimeUnit>(unit), std::move(tz));
    }
    case fb::TypeTag::Null: return DataType::other("Null");
    case fb::TypeTag::Binary: return DataType::other("Binary");
    case fb::TypeTag::Decimal: return DataType::other(fmt::format("Decimal{}", get32(fb::slot(2), 128)));
    case fb::TypeTag::Date: return DataType::other(get16(fb::slot(0), 1) == 0 ? "Date32" : "Date64");
    case fb::TypeTag::Time: return DataType::other(get32(fb::slot(1), 32) == 64 ? "Time64" : "Time32");
    case fb::TypeTag::Interval: return DataType::other("Interval");
    case fb::TypeTag::List: return DataType::other("List");
    case fb::TypeTag::Struct: return DataType::other("Struct");
    case fb::TypeTag::Union: return DataType::other("Union");
    case fb::TypeTag::FixedSizeBinary: return DataType::other("FixedSizeBinary");
    case fb::TypeTag::FixedSizeList: return DataType::other("FixedSizeList");
    case fb::TypeTag::Map: return DataType::other("Map");
    case fb::TypeTag::Duration: return DataType::other("Duration");
    case fb::TypeTag::LargeBinary: return DataType::other("LargeBinary");
    case fb::TypeTag::LargeList: return DataType::other("LargeList");
    case fb::TypeTag::RunEndEncoded: return DataType::other("RunEndEncoded");
    case fb::TypeTag::BinaryView: return DataType::other("BinaryView");
    case fb::TypeTag::Utf8View: return DataType::other("Utf8View");
    case fb::TypeTag::ListView: return DataType::other("ListView");
    case fb::TypeTag::LargeListView: return DataType::other("LargeListView");
    case fb::TypeTag::None: break;
  }
  return std::unexpected(arrow_error(path, fmt::format("unknown type tag {}", static_cast<int>(tag))));
}

Result<Layout> field_layout(std::filesystem::path const& path, Table const* f) {
  if (f->CheckField(fb::field::kDictionary))
    return std::unexpected(arrow_error(path, "dictionary-encoded fields are not supported"));
  auto tag = static_cast<fb::TypeTag>(f->GetField<std::uint8_t>(fb::field::kTypeType, 0));
  Layout l;
  l.nodes = 1;
  switch (tag) {
    case fb::TypeTag::Null: l.buffers = 0; l.has_validity = false; break;
    case fb::TypeTag::Binary:
    case fb::TypeTag::Utf8:
    case fb::TypeTag::LargeBinary:
    case fb::TypeTag::LargeUtf8:
    case fb::TypeTag::ListView:
    case fb::TypeTag::LargeListView: l.buffers = 3; break;
    case fb::TypeTag::FixedSizeList:
    case fb::TypeTag::Struct: l.buffers = 1; break;
    case fb::TypeTag::Union: {
      auto const* t = f->GetPointer<const Table*>(fb::field::kType);
      bool dense = t && t->GetField<std::int16_t>(fb::union_type::kMode, 0) == 1;
      l.buffers = dense ? 2 : 1;  // type ids (and offsets); no validity bitmap
      l.has_validity = false;
      break;
    }
    case fb::TypeTag::RunEndEncoded: l.buffers = 0; l.has_validity = false; break;
    case fb::TypeTag::BinaryView:
    case fb::TypeTag::Utf8View: l.buffers = 2; l.views = 1; break;
    case fb::TypeTag::None: return std::unexpected(arrow_error(path, "field without a type"));
    default:
      if (static_cast<int>(tag) > static_cast<int>(fb::TypeTag::LargeListView))
        return std::unexpected(arrow_error(path, fmt::format("unknown type tag {}", static_cast<int>(tag))));
      l.buffers = 2;  // validity and values (or offsets for lists and maps)
      break;
  }
  if (auto const* kids = f->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::field::kChildren)) {
    for (flatbuffers::uoffset_t i = 0; i < kids->size(); ++i) {
      ORBEL_TRY(auto k, field_layout(path, kids->Get(i)));
      l.nodes += k.nodes;
      l.buffers += k.buffers;
      l.views += k.views;
    }
  }
  return l;
}

Result<std::vector<ReadField>> convert_schema(std::filesystem::path const& path, Table const* schema) {
  std::vector<ReadField> out;
  if (schema == nullptr) return std::unexpected(arrow_error(path, "footer has no schema"));
  if (schema->GetField<std::int16_t>(fb::schema::kEndianness, 0) != 0)
    return std::unexpected(arrow_error(path, "big-endian files are not supported"));
  auto const* fields = schema->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::schema::kFields);
  if (fields == nullptr) return out;
  out.reserve(fields->size());
  for (flatbuffers::uoffset_t i = 0; i < fields->size(); ++i) {
    auto const* f = fields->Get(i);
    ReadField rf;
    if (auto const* name = f->GetPointer<const flatbuffers::String*>(fb::field::kName)) rf.field.name = name->str();
    rf.field.nullable = f->GetField<std::uint8_t>(fb::field::kNullable, 0) != 0;
    auto tag = static_cast<fb::TypeTag>(f->GetField<std::uint8_t>(fb::field::kTypeType, 0));
    ORBEL_TRY(rf.field.type, convert_type(path, tag, f->GetPointer<const Table*>(fb::field::kType)));
    ORBEL_TRY(rf.layout, field_layout(path, f));
    out.push_back(std::move(rf));
  }
  return out;
}

// ---- file access -----------------------------------------------------------

class Reader {
 public:
  explicit Reader(std::filesystem::path const& path) : path_(path) {}
  ~Reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Status open() {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::unexpected(core::last_io_error_at(path_));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(core::last_io_error_at(path_));
    size_ = static_cast<std::uint64_t>(st.st_size);
    return {};
  }
  std::uint64_t size() const { return size_; }

  // Callers have checked that [offset, offset + n) lies inside the file.
  Status read_at(std::uint64_t offset, void* dst, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(dst);
    while (n > 0) {
      ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (r < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(core::last_io_error_at(path_));
      }
      if (r == 0) return std::unexpected(error("unexpected end of file"));
      p += r;
      n -= static_cast<std::size_t>(r);
      offset += static_cast<std::uint64_t>(r);
    }
    return {};
  }

  CoreError error(std::string_view what) const { return arrow_error(path_, what); }
  std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

struct Body {
  std::uint64_t start = 0;   // file offset of the message body
  std::uint64_t length = 0;  // body length from the message
};

Result<std::vector<std::uint8_t>> read_buffer(Reader& in, Body const& body, fb::BufferRef const& ref,
                                              std::uint64_t skip, std::uint64_t n) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
  if (n != 0) ORBEL_TRY_VOID(in.read_at(body.start + static_cast<std::uint64_t>(ref.offset) + skip, out.data(), out.size()));
  return out;
}

Result<Column> decode_column(Reader& in, ReadField const& rf, std::uint64_t rows, fb::FieldNode const& node,
                             std::span<const fb::BufferRef> bufs, Body const& body, std::size_t batch_index) {
  auto const& f = rf.field;
  auto fail = [&](std::string_view what) {
    return std::unexpected(in.error(fmt::format("batch {}, column `{}`: {}", batch_index, f.name, what)));
  };
  if (node.length < 0 || static_cast<std::uint64_t>(node.length) != rows)
    return fail(fmt::format("length {} differs from the batch length {}", node.length, rows));
  if (node.null_count < 0 || node.null_count > node.length) return fail("null count out of range");
  for (auto const& b : bufs) {
    std::uint64_t end = 0;
    if (b.offset < 0 || b.length < 0 ||
        !add_ok(static_cast<std::uint64_t>(b.offset), static_cast<std::uint64_t>(b.length), end) || end > body.length)
      return fail("buffer lies outside the message body");
  }
  auto blen = [&](std::size_t i) { return static_cast<std::uint64_t>(bufs[i].length); };
  std::uint64_t n = rows;
  std::uint64_t bitmap_bytes = n / 8 + (n % 8 != 0);

  std::vector<std::uint8_t> validity;
  bool all_null = false;
  if (f.type.id == TypeId::Other && !rf.layout.has_validity) {
    all_null = f.type.other_name == "Null" && n != 0;
  } else if (!bufs.empty() && blen(0) != 0) {
    if (blen(0) < bitmap_bytes) return fail("validity bitmap too short");
    ORBEL_TRY(validity, read_buffer(in, body, bufs[0], 0, bitmap_bytes));
  } else if (node.null_count != 0) {
    return fail("nulls without a validity bitmap");
  }

  std::vector<std::uint8_t> values;
  std::vector<std::int64_t> offsets;
  std::string text;
  switch (f.type.id) {
    case TypeId::Other: break;
    case TypeId::Bool: {
      if (blen(1) < bitmap_bytes) return fail("value buffer too short");
      ORBEL_TRY(values, read_buffer(in, body, bufs[1], 0, bitmap_bytes));
      break;
    }
    case TypeId::Utf8:
    case TypeId::LargeUtf8: {
      std::uint64_t width = f.type.id == TypeId::Utf8 ? 4 : 8;
      offsets.assign(1, 0);
      if (n == 0 && blen(1) == 0) break;
      std::uint64_t need = 0;
      if (!mul_ok(n + 1, width, need) || blen(1) < need) return fail("offset buffer too short");
      offsets.resize(static_cast<std::size_t>(n + 1));
      if (width == 8) {
        ORBEL_TRY_VOID(in.read_at(body.start + static_cast<std::uint64_t>(bufs[1].offset), offsets.data(), need));
      } else {
        ORBEL_TRY(auto raw, read_buffer(in, body, bufs[1], 0, need));
        for (std::size_t i = 0; i <= n; ++i) {
          std::int32_t o;
          std::memcpy(&o, raw.data() + i * 4, 4);
          offsets[i] = o;
        }
      }
      if (offsets[0] < 0) return fail("offsets are not ascending");
      for (std::size_t i = 1; i <= n; ++i)
        if (offsets[i] < offsets[i - 1]) return fail("offsets are not ascending");
      auto first = static_cast<std::uint64_t>(offsets.front());
      auto last = static_cast<std::uint64_t>(offsets.back());
      if (last > blen(2)) return fail("offsets point past the text buffer");
      text.resize(static_cast<std::size_t>(last - first));
      if (!text.empty()) ORBEL_TRY_VOID(in.read_at(body.start + static_cast<std::uint64_t>(bufs[2].offset) + first, text.data(), text.size()));
      if (first != 0)
        for (auto& o : offsets) o -= static_cast<std::int64_t>(first);
      break;
    }
    default: {
      std::uint64_t need = 0;
      if (!mul_ok(n, f.type.value_width(), need) || blen(1) < need) return fail("value buffer too short");
      ORBEL_TRY(values, read_buffer(in, body, bufs[1], 0, need));
      break;
    }
  }
  return Column::from_parts(f.type, n, std::move(validity), std::move(values), std::move(offsets), std::move(text),
                            all_null);
}

Result<RecordBatch> read_batch(Reader& in, std::vector<ReadField> const& fields, std::span<const std::size_t> chosen,
                               fb::Block const& block, std::uint64_t footer_start, std::size_t index) {
  auto fail = [&](std::string_view what) {
    return std::unexpected(in.error(fmt::format("record batch {}: {}", index, what)));
  };
  std::uint64_t meta_end = 0, block_end = 0;
  if (block.offset < 8 || block.meta_length < 8 || block.body_length < 0 ||
      !add_ok(static_cast<std::uint64_t>(block.offset), static_cast<std::uint64_t>(block.meta_length), meta_end) ||
      !add_ok(meta_end, static_cast<std::uint64_t>(block.body_length), block_end) || block_end > footer_start)
    return fail("block lies outside the file");

  std::vector<std::uint8_t> meta(static_cast<std::size_t>(block.meta_length));
  ORBEL_TRY_VOID(in.read_at(static_cast<std::uint64_t>(block.offset), meta.data(), meta.size()));
  std::int32_t prefix[2];
  std::memcpy(prefix, meta.data(), 8);
  std::size_t start = 8;
  std::int32_t len = prefix[1];
  if (prefix[0] != -1) {  // files from before the continuation marker
    start = 4;
    len = prefix[0];
  }
  if (len <= 0 || static_cast<std::uint64_t>(len) > meta.size() - start) return fail("message length out of range");
  std::vector<std::uint8_t> msg(meta.begin() + static_cast<std::ptrdiff_t>(start),
                                meta.begin() + static_cast<std::ptrdiff_t>(start) + len);

  Verifier v(msg.data(), msg.size());
  auto const* m = root_table(v, msg.data());
  if (m == nullptr || !m->VerifyTableStart(v) || !m->VerifyField<std::int16_t>(v, fb::message::kVersion, 2) ||
      !m->VerifyField<std::uint8_t>(v, fb::message::kHeaderType, 1) || !m->VerifyOffset(v, fb::message::kHeader) ||
      !m->VerifyField<std::int64_t>(v, fb::message::kBodyLength, 8) || !v.EndTable())
    return fail("message metadata is not valid");
  auto tag = static_cast<fb::HeaderTag>(m->GetField<std::uint8_t>(fb::message::kHeaderType, 0));
  if (tag == fb::HeaderTag::DictionaryBatch) return fail("dictionary batches are not supported");
  if (tag != fb::HeaderTag::RecordBatch) return fail("message is not a record batch");
  if (m->GetField<std::int16_t>(fb::message::kVersion, 0) < fb::kVersionV4)
    return fail("metadata version before V4 is not supported");
  auto const* rb = m->GetPointer<const Table*>(fb::message::kHeader);
  if (rb == nullptr || !verify_record_batch(v, rb)) return fail("record batch metadata is not valid");
  if (rb->CheckField(fb::record_batch::kCompression)) return fail("compressed bodies are not supported");

  auto body_length = m->GetField<std::int64_t>(fb::message::kBodyLength, 0);
  if (body_length < 0 || body_length > block.body_length) return fail("body length exceeds its block");
  auto rows_signed = rb->GetField<std::int64_t>(fb::record_batch::kLength, 0);
  if (rows_signed < 0) return fail("negative row count");
  Body body{meta_end, static_cast<std::uint64_t>(body_length)};

  auto nodes = struct_vector<fb::FieldNode>(rb, fb::record_batch::kNodes);
  auto bufs = struct_vector<fb::BufferRef>(rb, fb::record_batch::kBuffers);
  auto variadic = struct_vector<std::int64_t>(rb, fb::record_batch::kVariadicCounts);

  // Where each top-level field's nodes and buffers begin.
  std::vector<std::pair<std::size_t, std::size_t>> starts(fields.size());
  std::size_t node_at = 0, buf_at = 0, view_at = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto const& l = fields[i].layout;
    starts[i] = {node_at, buf_at};
    std::uint64_t extra = 0;
    for (std::size_t k = 0; k < l.views; ++k, ++view_at) {
      if (view_at >= variadic.size() || variadic[view_at] < 0) return fail("variadic buffer counts do not match the schema");
      if (!add_ok(extra, static_cast<std::uint64_t>(variadic[view_at]), extra) || extra > bufs.size())
        return fail("variadic buffer counts do not match the schema");
    }
    node_at += l.nodes;
    buf_at += l.buffers + static_cast<std::size_t>(extra);
    if (node_at > nodes.size()) return fail("fewer field nodes than the schema needs");
    if (buf_at > bufs.size()) return fail("fewer buffers than the schema needs");
  }

  RecordBatch out;
  out.rows = static_cast<std::uint64_t>(rows_signed);
  out.columns.reserve(chosen.size());
  for (auto c : chosen) {
    auto [n0, b0] = starts[c];
    auto nb = fields[c].layout.buffers;
    ORBEL_TRY(auto col, decode_column(in, fields[c], out.rows, nodes[n0], std::span(bufs).subspan(b0, nb), body, index));
    out.columns.push_back(std::move(col));
  }
  return out;
}

}  // namespace

Result<IpcFile> read_ipc_file(std::filesystem::path const& path, std::optional<std::span<const std::size_t>> columns) {
  Reader in(path);
  ORBEL_TRY_VOID(in.open());
  if (in.size() < kFrameBytes) return std::unexpected(in.error("file too small for the Arrow IPC file format"));

  char head[kMagicLen], tail[4 + kMagicLen];
  ORBEL_TRY_VOID(in.read_at(0, head, sizeof head));
  ORBEL_TRY_VOID(in.read_at(in.size() - sizeof tail, tail, sizeof tail));
  if (std::memcmp(head, "ARROW1", kMagicLen) != 0 || std::memcmp(tail + 4, "ARROW1", kMagicLen) != 0)
    return std::unexpected(in.error("bad magic"));
  std::int32_t footer_len;
  std::memcpy(&footer_len, tail, 4);
  // The flatbuffers verifier takes buffers below 2^31 - 1 bytes.
  if (footer_len <= 0 || footer_len == INT32_MAX || static_cast<std::uint64_t>(footer_len) > in.size() - kFrameBytes)
    return std::unexpected(in.error(fmt::format("footer length {} out of range", footer_len)));
  std::uint64_t footer_start = in.size() - 4 - kMagicLen - static_cast<std::uint64_t>(footer_len);
  std::vector<std::uint8_t> footer(static_cast<std::size_t>(footer_len));
  ORBEL_TRY_VOID(in.read_at(footer_start, footer.data(), footer.size()));

  Verifier v(footer.data(), footer.size());
  auto const* ft = root_table(v, footer.data());
  if (ft == nullptr || !verify_footer(v, ft)) return std::unexpected(in.error("footer is not valid"));
  if (ft->GetField<std::int16_t>(fb::footer::kVersion, 0) < fb::kVersionV4)
    return std::unexpected(in.error("metadata version before V4 is not supported"));
  if (!struct_vector<fb::Block>(ft, fb::footer::kDictionaries).empty())
    return std::unexpected(in.error("dictionary batches are not supported"));
  ORBEL_TRY(auto fields, convert_schema(path, ft->GetPointer<const Table*>(fb::footer::kSchema)));

  std::vector<std::size_t> chosen;
  if (columns) {
    for (auto c : *columns) {
      if (c >= fields.size())
        return std::unexpected(in.error(fmt::format("column {} out of range (the schema has {} fields)", c, fields.size())));
      chosen.push_back(c);
    }
  } else {
    for (std::size_t c = 0; c < fields.size(); ++c) chosen.push_back(c);
  }

  IpcFile out;
  out.total_fields = fields.size();
  for (auto c : chosen) out.schema.fields.push_back(fields[c].field);
  auto blocks = struct_vector<fb::Block>(ft, fb::footer::kRecordBatches);
  out.batches.reserve(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ORBEL_TRY(auto batch, read_batch(in, fields, chosen, blocks[i], footer_start, i));
    out.batches.push_back(std::move(batch));
  }
  return out;
}

}  // namespace orbel::store::arrow
