// Arrow IPC file writer. Layout of a file:
//   "ARROW1" + 2 zero bytes
//   schema message (continuation marker, metadata length, flatbuffer, padding)
//   per batch: record-batch message, then its body (8-byte aligned buffers)
//   footer flatbuffer, its length as int32, "ARROW1"
// Every message starts on an 8-byte boundary, so every buffer does too.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/try.hpp"
#include "store/arrow/detail/fb_tables.hpp"
#include "store/arrow/ipc.hpp"

namespace orbel::store::arrow {

using core::CoreError;
using core::Result;
using core::Status;

namespace {

// Serves as both the buffer's capacity and the limit for copying. A span is buffered if it fits
// beside the pending bytes. One that does not fit forces a flush, and is then copied if it is
// shorter than 8192 bytes or written directly otherwise.
constexpr std::size_t kWriteBuffer = 8192;
// Source of the alignment padding. Eight bytes are enough, because padding to an 8-byte boundary
// takes at most seven.
constexpr std::array<std::uint8_t, 8> kZeros{};

// Rounds up to a multiple of 8 by adding 7 and clearing the low three bits: 13 becomes 20, then
// 16, while 0 and 16 stay as they are.
std::size_t pad8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

CoreError arrow_error(std::filesystem::path const& path, std::string_view what) {
  return CoreError::format(fmt::format("arrow: {}: {}", core::path_text(path), what));
}

// Sequential writer through a small buffer; large spans go straight to the file.
class FileOut {
 public:
  // Opens nothing. open() must succeed before the first write, since fd_ is still -1 here.
  explicit FileOut(std::filesystem::path path) : path_(std::move(path)) {}
  // Closes the descriptor on the error paths without flushing, so bytes still in the buffer are
  // dropped. A complete file needs sync_and_close().
  ~FileOut() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close the same number a second time.
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;

  Status open() {
    // O_TRUNC empties an existing file as soon as the open succeeds, so whatever can refuse the
    // input has to run before this.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return std::unexpected(core::last_io_error_at(path_));
    buf_.reserve(kWriteBuffer);
    return {};
  }

  // Counts every byte accepted by write(), including those still in the buffer, so it is the file
  // offset the next byte will get.
  std::uint64_t position() const { return pos_; }

  Status write(const void* data, std::size_t n) {
    auto const* p = static_cast<const std::uint8_t*>(data);
    pos_ += n;
    // With 8000 bytes pending, a span of 192 still fits exactly, while one of 193 flushes the
    // buffer first.
    if (buf_.size() + n <= kWriteBuffer) {
      buf_.insert(buf_.end(), p, p + n);
      return {};
    }
    // The pending bytes must reach the file before a span that may bypass the buffer, or the two
    // would land in the wrong order.
    ORBEL_TRY_VOID(flush());
    if (n < kWriteBuffer) {
      buf_.insert(buf_.end(), p, p + n);
      return {};
    }
    return write_all(p, n);
  }
  // Pads from the logical position, not the buffer size: at position 13 the remainder is 5 and
  // three zero bytes follow.
  Status pad_to_8() {
    auto rem = static_cast<std::size_t>(pos_ % 8);
    return rem == 0 ? Status{} : write(kZeros.data(), 8 - rem);
  }

  Status flush() {
    if (buf_.empty()) return {};
    auto st = write_all(buf_.data(), buf_.size());
    // Cleared even if the write failed, so a later flush does not send the same bytes again. The
    // error in `st` is what tells the caller to abandon the file.
    buf_.clear();
    return st;
  }

  Status sync_and_close() {
    ORBEL_TRY_VOID(flush());
    // Forces the data to storage before success is reported. It has to follow the flush, since it
    // cannot see bytes held in buf_.
    if (::fdatasync(fd_) != 0) return std::unexpected(core::last_io_error_at(path_));
    int fd = fd_;
    // Ownership is given up before the close, so the destructor does not close the number again
    // even when close() reports an error.
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(core::last_io_error_at(path_));
    return {};
  }

 private:
  Status write_all(const std::uint8_t* p, std::size_t n) {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped. A call
    // interrupted by a signal is repeated with the same range.
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(core::last_io_error_at(path_));
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return {};
  }

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<std::uint8_t> buf_;
  std::uint64_t pos_ = 0;
};

using Builder = flatbuffers::FlatBufferBuilder;
using TableRef = flatbuffers::Offset<flatbuffers::Table>;

TableRef end_table(Builder& fbb, flatbuffers::uoffset_t start) { return TableRef(fbb.EndTable(start)); }

// Returns the union tag and the table that belongs to it. FlatBuffers cannot nest tables under
// construction, so callers must finish this before they start the field's own table. Types outside
// the writable set give None and a null offset, and write_ipc_file refuses them beforehand.
std::pair<fb::TypeTag, TableRef> build_type(Builder& fbb, DataType const& t) {
  switch (t.id) {
    // The type has no parameters, but the union still needs a table to point to, so an empty one
    // is written.
    case TypeId::Bool: return {fb::TypeTag::Bool, end_table(fbb, fbb.StartTable())};
    case TypeId::LargeUtf8: return {fb::TypeTag::LargeUtf8, end_table(fbb, fbb.StartTable())};
    case TypeId::Int8:
    case TypeId::Int16:
    case TypeId::Int32:
    case TypeId::Int64:
    case TypeId::UInt8:
    case TypeId::UInt16:
    case TypeId::UInt64:
    case TypeId::UInt32: {
      auto s = fbb.StartTable();
      // The width is held in bytes and the format wants bits, so a 4-byte integer gives 32.
      fbb.AddElement<std::int32_t>(fb::int_type::kBitWidth, static_cast<std::int32_t>(t.value_width() * 8), 0);
      fbb.AddElement<std::uint8_t>(fb::int_type::kIsSigned, t.is_signed_integer() ? 1 : 0, 0);
      return {fb::TypeTag::Int, end_table(fbb, s)};
    }
    case TypeId::Float16:
    case TypeId::Float32:
    case TypeId::Float64: {
      auto s = fbb.StartTable();
      fbb.AddElement<std::int16_t>(fb::float_type::kPrecision,
                                   t.id == TypeId::Float16 ? 0 : t.id == TypeId::Float32 ? 1 : 2, 0);
      return {fb::TypeTag::FloatingPoint, end_table(fbb, s)};
    }
    case TypeId::Timestamp: {
      flatbuffers::Offset<flatbuffers::String> tz;
      // The string has to be created before StartTable. Without a time zone the field is left out
      // altogether, which readers take as a timestamp without a zone.
      if (t.timezone) tz = fbb.CreateString(*t.timezone);
      auto s = fbb.StartTable();
      // The enum's number goes into the file unchanged, so its values must keep to Arrow's
      // numbering of units.
      fbb.AddElement<std::int16_t>(fb::timestamp_type::kUnit, static_cast<std::int16_t>(t.unit), 0);
      if (t.timezone) fbb.AddOffset(fb::timestamp_type::kTimezone, tz);
      return {fb::TypeTag::Timestamp, end_table(fbb, s)};
    }
    case TypeId::Utf8:
    case TypeId::Utf8View:
    case TypeId::List:
    case TypeId::FixedSizeList:
    case TypeId::Dictionary:
    case TypeId::Other: break;
  }
  return {fb::TypeTag::None, TableRef()};
}

// Builds the schema table inside the given builder. It runs once for the schema message and again
// for the footer, since offsets are valid only within the builder that made them.
TableRef build_schema(Builder& fbb, Schema const& schema) {
  std::vector<TableRef> fields;
  fields.reserve(schema.fields.size());
  for (auto const& f : schema.fields) {
    auto name = fbb.CreateString(f.name);
    auto [tag, type] = build_type(fbb, f.type);
    // Gives each field a children list, though an empty one, as the writable types are all flat.
    auto children = fbb.CreateVector(std::vector<TableRef>{});
    auto s = fbb.StartTable();
    fbb.AddOffset(fb::field::kName, name);
    fbb.AddElement<std::uint8_t>(fb::field::kNullable, f.nullable ? 1 : 0, 0);
    fbb.AddElement<std::uint8_t>(fb::field::kTypeType, static_cast<std::uint8_t>(tag), 0);
    fbb.AddOffset(fb::field::kType, type);
    fbb.AddOffset(fb::field::kChildren, children);
    fields.push_back(end_table(fbb, s));
  }
  auto fv = fbb.CreateVector(fields);
  auto s = fbb.StartTable();
  // Zero means little-endian. Buffers are written as they lie in memory, so this is true on a
  // little-endian host.
  fbb.AddElement<std::int16_t>(fb::schema::kEndianness, 0, 0);
  fbb.AddOffset(fb::schema::kFields, fv);
  return end_table(fbb, s);
}

TableRef build_message(Builder& fbb, fb::HeaderTag tag, TableRef header, std::int64_t body_length) {
  auto s = fbb.StartTable();
  fbb.AddElement<std::int64_t>(fb::message::kBodyLength, body_length, 0);
  fbb.AddOffset(fb::message::kHeader, header);
  fbb.AddElement<std::int16_t>(fb::message::kVersion, fb::kVersionV5, 0);
  fbb.AddElement<std::uint8_t>(fb::message::kHeaderType, static_cast<std::uint8_t>(tag), 0);
  return end_table(fbb, s);
}

// Writes continuation marker, padded metadata length and the flatbuffer;
// returns the metadata length recorded in the footer block (prefix included).
Result<std::int32_t> write_message(FileOut& out, Builder const& fbb) {
  std::size_t size = fbb.GetSize();
  // Prefix and metadata together must be a multiple of 8. For a flatbuffer of 210 bytes, pad8(218)
  // is 224, so the recorded length is 216, six zero bytes follow the data and the function returns
  // 224.
  std::size_t padded = pad8(size + 8) - 8;
  std::int32_t prefix[2] = {-1, static_cast<std::int32_t>(padded)};
  ORBEL_TRY_VOID(out.write(prefix, sizeof prefix));
  ORBEL_TRY_VOID(out.write(fbb.GetBufferPointer(), size));
  if (padded > size) ORBEL_TRY_VOID(out.write(kZeros.data(), padded - size));
  return static_cast<std::int32_t>(padded + 8);
}

// Borrows column memory, which must stay alive until the body is written. The length excludes
// padding.
struct BodyBuffer {
  const void* data;
  std::size_t length;
};

Status check_batch(std::filesystem::path const& path, Schema const& schema, RecordBatch const& batch,
                   std::size_t index) {
  // Comes first because the loop below indexes schema.fields by column number.
  if (batch.columns.size() != schema.fields.size())
    return std::unexpected(arrow_error(
        path, fmt::format("batch {} has {} columns, schema has {}", index, batch.columns.size(), schema.fields.size())));
  for (std::size_t c = 0; c < batch.columns.size(); ++c) {
    auto const& col = batch.columns[c];
    auto const& f = schema.fields[c];
    if (col.type() != f.type)
      return std::unexpected(arrow_error(
          path, fmt::format("column `{}` is {}, schema says {}", f.name, col.type().name(), f.type.name())));
    if (col.length() != batch.rows)
      return std::unexpected(arrow_error(
          path, fmt::format("column `{}` has {} rows, batch has {}", f.name, col.length(), batch.rows)));
    auto width = col.type().value_width();
    // Booleans are bit-packed, so 10 rows need at least 2 bytes, and spare bytes are allowed
    // because the writer takes just the bytes it needs. Text needs one more offset than rows.
    // Other types must match exactly: 3 rows of 8 bytes make 24.
    bool sized = col.type().id == TypeId::Bool ? col.values().size() >= (col.length() + 7) / 8
                 : col.type().is_text()        ? col.offsets().size() == col.length() + 1
                                               : col.values().size() == col.length() * width;
    if (!sized)
      return std::unexpected(
          arrow_error(path, fmt::format("column `{}` holds values that do not match its length", f.name)));
    if (!f.nullable && col.null_count() != 0)
      return std::unexpected(
          arrow_error(path, fmt::format("column `{}` is declared non-nullable but contains nulls", f.name)));
  }
  return {};
}

// Writes the parts in file order and collects one block per batch for the footer. It relies on
// check_batch having passed, as it copies buffers without testing their sizes again.
Status write_all_parts(FileOut& out, std::filesystem::path const& path, Schema const& schema,
                       std::span<const RecordBatch> batches) {
  // The two zero bytes keep the first message on an 8-byte boundary. The closing magic uses the
  // first six bytes only.
  static constexpr char kMagic[8] = {'A', 'R', 'R', 'O', 'W', '1', 0, 0};
  ORBEL_TRY_VOID(out.write(kMagic, 8));
  {
    Builder fbb(1024);
    auto sch = build_schema(fbb, schema);
    fbb.Finish(build_message(fbb, fb::HeaderTag::Schema, sch, 0));
    ORBEL_TRY_VOID(write_message(out, fbb));
  }

  std::vector<fb::Block> blocks;
  std::vector<fb::FieldNode> nodes;
  std::vector<fb::BufferRef> refs;
  std::vector<BodyBuffer> body;
  std::vector<std::int32_t> narrow_offsets;
  for (auto const& batch : batches) {
    nodes.clear();
    refs.clear();
    body.clear();
    std::size_t body_len = 0;
    // Records where a buffer will lie in the body and queues it for writing. Offsets advance by
    // the padded size while the recorded length stays exact: after a 10-byte buffer at 0 the next
    // starts at 16. The write loop below must pad in the same way.
    auto add = [&](const void* data, std::size_t n) {
      refs.push_back({static_cast<std::int64_t>(body_len), static_cast<std::int64_t>(n)});
      body.push_back({data, n});
      body_len += pad8(n);
    };
    for (auto const& col : batch.columns) {
      nodes.push_back({static_cast<std::int64_t>(col.length()), static_cast<std::int64_t>(col.null_count())});
      auto validity = col.validity();
      // Without nulls the validity buffer is empty, but its entry is still added, because readers
      // match buffers to columns by position.
      if (col.null_count() != 0)
        add(validity.data(), static_cast<std::size_t>((col.length() + 7) / 8));
      else
        add(nullptr, 0);
      switch (col.type().id) {
        case TypeId::Bool: add(col.values().data(), static_cast<std::size_t>((col.length() + 7) / 8)); break;
        case TypeId::LargeUtf8: {
          auto offs = col.offsets();
          add(offs.data(), offs.size_bytes());
          add(col.text().data(), col.text().size());
          break;
        }
        default: add(col.values().data(), col.values().size()); break;
      }
    }

    Builder fbb(1024);
    // Both vectors must be complete before StartTable, as FlatBuffers forbids building them inside
    // an open table.
    auto nv = fbb.CreateVectorOfStructs(nodes.data(), nodes.size());
    auto bv = fbb.CreateVectorOfStructs(refs.data(), refs.size());
    auto s = fbb.StartTable();
    fbb.AddElement<std::int64_t>(fb::record_batch::kLength, static_cast<std::int64_t>(batch.rows), 0);
    fbb.AddOffset(fb::record_batch::kNodes, nv);
    fbb.AddOffset(fb::record_batch::kBuffers, bv);
    auto rb = end_table(fbb, s);
    fbb.Finish(build_message(fbb, fb::HeaderTag::RecordBatch, rb, static_cast<std::int64_t>(body_len)));

    // Taken before the message is written, because the footer block must point at its continuation
    // marker.
    auto offset = static_cast<std::int64_t>(out.position());
    ORBEL_TRY(auto meta_len, write_message(out, fbb));
    for (auto const& b : body) {
      // An omitted validity buffer has a null pointer and no length, so it is skipped here and
      // needs no padding.
      if (b.length != 0) ORBEL_TRY_VOID(out.write(b.data, b.length));
      ORBEL_TRY_VOID(out.pad_to_8());
    }
    blocks.push_back({offset, meta_len, 0, static_cast<std::int64_t>(body_len)});
  }

  Builder fbb(1024);
  auto sch = build_schema(fbb, schema);
  // The count is 0, so there is no element to read through the null pointer.
  auto dicts = fbb.CreateVectorOfStructs(static_cast<const fb::Block*>(nullptr), 0);
  auto recs = fbb.CreateVectorOfStructs(blocks.data(), blocks.size());
  auto s = fbb.StartTable();
  fbb.AddOffset(fb::footer::kSchema, sch);
  fbb.AddOffset(fb::footer::kDictionaries, dicts);
  fbb.AddOffset(fb::footer::kRecordBatches, recs);
  fbb.AddElement<std::int16_t>(fb::footer::kVersion, fb::kVersionV5, 0);
  fbb.Finish(end_table(fbb, s));
  // The footer's length is stored as an int32, so a larger footer could not be described.
  if (fbb.GetSize() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(arrow_error(path, "footer too large"));
  // No padding may follow the footer: a reader starts at the end, steps back over the magic and
  // the length, and counts the footer's bytes from there.
  ORBEL_TRY_VOID(out.write(fbb.GetBufferPointer(), fbb.GetSize()));
  auto footer_len = static_cast<std::int32_t>(fbb.GetSize());
  ORBEL_TRY_VOID(out.write(&footer_len, 4));
  return out.write(kMagic, 6);
}

}  // namespace

// Checks all types and batches before opening, so refused input leaves an existing file at the
// path untouched.
Status write_ipc_file(std::filesystem::path const& path, Schema const& schema,
                      std::span<const RecordBatch> batches) {
  for (auto const& f : schema.fields) {
    auto id = f.type.id;
    if (id == TypeId::Utf8 || id == TypeId::Utf8View || id == TypeId::Other || id == TypeId::Dictionary || f.type.is_list())
      return std::unexpected(arrow_error(path, fmt::format("cannot write column `{}` of type {}", f.name, f.type.name())));
  }
  for (std::size_t i = 0; i < batches.size(); ++i) ORBEL_TRY_VOID(check_batch(path, schema, batches[i], i));

  FileOut out(path);
  ORBEL_TRY_VOID(out.open());
  auto st = write_all_parts(out, path, schema, batches);
  if (st) st = out.sync_and_close();
  // Removes the partial file. The removal's own error is ignored, so that the caller sees the
  // failure that caused it.
  if (!st) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return st;
}

}  // namespace orbel::store::arrow
