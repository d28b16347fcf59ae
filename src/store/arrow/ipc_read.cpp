// Arrow IPC file reader for untrusted files.
//
// Order of trust: the magic and the footer length are checked against the
// file size; the footer and each record-batch message are verified as
// flatbuffers (every table, vector and string we touch lies inside its
// buffer) before any slot is read; each block must lie before the footer; each
// body buffer must lie inside its message body; and each buffer must be long
// enough for the column length it claims. Only then is data read, by pread of
// exactly the buffers of the chosen columns.


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "core/random_access_file.hpp"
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

// Puts the message in the form the header promises for each failure, so callers pass only the part
// after the path: "bad magic" for a file x.arrow becomes "arrow: x.arrow: bad magic".
CoreError arrow_error(std::filesystem::path const& path, std::string_view what) {
  return CoreError::format(fmt::format("arrow: {}: {}", core::path_text(path), what));
}

// The builtins return true when the result wrapped, so these return true when `out` holds the real
// sum or product. After a false result `out` holds the wrapped value and must not be used, which
// is why callers put the call first in an || chain that ends in an error.
bool add_ok(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_add_overflow(a, b, &out); }
bool mul_ok(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// ---- flatbuffer verification of the slots we read ---------------------------

bool verify_vector(Verifier& v, Table const* t, flatbuffers::voffset_t slot, std::size_t elem_size) {
  // VerifyOffset only proves that the slot's offset can be followed. The vector's own length is
  // checked separately against elem_size, the bytes one element takes. An absent slot gives a null
  // pointer and passes, so readers of the slot must handle null.
  if (!t->VerifyOffset(v, slot)) return false;
  auto const* p = t->GetPointer<const std::uint8_t*>(slot);
  return p == nullptr || v.VerifyVectorOrString(p, elem_size);
}

bool verify_string(Verifier& v, Table const* t, flatbuffers::voffset_t slot) {
  // The library's VerifyString accepts null, so an absent string passes here and has to be tested
  // for where it is read.
  return t->VerifyOffset(v, slot) && v.VerifyString(t->GetPointer<const flatbuffers::String*>(slot));
}

// Checks just the slots of the type table that convert_type and convert_field read for this tag. A
// new read of a slot there needs its check added here first. Tags that have no slots read fall to
// the default, where the table start alone is checked.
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
    case fb::TypeTag::FixedSizeList: ok = t->VerifyField<std::int32_t>(v, fb::fixed_size_list_type::kListSize, 4); break;
    default: break;
  }
  // EndTable takes back the nesting level that VerifyTableStart added. Without it, sibling tables
  // would add up towards the depth limit of 64 and a flat but wide schema would be refused.
  return ok && v.EndTable();
}

// Recursive over the children, with each level of fields counting towards the verifier's depth
// limit, so a field that nests too deep, or is reached through a cycle of offsets, fails here
// before convert_field recurses over the same tables.
bool verify_field(Verifier& v, Table const* t) {
  if (!t->VerifyTableStart(v) || !verify_string(v, t, fb::field::kName) ||
      !t->VerifyField<std::uint8_t>(v, fb::field::kNullable, 1) ||
      !t->VerifyField<std::uint8_t>(v, fb::field::kTypeType, 1) || !t->VerifyOffset(v, fb::field::kType) ||
      !t->VerifyOffset(v, fb::field::kDictionary) || !verify_vector(v, t, fb::field::kChildren, 4))
    return false;
  if (auto const* type = t->GetPointer<const Table*>(fb::field::kType)) {
    // The tag and the type table are separate slots, and the tag decides which slots of the table
    // are checked. convert_field reads the same tag, so both interpret the table alike.
    auto tag = static_cast<fb::TypeTag>(t->GetField<std::uint8_t>(fb::field::kTypeType, 0));
    if (!verify_type(v, type, tag)) return false;
  }
  if (auto const* enc = t->GetPointer<const Table*>(fb::field::kDictionary)) {
    if (!enc->VerifyTableStart(v) || !enc->VerifyField<std::int64_t>(v, fb::dictionary_encoding::kId, 8) ||
        !enc->VerifyOffset(v, fb::dictionary_encoding::kIndexType))
      return false;
    auto const* index = enc->GetPointer<const Table*>(fb::dictionary_encoding::kIndexType);
    // The index type is checked as an Int table whatever the field's own type is, since the
    // encoding has no tag of its own for it. When absent it passes, and convert_field falls back
    // to signed 32-bit indices.
    if ((index != nullptr && !verify_type(v, index, fb::TypeTag::Int)) || !v.EndTable()) return false;
  }
  if (auto const* kids = t->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::field::kChildren)) {
    // verify_vector covered the vector's 4-byte offsets but not the tables they lead to. Each
    // child is therefore checked by its own call, whose VerifyTableStart refuses a table outside
    // the buffer.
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
  // A footer without a schema passes this check and is refused by convert_schema, which gives it a
  // more telling message than "footer is not valid".
  return (schema == nullptr || verify_schema(v, schema)) && v.EndTable();
}

bool verify_record_batch(Verifier& v, Table const* t) {
  if (!t->VerifyTableStart(v) || !t->VerifyField<std::int64_t>(v, fb::record_batch::kLength, 8) ||
      !verify_vector(v, t, fb::record_batch::kNodes, sizeof(fb::FieldNode)) ||
      !verify_vector(v, t, fb::record_batch::kBuffers, sizeof(fb::BufferRef)) ||
      !t->VerifyOffset(v, fb::record_batch::kCompression) || !verify_vector(v, t, fb::record_batch::kVariadicCounts, 8))
    return false;
  // Compressed batches are refused later, in start_walk. The table is verified all the same
  // because the codec is read from it for the error text.
  if (auto const* c = t->GetPointer<const Table*>(fb::record_batch::kCompression))
    if (!c->VerifyTableStart(v) || !c->VerifyField<std::int8_t>(v, fb::body_compression::kCodec, 1) || !v.EndTable())
      return false;
  return v.EndTable();
}

bool verify_dictionary_batch(Verifier& v, Table const* t) {
  if (!t->VerifyTableStart(v) || !t->VerifyField<std::int64_t>(v, fb::dictionary_batch::kId, 8) ||
      !t->VerifyOffset(v, fb::dictionary_batch::kData) ||
      !t->VerifyField<std::uint8_t>(v, fb::dictionary_batch::kIsDelta, 1))
    return false;
  auto const* data = t->GetPointer<const Table*>(fb::dictionary_batch::kData);
  // Unlike other absent slots, a missing record batch fails here: read_dictionary hands the
  // pointer to start_walk, which uses it without a null test.
  return data != nullptr && verify_record_batch(v, data) && v.EndTable();
}

// A verifier whose table count bound follows the buffer's size (a table
// takes at least four bytes), not the library's fixed million: the work
// stays linear in what was read, and a schema as wide as our writer makes
// (half a million property columns and more) is read back.
Verifier verifier_for(std::uint8_t const* data, std::size_t size) {
  // The bound is at least a million and grows only for larger buffers: 8,000,000 bytes allow
  // 2,000,001 tables, while anything below 4,000,000 bytes gets the million.
  auto const tables = static_cast<flatbuffers::uoffset_t>(std::max<std::size_t>(size / 4 + 1, 1000000));
  return Verifier(data, size, 64, tables);
}

// Root table of a flatbuffer, or null when the root offset is out of range.
Table const* root_table(Verifier& v, std::uint8_t const* buf) {
  // The library's VerifyOffset returns 0 for an offset it rejects, which can't be a real root
  // since the root offset itself sits at position 0.
  auto off = v.VerifyOffset(0);
  return off == 0 ? nullptr : reinterpret_cast<Table const*>(buf + off);
}

// Copies the structs out so that the result no longer depends on the flatbuffer's bytes. T must
// have exactly the layout of the struct in the file, and the slot must have been verified with
// sizeof(T). An absent vector gives an empty one.
template <class T>
std::vector<T> struct_vector(Table const* t, flatbuffers::voffset_t slot) {
  std::vector<T> out;
  auto const* vec = t->GetPointer<const flatbuffers::Vector<std::uint8_t>*>(slot);
  if (vec == nullptr) return out;
  // A struct vector's size counts structs; the verifier checked size * sizeof(T).
  out.resize(vec->size());
  // The vector is typed as bytes only to reach its count and data pointer, so the copy length has
  // to be scaled by sizeof(T). Three 16-byte structs have size() 3 and take 48 bytes.
  if (!out.empty()) std::memcpy(out.data(), vec->Data(), out.size() * sizeof(T));
  return out;
}

// ---- schema ----------------------------------------------------------------

// Nodes and buffers one field's subtree takes in a record batch.
struct Layout {
  std::size_t nodes = 0;
  std::size_t buffers = 0;  // without the variadic buffers of view arrays
};

// A field as the reader walks it: its converted type and how its array is laid
// out in a record batch (nodes and buffers in depth-first order).
struct ReadField {
  Field field;
  fb::TypeTag tag = fb::TypeTag::None;
  // Counts the buffers listed for this field's own node, without those of its children and without
  // the variadic ones. It must match the file's layout exactly: one too many or too few shifts the
  // buffers of all fields that follow in the batch.
  std::size_t own_buffers = 0;
  // When false, the field's first buffer, if it has one, is not a bitmap, and decode must not read
  // it as one.
  bool has_validity = true;
  bool view = false;  // a view array: its variadic data buffers follow its own
  // Set only for dictionary-encoded fields. Then tag, buffers and children describe the index
  // array in the record batch, while the layout of the values is kept under this id in
  // DictionaryFields.
  std::optional<std::int64_t> dictionary_id;
  // Children as laid out in a record batch (none for a dictionary-encoded
  // field: its value children live in the dictionary batches).
  std::vector<ReadField> children;
  Layout subtree;
};

// Each dictionary id with the layout of its values (the field without its
// dictionary encoding).
using DictionaryFields = std::vector<std::pair<std::int64_t, std::shared_ptr<const ReadField>>>;

// Used both for plain integer fields and for dictionary indices. An absent width is read as 0 by
// the callers and so ends in the error.
Result<DataType> int_type(std::filesystem::path const& path, std::int32_t width, bool is_signed) {
  switch (width) {
    case 8: return DataType::of(is_signed ? TypeId::Int8 : TypeId::UInt8);
    case 16: return DataType::of(is_signed ? TypeId::Int16 : TypeId::UInt16);
    case 32: return DataType::of(is_signed ? TypeId::Int32 : TypeId::UInt32);
    case 64: return DataType::of(is_signed ? TypeId::Int64 : TypeId::UInt64);
    default: return std::unexpected(arrow_error(path, fmt::format("integer bit width {} is not valid", width)));
  }
}

// The type of a field whose type has no children.
Result<DataType> convert_type(std::filesystem::path const& path, fb::TypeTag tag, Table const* t) {
  // Both lambdas return the given default when the type table or the slot is missing. Flatbuffers
  // writers leave out values equal to the schema's default, so each default passed below has to be
  // the one of the Arrow schema: a Decimal without a bit width is "Decimal128", a Date without a
  // unit is "Date64".
  auto get16 = [&](flatbuffers::voffset_t s, std::int16_t def) {
    return t ? t->GetField<std::int16_t>(s, def) : def;
  };
  auto get32 = [&](flatbuffers::voffset_t s, std::int32_t def) {
    return t ? t->GetField<std::int32_t>(s, def) : def;
  };
  switch (tag) {
    case fb::TypeTag::Int:
      return int_type(path, get32(fb::int_type::kBitWidth, 0), t && t->GetField<std::uint8_t>(fb::int_type::kIsSigned, 0) != 0);
    case fb::TypeTag::FloatingPoint:
      switch (get16(fb::float_type::kPrecision, 0)) {
        case 0: return DataType::of(TypeId::Float16);
        case 1: return DataType::float32();
        case 2: return DataType::float64();
        default: return std::unexpected(arrow_error(path, "floating-point precision is not valid"));
      }
    case fb::TypeTag::Bool: return DataType::boolean();
    case fb::TypeTag::Utf8: return DataType::utf8();
    case fb::TypeTag::LargeUtf8: return DataType::large_utf8();
    case fb::TypeTag::Utf8View: return DataType::of(TypeId::Utf8View);
    case fb::TypeTag::Timestamp: {
      auto unit = get16(fb::timestamp_type::kUnit, 0);
      // The range test has to come before the cast to TimeUnit, as the unit is any 16-bit value
      // from the file.
      if (unit < 0 || unit > 3) return std::unexpected(arrow_error(path, fmt::format("time unit {} is not valid", unit)));
      std::optional<std::string> tz;
      if (t)
        if (auto const* s = t->GetPointer<const flatbuffers::String*>(fb::timestamp_type::kTimezone))
          tz = s->str();
      return DataType::timestamp(static_cast<TimeUnit>(unit), std::move(tz));
    }
    // decode compares other_name with this exact text to mark all cells of such a column as null,
    // so the two strings must change together.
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
    case fb::TypeTag::ListView: return DataType::other("ListView");
    case fb::TypeTag::LargeListView: return DataType::other("LargeListView");
    case fb::TypeTag::None: break;
  }
  return std::unexpected(arrow_error(path, fmt::format("unknown type tag {}", static_cast<int>(tag))));
}

// Looks at the whole subtree. convert_field calls it before it sets dictionary_id on the field at
// hand, so at that point a true result comes from an encoded field nested below it.
bool has_dictionary(ReadField const& f) {
  if (f.dictionary_id) return true;
  for (auto const& c : f.children)
    if (has_dictionary(c)) return true;
  return false;
}

// Converts one schema field and its children; dictionary-encoded fields are
// registered in `dicts`. Verified flatbuffers nest at most the verifier's
// depth (64), which bounds the recursion.
Result<ReadField> convert_field(std::filesystem::path const& path, Table const* f, DictionaryFields& dicts) {
  ReadField rf;
  if (auto const* name = f->GetPointer<const flatbuffers::String*>(fb::field::kName)) rf.field.name = name->str();
  rf.field.nullable = f->GetField<std::uint8_t>(fb::field::kNullable, 0) != 0;
  rf.tag = static_cast<fb::TypeTag>(f->GetField<std::uint8_t>(fb::field::kTypeType, 0));
  auto const* type_table = f->GetPointer<const Table*>(fb::field::kType);
  // Fixes how many buffers each kind of array has in a record batch, following the Arrow columnar
  // format. Three means validity, offsets and data, or validity, offsets and sizes for the list
  // views. Structs and fixed-size lists have validity alone, their contents being in the children,
  // and run-end encoded arrays have no buffers of their own.
  switch (rf.tag) {
    case fb::TypeTag::Null: rf.own_buffers = 0; rf.has_validity = false; break;
    case fb::TypeTag::Binary:
    case fb::TypeTag::Utf8:
    case fb::TypeTag::LargeBinary:
    case fb::TypeTag::LargeUtf8:
    case fb::TypeTag::ListView:
    case fb::TypeTag::LargeListView: rf.own_buffers = 3; break;
    case fb::TypeTag::FixedSizeList:
    case fb::TypeTag::Struct: rf.own_buffers = 1; break;
    case fb::TypeTag::Union: {
      // Only mode 1 is dense. A missing type table or mode slot reads as 0, which is sparse, with
      // the type ids as the single buffer.
      bool dense = type_table && type_table->GetField<std::int16_t>(fb::union_type::kMode, 0) == 1;
      rf.own_buffers = dense ? 2 : 1;  // type ids (and offsets); no validity bitmap
      rf.has_validity = false;
      break;
    }
    case fb::TypeTag::RunEndEncoded: rf.own_buffers = 0; rf.has_validity = false; break;
    case fb::TypeTag::BinaryView:
    case fb::TypeTag::Utf8View: rf.own_buffers = 2; rf.view = true; break;
    case fb::TypeTag::None: return std::unexpected(arrow_error(path, "field without a type"));
    default:
      // Tags are compared by number, which relies on LargeListView being the highest tag handled
      // here. A higher one has an unknown buffer count, so the fields after it could not be
      // located, and the schema is refused rather than the field skipped.
      if (static_cast<int>(rf.tag) > static_cast<int>(fb::TypeTag::LargeListView))
        return std::unexpected(arrow_error(path, fmt::format("unknown type tag {}", static_cast<int>(rf.tag))));
      rf.own_buffers = 2;  // validity and values (or offsets for lists and maps)
      break;
  }
  if (auto const* kids = f->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::field::kChildren)) {
    for (flatbuffers::uoffset_t i = 0; i < kids->size(); ++i) {
      // Children come before the field's own type because the list types below are built from the
      // converted type of their child. Encoded children also enter `dicts` here, in depth-first
      // order.
      ORBEL_TRY(auto k, convert_field(path, kids->Get(i), dicts));
      rf.children.push_back(std::move(k));
    }
  }
  if (rf.tag == fb::TypeTag::List || rf.tag == fb::TypeTag::FixedSizeList) {
    // decode uses children[0] of a list without testing, so this check is what makes that access
    // valid.
    if (rf.children.size() != 1)
      return std::unexpected(arrow_error(path, fmt::format("list field `{}` has {} children, not one", rf.field.name,
                                                            rf.children.size())));
    if (rf.tag == fb::TypeTag::List) {
      rf.field.type = DataType::list(rf.children[0].field.type);
    } else {
      auto size = type_table ? type_table->GetField<std::int32_t>(fb::fixed_size_list_type::kListSize, 0) : 0;
      // Refusing negative sizes here lets decode cast the list size to unsigned when it computes
      // the child's length. Zero is allowed and means an empty list in each row.
      if (size < 0) return std::unexpected(arrow_error(path, fmt::format("fixed-size list size {} is not valid", size)));
      rf.field.type = DataType::fixed_size_list(rf.children[0].field.type, size);
    }
  } else {
    ORBEL_TRY(rf.field.type, convert_type(path, rf.tag, type_table));
  }
  rf.subtree = {1, rf.own_buffers};
  for (auto const& c : rf.children) {
    rf.subtree.nodes += c.subtree.nodes;
    rf.subtree.buffers += c.subtree.buffers;
  }

  // Turns the field into what the record batch holds for it, an array of indices. The type read
  // above is that of the values, and these are stored in dictionary batches under the id.
  if (auto const* enc = f->GetPointer<const Table*>(fb::field::kDictionary)) {
    auto id = enc->GetField<std::int64_t>(fb::dictionary_encoding::kId, 0);
    DataType index = DataType::of(TypeId::Int32);
    if (auto const* it = enc->GetPointer<const Table*>(fb::dictionary_encoding::kIndexType)) {
      ORBEL_TRY(auto t, int_type(path, it->GetField<std::int32_t>(fb::int_type::kBitWidth, 0),
                                 it->GetField<std::uint8_t>(fb::int_type::kIsSigned, 0) != 0));
      index = std::move(t);
    }
    if (has_dictionary(rf))
      return std::unexpected(arrow_error(path, fmt::format("field `{}`: a dictionary of dictionaries is not supported", rf.field.name)));
    // Ids must be unique in the whole schema, nested fields included, because read_dictionary
    // finds the layout of the values by id alone.
    for (auto const& [known, _] : dicts)
      if (known == id) return std::unexpected(arrow_error(path, fmt::format("dictionary id {} is used twice", id)));
    // The copy has to be taken before the lines below overwrite the layout. It keeps the tag,
    // buffers and children of the values, which decode needs for the dictionary batch.
    auto values = std::make_shared<ReadField>(rf);
    rf.field.type = DataType::dictionary(std::move(index), values->field.type);
    // From here on the walk sees one node with two buffers, validity and indices, whatever the
    // values are. For a dictionary of strings the three buffers of Utf8 apply in the dictionary
    // batch only. Leaving the children in place would make skip look for nodes that the batch
    // doesn't have.
    rf.tag = fb::TypeTag::Int;
    rf.own_buffers = 2;
    rf.has_validity = true;
    rf.view = false;
    rf.children.clear();
    rf.subtree = {1, 2};
    rf.dictionary_id = id;
    dicts.emplace_back(id, std::move(values));
  }
  return rf;
}

Result<std::vector<ReadField>> convert_schema(std::filesystem::path const& path, Table const* schema, DictionaryFields& dicts) {
  std::vector<ReadField> out;
  if (schema == nullptr) return std::unexpected(arrow_error(path, "footer has no schema"));
  // Later code copies integers from the file into native ones without swapping bytes. An absent
  // slot reads as 0, little-endian.
  if (schema->GetField<std::int16_t>(fb::schema::kEndianness, 0) != 0)
    return std::unexpected(arrow_error(path, "big-endian files are not supported"));
  auto const* fields = schema->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Table>>*>(fb::schema::kFields);
  // A schema without a field vector is accepted as one with no columns.
  if (fields == nullptr) return out;
  out.reserve(fields->size());
  for (flatbuffers::uoffset_t i = 0; i < fields->size(); ++i) {
    ORBEL_TRY(auto rf, convert_field(path, fields->Get(i), dicts));
    out.push_back(std::move(rf));
  }
  return out;
}

// ---- file access -----------------------------------------------------------

class Reader {
 public:
  // Only stores the path. open() must succeed before size() or read_at() mean anything.
  explicit Reader(std::filesystem::path const& path) : path_(path) {}

  Status open() {
    ORBEL_TRY(file_, core::RandomAccessFile::open(path_));
    return {};
  }
  std::uint64_t size() const { return file_.size(); }

  // Callers have checked that [offset, offset + n) lies inside the file.
  Status read_at(std::uint64_t offset, void* dst, std::size_t n) {
    // read_at reports a short read as a value and not as an error, so it is turned into one here.
    // This can still happen after the bounds checks, for instance when the file shrinks while it
    // is being read.
    ORBEL_TRY(bool whole, file_.read_at(offset, dst, n));
    if (!whole) return std::unexpected(error("unexpected end of file"));
    return {};
  }

  CoreError error(std::string_view what) const { return arrow_error(path_, what); }
  std::filesystem::path const& path() const { return path_; }

 private:
  std::filesystem::path path_;
  core::RandomAccessFile file_;
};

struct Body {
  std::uint64_t start = 0;   // file offset of the message body
  std::uint64_t length = 0;  // body length from the message
};

// One verified message: its metadata bytes (the header table points into
// them) and where its body lies.
struct Message {
  std::vector<std::uint8_t> bytes;
  // Points into the heap storage of `bytes`. Moving a Message keeps it valid, because a moved
  // vector hands over its storage, but a copy's header would still point into the original's
  // bytes.
  Table const* header = nullptr;
  fb::HeaderTag tag = fb::HeaderTag::None;
  Body body;
};

using Dictionaries = std::vector<std::pair<std::int64_t, std::shared_ptr<const Column>>>;

// What decoding one record batch (or dictionary batch) walks: its field nodes,
// buffers and variadic buffer counts, each taken in depth-first order.
struct Walk {
  // A Walk serves one message. Its three positions move forward only, and decode and skip advance
  // them by the same amounts for the same field, so all fields must be visited in schema order,
  // wanted or not. After an error the positions mean nothing and the walk has to be dropped.
  Reader& in;
  Body body;
  std::vector<fb::FieldNode> nodes;
  std::vector<fb::BufferRef> bufs;
  std::vector<std::int64_t> variadic;
  std::size_t node_at = 0, buf_at = 0, view_at = 0;
  Dictionaries const* dictionaries = nullptr;
  core::MemoryBudget const* budget = nullptr;
  // Must be set whenever budget is set, since reserve() writes to it without a test. It refers to
  // the vector in the returned IpcFile, so the reservations outlive the walk.
  std::vector<core::MemoryReservation>* reservations = nullptr;
  std::string where;  // "record batch 3" or "dictionary batch 0"

  CoreError error(std::string_view what) const { return in.error(fmt::format("{}: {}", where, what)); }

  Status reserve(std::uint64_t bytes) {
    if (budget == nullptr || bytes == 0) return {};
    ORBEL_TRY(auto r, budget->reserve(bytes, "vector table"));
    reservations->push_back(std::move(r));
    return {};
  }

  // Reserves before allocating, so a budget that is too small gives an error and no allocation.
  // The caller must have checked that skip + n fits in the buffer: only the buffer's place in the
  // body is known to be valid here.
  Result<std::vector<std::uint8_t>> read(fb::BufferRef const& ref, std::uint64_t skip, std::uint64_t n) {
    ORBEL_TRY_VOID(reserve(n));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    if (n != 0) ORBEL_TRY_VOID(in.read_at(body.start + static_cast<std::uint64_t>(ref.offset) + skip, out.data(), out.size()));
    return out;
  }

  // Advances past a subtree that is not decoded.
  Status skip(ReadField const& f) {
    if (++node_at > nodes.size()) return std::unexpected(error("fewer field nodes than the schema needs"));
    std::uint64_t n = f.own_buffers;
    if (f.view) {
      // Each view array takes the next variadic count. Capping it at the number of buffers in the
      // batch keeps the sum below from overflowing: with a count of 3, a view array takes 2 + 3 =
      // 5 buffers.
      if (view_at >= variadic.size() || variadic[view_at] < 0 || static_cast<std::uint64_t>(variadic[view_at]) > bufs.size())
        return std::unexpected(error("variadic buffer counts do not match the schema"));
      n += static_cast<std::uint64_t>(variadic[view_at++]);
    }
    // Compared by subtraction, which can't go below zero since buf_at never passes bufs.size().
    if (n > bufs.size() - buf_at) return std::unexpected(error("fewer buffers than the schema needs"));
    buf_at += static_cast<std::size_t>(n);
    for (auto const& c : f.children) ORBEL_TRY_VOID(skip(c));
    return {};
  }

  Result<Column> decode(ReadField const& f, std::optional<std::uint64_t> expect_length);
};

// Widens 32-bit offsets to 64 bits, so Utf8, LargeUtf8 and List columns all hand over the same
// form. The error text is built by the caller's `fail`, which names the column.
Result<std::vector<std::int64_t>> read_offsets32(Walk& w, fb::BufferRef const& ref, std::uint64_t n,
                                                 std::function<CoreError(std::string_view)> const& fail) {
  std::vector<std::int64_t> offsets(1, 0);
  // An empty array may come without any offset buffer. The result is then the single offset 0, so
  // front() and back() stay valid for callers.
  if (n == 0 && ref.length == 0) return offsets;
  std::uint64_t need = (n + 1) * 4;
  if (static_cast<std::uint64_t>(ref.length) < need) return std::unexpected(fail("offset buffer too short"));
  ORBEL_TRY_VOID(w.reserve((n + 1) * 8));
  ORBEL_TRY(auto raw, w.read(ref, 0, need));
  offsets.resize(static_cast<std::size_t>(n + 1));
  for (std::size_t i = 0; i <= n; ++i) {
    std::int32_t o;
    std::memcpy(&o, raw.data() + i * 4, 4);
    offsets[i] = o;
  }
  // A first offset of at least 0 and no step down make the last offset the largest. Callers rely
  // on this and compare only back() with the text or child length. Equal neighbours are allowed
  // and mean an empty value.
  if (offsets[0] < 0) return std::unexpected(fail("offsets are not ascending"));
  for (std::size_t i = 1; i <= n; ++i)
    if (offsets[i] < offsets[i - 1]) return std::unexpected(fail("offsets are not ascending"));
  return offsets;
}

// Decodes one field and its children. The node and the buffers are claimed and bounds-checked
// first, then validity is read, then the values by type, and children take their nodes only after
// the parent. expect_length is the length that the batch or a fixed-size list demands. Without it
// the node's own length is taken, as for the child of a variable-size list.
Result<Column> Walk::decode(ReadField const& rf, std::optional<std::uint64_t> expect_length) {
  auto const& f = rf.field;
  auto fail = [&](std::string_view what) { return error(fmt::format("column `{}`: {}", f.name, what)); };
  if (node_at >= nodes.size()) return std::unexpected(error("fewer field nodes than the schema needs"));
  auto const node = nodes[node_at++];
  if (node.length < 0 || (expect_length && static_cast<std::uint64_t>(node.length) != *expect_length))
    return std::unexpected(fail(fmt::format("length {} differs from the expected {}", node.length, expect_length.value_or(0))));
  // The count is used only for checks. Which cells are null is taken from the bitmap, and the
  // count is not passed on to the column.
  if (node.null_count < 0 || node.null_count > node.length) return std::unexpected(fail("null count out of range"));
  std::size_t nbuf = rf.own_buffers;
  if (rf.view) {
    if (view_at >= variadic.size() || variadic[view_at] < 0 || static_cast<std::uint64_t>(variadic[view_at]) > bufs.size())
      return std::unexpected(error("variadic buffer counts do not match the schema"));
    nbuf += static_cast<std::size_t>(variadic[view_at++]);
  }
  if (nbuf > bufs.size() - buf_at) return std::unexpected(error("fewer buffers than the schema needs"));
  std::span<const fb::BufferRef> b(bufs.data() + buf_at, nbuf);
  buf_at += nbuf;
  // Buffer offsets are relative to the message body. All buffers of the field are checked, even
  // those its type leaves unread. In a body of 64 bytes, offset 56 with length 16 ends at 72 and
  // is refused.
  for (auto const& ref : b) {
    std::uint64_t end = 0;
    if (ref.offset < 0 || ref.length < 0 ||
        !add_ok(static_cast<std::uint64_t>(ref.offset), static_cast<std::uint64_t>(ref.length), end) || end > body.length)
      return std::unexpected(fail("buffer lies outside the message body"));
  }
  auto blen = [&](std::size_t i) { return static_cast<std::uint64_t>(b[i].length); };
  auto const n = static_cast<std::uint64_t>(node.length);
  // One bit per value, rounded up to whole bytes: 10 values need 10 / 8 = 1 byte plus 1 for the
  // remaining 2 bits.
  std::uint64_t bitmap_bytes = n / 8 + (n % 8 != 0);

  std::vector<std::uint8_t> validity;
  bool all_null = false;
  if (!rf.has_validity) {
    // A Null array has no buffers, so its nulls have to be passed on as a flag. Unions and run-end
    // encoded arrays also come this way, but get neither a bitmap nor the flag.
    all_null = f.type.id == TypeId::Other && f.type.other_name == "Null" && n != 0;
  } else if (!b.empty() && blen(0) != 0) {
    if (blen(0) < bitmap_bytes) return std::unexpected(fail("validity bitmap too short"));
    // Reads only the bytes that cover the values, as the buffer may be longer because of padding.
    ORBEL_TRY(validity, read(b[0], 0, bitmap_bytes));
  } else if (node.null_count != 0) {
    return std::unexpected(fail("nulls without a validity bitmap"));
  }
  // Bits are numbered from the lowest in each byte, and a set bit means the cell is valid. Row 10
  // is bit 2 of byte 1.
  auto is_null = [&](std::uint64_t i) { return !validity.empty() && ((validity[i >> 3] >> (i & 7)) & 1) == 0; };

  std::vector<std::uint8_t> values;
  std::vector<std::int64_t> offsets;
  std::string text;
  std::vector<Column> children;
  std::shared_ptr<const Column> dictionary;
  switch (f.type.id) {
    case TypeId::Other:
      // The values of such a column are not decoded, but its children still have nodes and buffers
      // in the batch. They are stepped over so that the next field finds its own.
      for (auto const& c : rf.children) ORBEL_TRY_VOID(skip(c));
      break;
    case TypeId::Bool: {
      if (blen(1) < bitmap_bytes) return std::unexpected(fail("value buffer too short"));
      ORBEL_TRY(values, read(b[1], 0, bitmap_bytes));
      break;
    }
    case TypeId::Utf8:
    case TypeId::LargeUtf8: {
      if (f.type.id == TypeId::Utf8) {
        ORBEL_TRY(offsets, read_offsets32(*this, b[1], n, fail));
      } else {
        offsets.assign(1, 0);
        // Leaves the switch with the offsets {0} and no text. Going on would demand 8 bytes from a
        // buffer that writers may leave empty for zero rows.
        if (n == 0 && blen(1) == 0) break;
        std::uint64_t need = 0;
        if (!mul_ok(n + 1, 8, need) || blen(1) < need) return std::unexpected(fail("offset buffer too short"));
        ORBEL_TRY_VOID(reserve(need));
        offsets.resize(static_cast<std::size_t>(n + 1));
        // Read straight into the 64-bit vector, unlike the 32-bit form, which needs widening. This
        // takes the file's little-endian values as native ones.
        ORBEL_TRY_VOID(in.read_at(body.start + static_cast<std::uint64_t>(b[1].offset), offsets.data(), need));
        if (offsets[0] < 0) return std::unexpected(fail("offsets are not ascending"));
        for (std::size_t i = 1; i <= n; ++i)
          if (offsets[i] < offsets[i - 1]) return std::unexpected(fail("offsets are not ascending"));
      }
      auto first = static_cast<std::uint64_t>(offsets.front());
      auto last = static_cast<std::uint64_t>(offsets.back());
      // The last offset is the largest, so this one comparison covers all values.
      if (last > blen(2)) return std::unexpected(fail("offsets point past the text buffer"));
      ORBEL_TRY_VOID(reserve(last - first));
      // The offsets of a sliced array may start above 0. Only the text between the first and the
      // last is read, and the offsets are then shifted to start at 0. Offsets 100, 103, 107 read 7
      // bytes from position 100 and become 0, 3, 7.
      text.resize(static_cast<std::size_t>(last - first));
      if (!text.empty()) ORBEL_TRY_VOID(in.read_at(body.start + static_cast<std::uint64_t>(b[2].offset) + first, text.data(), text.size()));
      if (first != 0)
        for (auto& o : offsets) o -= static_cast<std::int64_t>(first);
      break;
    }
    case TypeId::Utf8View: {
      // Views of 16 bytes: length, then up to 12 inline bytes, or a 4-byte
      // prefix, the data buffer's index and the offset in it.
      std::uint64_t need = 0;
      if (!mul_ok(n, 16, need) || blen(1) < need) return std::unexpected(fail("view buffer too short"));
      ORBEL_TRY(auto views, read(b[1], 0, need));
      std::vector<std::vector<std::uint8_t>> data;
      // The first two buffers are validity and views, so data buffer k has index k - 2 in `data`,
      // which is the numbering the views use. They are read whole, before it is known which parts
      // the views refer to.
      for (std::size_t k = 2; k < b.size(); ++k) {
        ORBEL_TRY(auto d, read(b[k], 0, blen(k)));
        data.push_back(std::move(d));
      }
      ORBEL_TRY_VOID(reserve((n + 1) * 8));
      offsets.reserve(static_cast<std::size_t>(n + 1));
      offsets.push_back(0);
      for (std::uint64_t i = 0; i < n; ++i) {
        // The view of a null cell may hold anything and is not looked at. The offset pushed below
        // then repeats the previous end, so the cell has empty text and the count stays at one
        // offset per row plus the first.
        if (!is_null(i)) {
          auto const* v = views.data() + i * 16;
          std::int32_t len, index, off;
          std::memcpy(&len, v, 4);
          if (len < 0) return std::unexpected(fail(fmt::format("view {} has a negative length", i)));
          // The limit of 12 comes from the format: a longer text can't lie inside the 16-byte view
          // after its 4-byte length.
          if (len <= 12) {
            text.append(reinterpret_cast<const char*>(v + 4), static_cast<std::size_t>(len));
          } else {
            std::memcpy(&index, v + 8, 4);
            std::memcpy(&off, v + 12, 4);
            // The sum is taken in 64 bits, so two large 32-bit values can't wrap past the test. In
            // a buffer of 100 bytes, offset 90 with length 20 gives 110 and is refused.
            if (index < 0 || static_cast<std::size_t>(index) >= data.size() || off < 0 ||
                static_cast<std::uint64_t>(off) + static_cast<std::uint64_t>(len) > data[static_cast<std::size_t>(index)].size())
              return std::unexpected(fail(fmt::format("view {} points outside its data buffers", i)));
            auto const& d = data[static_cast<std::size_t>(index)];
            text.append(reinterpret_cast<const char*>(d.data()) + off, static_cast<std::size_t>(len));
          }
        }
        // Views are turned into the offsets and joined text that the other string types use, so
        // the column no longer refers to the data buffers.
        offsets.push_back(static_cast<std::int64_t>(text.size()));
      }
      break;
    }
    case TypeId::List: {
      ORBEL_TRY(offsets, read_offsets32(*this, b[1], n, fail));
      // The child's length follows from no rule of the parent, so none is passed. It may exceed
      // the last offset, since a list need not use the whole child, but it must not fall short of
      // it.
      ORBEL_TRY(auto child, decode(rf.children[0], std::nullopt));
      if (static_cast<std::uint64_t>(offsets.back()) > child.length())
        return std::unexpected(fail("list offsets point past the child"));
      children.push_back(std::move(child));
      break;
    }
    case TypeId::FixedSizeList: {
      std::uint64_t want = 0;
      // A fixed-size list has no offsets: row i owns the child values from i * size on, and null
      // rows take their space too. So 3 rows of size 4 need a child of exactly 12 values.
      if (!mul_ok(n, static_cast<std::uint64_t>(f.type.list_size), want))
        return std::unexpected(fail("fixed-size list child length overflows"));
      // decode would refuse the wrong length too. Looking ahead at the child's node lets the
      // message name the rows and the list size. Missing nodes and negative lengths are left for
      // decode to report.
      if (nodes.size() > node_at && nodes[node_at].length >= 0 && static_cast<std::uint64_t>(nodes[node_at].length) != want)
        return std::unexpected(fail(fmt::format("fixed-size list child has {} values, not {} rows x {}",
                                                nodes[node_at].length, n, f.type.list_size)));
      ORBEL_TRY(auto child, decode(rf.children[0], want));
      children.push_back(std::move(child));
      break;
    }
    case TypeId::Dictionary: {
      // The column shares the dictionary by pointer instead of copying it. By the time a record
      // batch is decoded, read_ipc_file has read all dictionary batches, deltas included, so an id
      // not found here has no batch at all.
      for (auto const& [id, d] : *dictionaries)
        if (id == *rf.dictionary_id) dictionary = d;
      if (dictionary == nullptr)
        return std::unexpected(fail(fmt::format("dictionary id {} is not defined", *rf.dictionary_id)));
      auto width = f.type.value_width();
      std::uint64_t need = 0;
      if (!mul_ok(n, width, need) || blen(1) < need) return std::unexpected(fail("index buffer too short"));
      ORBEL_TRY(values, read(b[1], 0, need));
      // A temporary column over the indices, made only for int_at and uint_at, which read an index
      // of any width. It takes `values` over by move, so they have to be copied back after the
      // check.
      auto probe = Column::from_parts(f.type, n, {}, std::move(values), {}, {});
      bool is_signed = f.type.children[0].is_signed_integer();
      for (std::uint64_t i = 0; i < n; ++i) {
        // Indices of null cells may be arbitrary and are not checked, so code using the column
        // must test for null before it looks up a value.
        if (is_null(i)) continue;
        // The negative test must come first: cast to unsigned, -1 would be a huge number and the
        // message would no longer fit the cause. In a dictionary of 5 values, indices 0 to 4 pass.
        bool bad = is_signed ? (probe.int_at(i) < 0 || static_cast<std::uint64_t>(probe.int_at(i)) >= dictionary->length())
                             : probe.uint_at(i) >= dictionary->length();
        if (bad)
          return std::unexpected(fail(fmt::format("dictionary index {} at row {} is out of range (the dictionary has {} values)",
                                                  is_signed ? std::to_string(probe.int_at(i)) : std::to_string(probe.uint_at(i)),
                                                  i, dictionary->length())));
      }
      values.assign(probe.values().begin(), probe.values().end());
      break;
    }
    // Types with one value of fixed width per row. The values are kept as raw bytes, with padding
    // at the end of the buffer left unread.
    default: {
      std::uint64_t need = 0;
      if (!mul_ok(n, f.type.value_width(), need) || blen(1) < need) return std::unexpected(fail("value buffer too short"));
      ORBEL_TRY(values, read(b[1], 0, need));
      break;
    }
  }
  auto col = Column::from_parts(f.type, n, std::move(validity), std::move(values), std::move(offsets), std::move(text),
                                all_null);
  if (!children.empty()) col.set_children(std::move(children));
  if (dictionary) col.set_dictionary(std::move(dictionary));
  return col;
}

// Reads the metadata of one block, not its body, and verifies it. The body is read later, buffer
// by buffer, and only where a field is decoded. Both callers must compare the tag with what they
// expect before they use the header.
Result<Message> read_message(Reader& in, fb::Block const& block, std::uint64_t footer_start, std::string const& where) {
  auto fail = [&](std::string_view what) { return std::unexpected(in.error(fmt::format("{}: {}", where, what))); };
  std::uint64_t meta_end = 0, block_end = 0;
  // The lowest valid offset is 8, after the magic and its padding, and 8 bytes of metadata are
  // needed for the prefix read below. The ends are chained so that no sum wraps: offset 8,
  // metadata 120 and body 256 put the body at 128 and the end at 384, which must not pass the
  // footer's start.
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
  // Newer messages begin with the marker -1 and then the length, older ones with the length
  // itself. In the older form the flatbuffer starts at byte 4 and the second integer read above is
  // already part of it.
  if (prefix[0] != -1) {  // files from before the continuation marker
    start = 4;
    len = prefix[0];
  }
  if (len <= 0 || static_cast<std::uint64_t>(len) > meta.size() - start) return fail("message length out of range");
  Message out;
  // Takes just the stated length, without the padding that may follow, so the verifier bounds all
  // offsets by the message and not by the block.
  out.bytes.assign(meta.begin() + static_cast<std::ptrdiff_t>(start), meta.begin() + static_cast<std::ptrdiff_t>(start) + len);

  Verifier v = verifier_for(out.bytes.data(), out.bytes.size());
  auto const* m = root_table(v, out.bytes.data());
  if (m == nullptr || !m->VerifyTableStart(v) || !m->VerifyField<std::int16_t>(v, fb::message::kVersion, 2) ||
      !m->VerifyField<std::uint8_t>(v, fb::message::kHeaderType, 1) || !m->VerifyOffset(v, fb::message::kHeader) ||
      !m->VerifyField<std::int64_t>(v, fb::message::kBodyLength, 8) || !v.EndTable())
    return fail("message metadata is not valid");
  // The header's table was not verified above, only its offset, because the tag says what kind of
  // table it is.
  out.tag = static_cast<fb::HeaderTag>(m->GetField<std::uint8_t>(fb::message::kHeaderType, 0));
  if (m->GetField<std::int16_t>(fb::message::kVersion, 0) < fb::kVersionV4)
    return fail("metadata version before V4 is not supported");
  out.header = m->GetPointer<const Table*>(fb::message::kHeader);
  // Headers of other kinds pass unverified. That holds only as long as callers refuse an
  // unexpected tag before reading any slot.
  bool ok = out.header != nullptr &&
            (out.tag == fb::HeaderTag::RecordBatch     ? verify_record_batch(v, out.header)
             : out.tag == fb::HeaderTag::DictionaryBatch ? verify_dictionary_batch(v, out.header)
                                                         : true);
  if (!ok) return fail("message metadata is not valid");
  auto body_length = m->GetField<std::int64_t>(fb::message::kBodyLength, 0);
  // The message may state less than its block, for example when the block counts padding, but
  // never more: the block is what was checked against the file.
  if (body_length < 0 || body_length > block.body_length) return fail("body length exceeds its block");
  // The body starts after the whole metadata area of the block, padding included, not right after
  // the flatbuffer.
  out.body = {meta_end, static_cast<std::uint64_t>(body_length)};
  return out;
}

const char* codec_name(std::int8_t codec) {
  switch (codec) {
    case 0: return "LZ4_FRAME";
    case 1: return "ZSTD";
    default: return "unknown codec";
  }
}

// Sets up the walk over one record batch table (of a record batch or of a
// dictionary batch); returns its row count.
Result<std::uint64_t> start_walk(Walk& w, Table const* rb) {
  // The presence of the table is enough to refuse the batch, whatever codec it names, since buffer
  // lengths would then mean compressed bytes.
  if (auto const* c = rb->GetPointer<const Table*>(fb::record_batch::kCompression))
    return std::unexpected(w.error(fmt::format("compressed record batches ({}) are not supported",
                                               codec_name(c->GetField<std::int8_t>(fb::body_compression::kCodec, 0)))));
  auto rows = rb->GetField<std::int64_t>(fb::record_batch::kLength, 0);
  if (rows < 0) return std::unexpected(w.error("negative row count"));
  // Missing vectors come back empty. For a schema with fields this surfaces as "fewer field nodes
  // than the schema needs" when the first field is visited.
  w.nodes = struct_vector<fb::FieldNode>(rb, fb::record_batch::kNodes);
  w.bufs = struct_vector<fb::BufferRef>(rb, fb::record_batch::kBuffers);
  w.variadic = struct_vector<std::int64_t>(rb, fb::record_batch::kVariadicCounts);
  return static_cast<std::uint64_t>(rows);
}

// Decodes one dictionary batch and adds it to `dicts`, either as a new entry or joined to an
// existing one. Blocks must be handed over in footer order, as a delta extends what came before
// it.
Status read_dictionary(Reader& in, DictionaryFields const& fields, Dictionaries& dicts, fb::Block const& block,
                       std::uint64_t footer_start, std::size_t index, core::MemoryBudget const* budget,
                       std::vector<core::MemoryReservation>& reservations) {
  auto where = fmt::format("dictionary batch {}", index);
  ORBEL_TRY(auto msg, read_message(in, block, footer_start, where));
  if (msg.tag != fb::HeaderTag::DictionaryBatch) return std::unexpected(in.error(where + ": message is not a dictionary batch"));
  auto id = msg.header->GetField<std::int64_t>(fb::dictionary_batch::kId, 0);
  bool delta = msg.header->GetField<std::uint8_t>(fb::dictionary_batch::kIsDelta, 0) != 0;
  std::shared_ptr<const ReadField> field;
  for (auto const& [k, f] : fields)
    if (k == id) field = f;
  if (field == nullptr) return std::unexpected(in.error(fmt::format("{}: dictionary id {} is not in the schema", where, id)));
  Walk w{in, msg.body};
  w.where = where;
  w.dictionaries = &dicts;
  w.budget = budget;
  w.reservations = &reservations;
  ORBEL_TRY(auto rows, start_walk(w, msg.header->GetPointer<const Table*>(fb::dictionary_batch::kData)));
  // The field found by id describes the values without their encoding, so this is an ordinary
  // decode with the batch's own row count as the expected length.
  ORBEL_TRY(auto values, w.decode(*field, rows));
  for (auto& [k, d] : dicts) {
    if (k != id) continue;
    // Replacement can't be supported by this design, as all dictionaries are read before the first
    // record batch and each id has one final state.
    if (!delta) return std::unexpected(in.error(fmt::format("{}: dictionary {} is replaced, which the IPC file format does not allow", where, id)));
    auto const& t = d->type();
    if (t.id == TypeId::Other || t.is_list() || t.id == TypeId::Dictionary)
      return std::unexpected(in.error(fmt::format("{}: delta dictionaries of {} values are not supported", where, t.name())));
    // The stored column is const and shared, so the delta goes into a copy that takes its place.
    // Values are added at the end, so existing indices keep their meaning: 3 values and a delta of
    // 2 give 5, the new ones at 3 and 4.
    auto merged = std::make_shared<Column>(*d);
    merged->append_column(values);
    d = std::move(merged);
    return {};
  }
  if (delta) return std::unexpected(in.error(fmt::format("{}: delta for dictionary {} before its first batch", where, id)));
  dicts.emplace_back(id, std::make_shared<const Column>(std::move(values)));
  return {};
}

Result<RecordBatch> read_batch(Reader& in, std::vector<ReadField> const& fields, std::vector<bool> const& wanted,
                               std::span<const std::size_t> chosen, Dictionaries const& dicts, fb::Block const& block,
                               std::uint64_t footer_start, std::size_t index, core::MemoryBudget const* budget,
                               std::vector<core::MemoryReservation>& reservations) {
  auto where = fmt::format("record batch {}", index);
  ORBEL_TRY(auto msg, read_message(in, block, footer_start, where));
  if (msg.tag != fb::HeaderTag::RecordBatch) return std::unexpected(in.error(where + ": message is not a record batch"));
  Walk w{in, msg.body};
  w.where = where;
  w.dictionaries = &dicts;
  w.budget = budget;
  w.reservations = &reservations;
  ORBEL_TRY(auto rows, start_walk(w, msg.header));

  // Decoded in schema order (the walk is sequential), returned in `chosen` order.
  std::vector<std::optional<Column>> decoded(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // An unwanted column still has to move the walk on. With a plain `continue`, the next wanted
    // column would take this one's nodes and buffers.
    if (!wanted[i]) {
      ORBEL_TRY_VOID(w.skip(fields[i]));
      continue;
    }
    // Passing the batch's row count makes every top-level column agree with it. A column of
    // another length is an error.
    ORBEL_TRY(auto col, w.decode(fields[i], rows));
    decoded[i] = std::move(col);
  }
  RecordBatch out;
  // Taken from the message and not from a column, so the count is right even when no columns were
  // chosen.
  out.rows = rows;
  out.columns.reserve(chosen.size());
  // A column chosen more than once is copied; its last use takes it (found
  // in one pass: a schema may have hundreds of thousands of columns).
  std::vector<std::size_t> last_use(fields.size(), 0);
  // Later positions overwrite earlier ones. For chosen = {2, 0, 2} the entry of column 2 ends at k
  // = 2, so k = 0 copies the column and k = 2 moves it. Moving at the first use would leave
  // nothing for the second.
  for (std::size_t k = 0; k < chosen.size(); ++k) last_use[chosen[k]] = k;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    auto c = chosen[k];
    out.columns.push_back(last_use[c] != k ? *decoded[c] : std::move(*decoded[c]));
  }
  return out;
}

}  // namespace

Result<Schema> read_ipc_schema_message(std::filesystem::path const& path, std::span<const std::uint8_t> message) {
  std::size_t start = 0;
  if (message.size() >= 8) {
    std::int32_t prefix[2];
    std::memcpy(prefix, message.data(), 8);
    if (prefix[0] == -1)
      start = 8;
    else if (prefix[0] > 0 && static_cast<std::uint64_t>(prefix[0]) <= message.size() - 4)
      start = 4;
  }
  auto body = message.subspan(start);
  // The same size limit of the flatbuffers verifier applies as for the footer in read_ipc_file.
  if (body.size() >= INT32_MAX) return std::unexpected(arrow_error(path, "schema message is too large"));
  Verifier v = verifier_for(body.data(), body.size());
  auto const* m = root_table(v, body.data());
  if (m == nullptr || !m->VerifyTableStart(v) || !m->VerifyField<std::uint8_t>(v, fb::message::kHeaderType, 1) ||
      !m->VerifyOffset(v, fb::message::kHeader) || !v.EndTable())
    return std::unexpected(arrow_error(path, "schema message is not valid"));
  if (static_cast<fb::HeaderTag>(m->GetField<std::uint8_t>(fb::message::kHeaderType, 0)) != fb::HeaderTag::Schema)
    return std::unexpected(arrow_error(path, "message is not a schema"));
  auto const* schema = m->GetPointer<const Table*>(fb::message::kHeader);
  if (schema == nullptr || !verify_schema(v, schema)) return std::unexpected(arrow_error(path, "schema message is not valid"));
  // convert_schema needs somewhere to register dictionary ids, which also finds duplicates. The
  // layouts are then dropped, as only the converted fields are returned and there are no batches
  // to decode.
  DictionaryFields dicts;
  ORBEL_TRY(auto fields, convert_schema(path, schema, dicts));
  Schema out;
  for (auto& f : fields) out.fields.push_back(std::move(f.field));
  return out;
}

Result<IpcFile> read_ipc_file(std::filesystem::path const& path, std::optional<std::span<const std::size_t>> columns,
                              core::MemoryBudget const* budget) {
  Reader in(path);
  ORBEL_TRY_VOID(in.open());
  // The smallest frame is 8 + 4 + 6 = 18 bytes. This must be tested before the reads and
  // subtractions below, which would otherwise reach outside the file or wrap.
  if (in.size() < kFrameBytes) return std::unexpected(in.error("file too small for the Arrow IPC file format"));

  char head[kMagicLen], tail[4 + kMagicLen];
  ORBEL_TRY_VOID(in.read_at(0, head, sizeof head));
  // The last 10 bytes hold the footer length in the first 4 and the closing magic in the other 6.
  ORBEL_TRY_VOID(in.read_at(in.size() - sizeof tail, tail, sizeof tail));
  if (std::memcmp(head, "ARROW1", kMagicLen) != 0 || std::memcmp(tail + 4, "ARROW1", kMagicLen) != 0)
    return std::unexpected(in.error("bad magic"));
  std::int32_t footer_len;
  std::memcpy(&footer_len, tail, 4);
  // The flatbuffers verifier takes buffers below 2^31 - 1 bytes.
  if (footer_len <= 0 || footer_len == INT32_MAX || static_cast<std::uint64_t>(footer_len) > in.size() - kFrameBytes)
    return std::unexpected(in.error(fmt::format("footer length {} out of range", footer_len)));
  // Counted back from the end: a file of 1000 bytes with a footer of 200 has it at 1000 - 10 - 200
  // = 790. The range test above keeps this at 8 or more. It is also the limit that read_message
  // holds every block to.
  std::uint64_t footer_start = in.size() - 4 - kMagicLen - static_cast<std::uint64_t>(footer_len);
  std::vector<std::uint8_t> footer(static_cast<std::size_t>(footer_len));
  ORBEL_TRY_VOID(in.read_at(footer_start, footer.data(), footer.size()));

  Verifier v = verifier_for(footer.data(), footer.size());
  // Points into `footer`, which has to stay alive and unchanged until the block lists have been
  // copied out further down.
  auto const* ft = root_table(v, footer.data());
  if (ft == nullptr || !verify_footer(v, ft)) return std::unexpected(in.error("footer is not valid"));
  if (ft->GetField<std::int16_t>(fb::footer::kVersion, 0) < fb::kVersionV4)
    return std::unexpected(in.error("metadata version before V4 is not supported"));
  DictionaryFields dict_fields;
  ORBEL_TRY(auto fields, convert_schema(path, ft->GetPointer<const Table*>(fb::footer::kSchema), dict_fields));

  std::vector<std::size_t> chosen;
  if (columns) {
    for (auto c : *columns) {
      // Must come before `wanted[c]` and the accesses by position in read_batch, none of which
      // test the range. Repeated columns are allowed.
      if (c >= fields.size())
        return std::unexpected(in.error(fmt::format("column {} out of range (the schema has {} fields)", c, fields.size())));
      chosen.push_back(c);
    }
  } else {
    for (std::size_t c = 0; c < fields.size(); ++c) chosen.push_back(c);
  }
  // The same choice again as one flag per schema field, for read_batch has to go through the
  // fields in schema order while `chosen` may be in any order.
  std::vector<bool> wanted(fields.size(), false);
  for (auto c : chosen) wanted[c] = true;

  IpcFile out;
  out.total_fields = fields.size();
  // Copied and not moved: a column may be chosen twice, and read_batch still needs the fields.
  for (auto c : chosen) out.schema.fields.push_back(fields[c].field);

  Dictionaries dicts;
  auto dict_blocks = struct_vector<fb::Block>(ft, fb::footer::kDictionaries);
  // All dictionary batches come before any record batch, wherever they lie in the file, so that
  // indices are checked against the complete dictionaries. They are decoded regardless of which
  // columns were chosen.
  for (std::size_t i = 0; i < dict_blocks.size(); ++i)
    ORBEL_TRY_VOID(read_dictionary(in, dict_fields, dicts, dict_blocks[i], footer_start, i, budget, out.reservations));

  auto blocks = struct_vector<fb::Block>(ft, fb::footer::kRecordBatches);
  out.batches.reserve(blocks.size());
  // One failing batch fails the whole call. Batches read before it are dropped along with their
  // reservations, so a caller never gets a partial file.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ORBEL_TRY(auto batch, read_batch(in, fields, wanted, chosen, dicts, blocks[i], footer_start, i, budget, out.reservations));
    out.batches.push_back(std::move(batch));
  }
  return out;
}

}  // namespace orbel::store::arrow
