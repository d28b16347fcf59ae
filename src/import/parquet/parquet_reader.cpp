/*
 * Turns a Parquet file into in-memory Arrow columns, one batch per row group. The footer comes
 * first: its flat schema becomes a tree, each top-level field gets a plan that says which leaf to
 * read and how levels map to rows, and an embedded Arrow schema may then refine the planned types.
 * From there on plans and metadata are only read, and each pair of row group and chosen column is
 * handled as its own parallel task. Inside a task, pages are decoded in parallel windows but
 * appended in file order to one column. Fields of an unsupported shape still yield a column that
 * carries row validity alone. The decoding helpers report failure as a non-empty string, which
 * gains path, row group and column name further up.
 */
#include "import/parquet/parquet_reader.hpp"

#include <snappy-c.h>
#include <zlib.h>
// For ZSTD_decompressBound: what a frame can hold at most, from its block
// headers, when the frame does not state its size.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random_access_file.hpp"
#include "core/try.hpp"
#include "import/parquet/encodings.hpp"
#include "import/parquet/format.hpp"
#include "store/arrow/ipc.hpp"

namespace orbel::import {

namespace arrow = store::arrow;
using arrow::Column;
using arrow::DataType;
using arrow::TypeId;
using core::CoreError;
using core::Result;
using core::Status;
using namespace parquet;

namespace {

// Upper limit for the uncompressed size a page header may claim. ChunkDecoder::run checks it
// before a buffer is sized from that claim, and it also keeps the size within the 32-bit counters
// that zlib uses.
constexpr std::uint64_t kMaxPageBytes = core::kGiB;
// Deflate expands a byte to at most 1,032 (a run of 258 from each 2-bit
// code); the gzip wrapper only adds to the compressed side.
constexpr std::size_t kMaxDeflateRatio = 1032;
// Bounds the recursion of build_node, so a crafted or damaged schema cannot exhaust the stack. The
// root sits at depth 0 and depth 64 itself is still accepted.
constexpr int kMaxSchemaDepth = 64;

CoreError parquet_error(std::filesystem::path const& path, std::string_view what) {
  return CoreError::format(fmt::format("parquet: {}: {}", core::path_text(path), what));
}

// ---- file access ---------------------------------------------------------------

class File {
 public:
  explicit File(std::filesystem::path path) : path_(std::move(path)) {}

  // Must succeed before size() or read_at() is used. The object is then shared by reference
  // between the parallel decoding tasks, which read at explicit offsets and keep no common
  // position.
  Status open() {
    ORBEL_TRY(file_, core::RandomAccessFile::open(path_));
    return {};
  }
  std::uint64_t size() const { return file_.size(); }

  // Callers have checked that [offset, offset + n) lies inside the file.
  Status read_at(std::uint64_t offset, void* dst, std::size_t n) const {
    // Two failures are kept apart here: an I/O error is passed on by ORBEL_TRY, while a read that
    // comes up short returns false and is reported as a premature end of file.
    ORBEL_TRY(bool whole, file_.read_at(offset, dst, n));
    if (!whole) return std::unexpected(error("unexpected end of file"));
    return {};
  }
  CoreError error(std::string_view what) const { return parquet_error(path_, what); }

 private:
  std::filesystem::path path_;
  core::RandomAccessFile file_;
};

// ---- schema --------------------------------------------------------------------

struct SchemaNode {
  // Points into FileMeta::schema, so the metadata must outlive the tree and its schema vector must
  // not be resized. The plans take over the same pointers.
  SchemaElement const* el = nullptr;
  std::vector<SchemaNode> children;
  // The leaves below this node are numbers leaf_first up to, but not including, leaf_first +
  // leaf_count. Leaf numbers also index the column chunks of a row group.
  std::size_t leaf_first = 0;
  std::size_t leaf_count = 0;
};

// A schema element without a physical type is a group; callers rely on this test before they
// dereference `type`.
bool is_group(SchemaElement const& e) { return !e.type.has_value(); }
// An absent repetition is read as 0, that is, as required.
Repetition repetition(SchemaElement const& e) { return static_cast<Repetition>(e.repetition.value_or(0)); }

// Builds the tree of `elements` from position `at`; leaves are numbered in order.
std::string build_node(std::vector<SchemaElement> const& elements, std::size_t& at, std::size_t& leaves, int depth,
                       SchemaNode& out) {
  // `at` and `leaves` are shared by the whole recursion, so the elements are consumed depth first,
  // parents before children. An empty string means success.
  if (depth > kMaxSchemaDepth) return fmt::format("schema nests deeper than {}", kMaxSchemaDepth);
  if (at >= elements.size()) return "schema has fewer elements than its groups claim";
  out.el = &elements[at++];
  out.leaf_first = leaves;
  if (out.el->num_children < 0) return "schema group with a negative child count";
  if (!is_group(*out.el) && out.el->num_children > 0) return fmt::format("column `{}` has children", out.el->name);
  // A child takes up at least one element, so a count above what is left cannot be true. Refusing
  // it here keeps the resize below from allocating for an invented number of children.
  if (is_group(*out.el) && static_cast<std::uint64_t>(out.el->num_children) > elements.size() - at)
    return "schema has fewer elements than its groups claim";
  if (!is_group(*out.el)) {
    ++leaves;
  } else {
    out.children.resize(static_cast<std::size_t>(out.el->num_children));
    for (auto& c : out.children)
      if (auto e = build_node(elements, at, leaves, depth + 1, c); !e.empty()) return e;
  }
  // The leaves numbered since entry belong to this node: a group entered with `leaves` at 3 that
  // holds two primitive columns leaves it at 5, which gives leaf_first 3 and leaf_count 2. A leaf
  // gets a count of 1, a group without primitives 0.
  out.leaf_count = leaves - out.leaf_first;
  return {};
}

// Takes the raw number instead of the enum because the value comes from the file and may be
// outside the known range. The names appear in error messages and in the names of Other types.
const char* physical_name(std::int32_t t) {
  switch (t) {
    case 0: return "BOOLEAN";
    case 1: return "INT32";
    case 2: return "INT64";
    case 3: return "INT96";
    case 4: return "FLOAT";
    case 5: return "DOUBLE";
    case 6: return "BYTE_ARRAY";
    case 7: return "FIXED_LEN_BYTE_ARRAY";
    default: return "unknown";
  }
}

// The Arrow type of a primitive column, or Other.
DataType leaf_type(SchemaElement const& e) {
  // The logical type wins: the older converted type is consulted only when no logical type is
  // given. An annotation without a case here gives Other, so a column is not shown as bare numbers
  // when its annotation means something else. The element must be a leaf, since `type` is
  // dereferenced.
  auto const& l = e.logical;
  // The value -1 stands for "no converted type" in the comparisons below.
  auto conv = e.converted_type.value_or(-1);
  auto other = [&] { return DataType::other(physical_name(*e.type)); };
  switch (static_cast<Physical>(*e.type)) {
    case Physical::Boolean: return DataType::boolean();
    case Physical::Int32: {
      if (l.kind == LogicalType::Integer) {
        switch (l.bit_width) {
          case 8: return DataType::of(l.is_signed ? TypeId::Int8 : TypeId::UInt8);
          case 16: return DataType::of(l.is_signed ? TypeId::Int16 : TypeId::UInt16);
          case 32: return DataType::of(l.is_signed ? TypeId::Int32 : TypeId::UInt32);
          default: return other();
        }
      }
      if (l.kind != LogicalType::None) return other();
      switch (conv) {
        case -1:
        case 17: return DataType::of(TypeId::Int32);
        case 15: return DataType::of(TypeId::Int8);
        case 16: return DataType::of(TypeId::Int16);
        case 11: return DataType::of(TypeId::UInt8);
        case 12: return DataType::of(TypeId::UInt16);
        case 13: return DataType::of(TypeId::UInt32);
        default: return other();
      }
    }
    // Here an integer annotation must say 64 bits; a narrower width on an INT64 column gives Other
    // and is not narrowed, unlike the INT32 case.
    case Physical::Int64:
      if (l.kind == LogicalType::Integer)
        return l.bit_width == 64 ? DataType::of(l.is_signed ? TypeId::Int64 : TypeId::UInt64) : other();
      if (l.kind != LogicalType::None) return other();
      if (conv == -1 || conv == 18) return DataType::int64();
      if (conv == 14) return DataType::uint64();
      return other();
    case Physical::Float: return l.kind == LogicalType::None && conv == -1 ? DataType::float32() : other();
    case Physical::Double: return l.kind == LogicalType::None && conv == -1 ? DataType::float64() : other();
    // Both the annotation and a length of exactly two bytes are needed; other fixed-length arrays
    // become Other.
    case Physical::FixedLenByteArray:
      return l.kind == LogicalType::Float16 && e.type_length == 2 ? DataType::of(TypeId::Float16) : other();
    // Bytes count as text only when an annotation says so. A byte array without one is Other, and
    // its field will carry validity alone.
    case Physical::ByteArray:
      if (l.kind == LogicalType::String || l.kind == LogicalType::Enum) return DataType::utf8();
      if (l.kind == LogicalType::None && (conv == 0 || conv == 4)) return DataType::utf8();
      return other();
    default: return other();
  }
}

// Flat gives one value slot per row, List one level of nesting over primitive elements. NullsOnly
// reads the levels to learn which rows are null and does not decode the values.
enum class Shape : std::uint8_t { Flat, List, NullsOnly };

// How one top-level field is read from its leaf columns.
struct FieldPlan {
  arrow::Field field;
  std::size_t leaf = 0;  // the leaf decoded (the first leaf for NullsOnly)
  Shape shape = Shape::NullsOnly;
  // Null only for a field without leaves; read_parquet_file answers such a field itself, because
  // ChunkDecoder dereferences this pointer.
  SchemaElement const* leaf_el = nullptr;
  // An entry whose definition level equals max_def has a stored value; a lower level means that
  // something on the path is null or empty. A maximum of 0 means the pages carry no levels of that
  // kind.
  int max_def = 0, max_rep = 0;
  // For an optional list of optional integers row_def is 1, elem_def 2 and max_def 3. Level 0 is
  // then a null row, 1 an empty list, 2 a null element and 3 a value.
  int row_def = 0;   // definition level from which the row is not null
  int elem_def = 0;  // List: definition level from which an element exists
  DataType value_type;  // Flat: the column's; List: the element's
  // What "ARROW:schema" adds.
  std::optional<DataType> dictionary_index;
  // Set only for List plans, while the other two refinements are set only for Flat ones. text_type
  // can accompany dictionary_index, in which case the dictionary's value type already contains it.
  std::optional<std::int32_t> fixed_size;
  std::optional<TypeId> text_type;
};

// Counting for Optional also includes repeated nodes, since both raise the definition level. A
// chain of optional, repeated and required nodes gives 2 for Optional and 1 for Repeated. The
// schema root must not be in the chain.
int levels_below(std::vector<SchemaNode const*> const& chain, Repetition r) {
  int n = 0;
  for (auto const* c : chain)
    if (repetition(*c->el) == r || (r == Repetition::Optional && repetition(*c->el) == Repetition::Repeated)) ++n;
  return n;
}

// Maximum levels of a leaf reached through `chain` (top field first).
void set_levels(FieldPlan& p, std::vector<SchemaNode const*> const& chain) {
  p.max_def = levels_below(chain, Repetition::Optional);  // optional and repeated both add one
  p.max_rep = levels_below(chain, Repetition::Repeated);
}

bool is_list_annotated(SchemaElement const& e) {
  // Either annotation is enough, so files that carry only the older converted type are recognised
  // as well.
  return e.logical.kind == LogicalType::List || e.converted_type.value_or(-1) == 3;
}

// Planning does not fail: a field that cannot be decoded falls back to NullsOnly with a
// descriptive type name, and the remaining columns stay readable. The cases are tried in order: no
// leaves, a primitive, then the supported list layouts.
FieldPlan plan_field(SchemaNode const& node) {
  FieldPlan p;
  auto const& e = *node.el;
  p.field.name = e.name;
  p.field.nullable = repetition(e) != Repetition::Required;
  p.leaf = node.leaf_first;
  // A required field gets 0, which every level reaches, so its rows are valid without a special
  // case. A repeated field gets 1 at first; the branches that handle it set it back to 0.
  p.row_def = repetition(e) == Repetition::Required ? 0 : 1;
  auto nulls_only = [&](std::string name) {
    p.shape = Shape::NullsOnly;
    p.field.type = DataType::other(std::move(name));
    // The first leaf's levels tell whether the row is null.
    SchemaNode const* n = &node;
    std::vector<SchemaNode const*> chain{n};
    while (!n->children.empty()) {
      n = &n->children.front();
      chain.push_back(n);
    }
    p.leaf_el = n->el;
    set_levels(p, chain);
    p.row_def = repetition(e) == Repetition::Required ? 0 : 1;
    if (repetition(e) == Repetition::Repeated) p.row_def = 0;  // a repeated field's row is never null
    return p;
  };
  if (node.leaf_count == 0) {
    // A group without leaves has no rows to read; it is known only by name.
    p.field.type = DataType::other("empty group");
    p.leaf_el = nullptr;
    return p;
  }
  if (!is_group(e)) {
    auto t = leaf_type(e);
    if (repetition(e) == Repetition::Repeated) {
      // A repeated primitive at the top: a list of required elements.
      if (t.id == TypeId::Other) return nulls_only(fmt::format("List({})", t.name()));
      p.shape = Shape::List;
      p.leaf_el = &e;
      // With one repeated node on the path, definition level 0 is an empty list and level 1 an
      // element. There is no level left for a null row or a null element, hence row_def 0 and a
      // field that is not nullable.
      p.max_def = 1;
      p.max_rep = 1;
      p.row_def = 0;
      p.elem_def = 1;
      p.value_type = t;
      p.field.type = DataType::list(t);
      p.field.nullable = false;
      return p;
    }
    if (t.id == TypeId::Other) return nulls_only(t.name());
    p.shape = Shape::Flat;
    p.leaf_el = &e;
    // An optional column has maximum level 1 and a required one 0, so for a required column no
    // definition levels are expected in the page.
    p.max_def = p.row_def;
    p.value_type = t;
    p.field.type = t;
    return p;
  }
  // A supported list is a group annotated as such, not repeated itself, with exactly one child
  // that is repeated. Anything else keeps only its row validity.
  if (!is_list_annotated(e) || repetition(e) == Repetition::Repeated || node.children.size() != 1 ||
      repetition(*node.children[0].el) != Repetition::Repeated)
    return nulls_only(is_list_annotated(e) ? "List" : "group");
  auto const& rep = node.children[0];
  SchemaNode const* element = nullptr;
  if (!is_group(*rep.el)) {
    element = &rep;  // legacy two-level form: the repeated field is the element
  } else if (rep.children.size() == 1 && rep.el->name != "array" && rep.el->name != e.name + "_tuple") {
    // The usual three-level form: list, repeated wrapper, element. By Parquet's compatibility
    // rules a wrapper named `array` or after the list with `_tuple` is itself a struct element, so
    // those names go to the fallback.
    element = &rep.children[0];
    // A repeated element would need a second repetition level and a group element may span several
    // leaves; a List plan has room for one of each.
    if (repetition(*element->el) == Repetition::Repeated || is_group(*element->el)) return nulls_only("List");
  } else {
    return nulls_only("List");
  }
  auto t = leaf_type(*element->el);
  if (t.id == TypeId::Other) return nulls_only(fmt::format("List({})", t.name()));
  p.shape = Shape::List;
  p.leaf_el = element->el;
  p.elem_def = p.row_def + 1;
  // Only an optional element adds a level above elem_def. In the two-level form, or with a
  // required element, max_def equals elem_def and every element that exists has a value.
  p.max_def = p.elem_def + (element != &rep && repetition(*element->el) == Repetition::Optional ? 1 : 0);
  p.max_rep = 1;
  p.value_type = t;
  p.field.type = DataType::list(t);
  return p;
}

// ---- "ARROW:schema" ---------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view s) {
  // Takes the standard and the URL variants of the last two symbols, so either alphabet decodes.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  // Symbols are shifted in six bits at a time and a byte is taken off the top once eight are
  // there. For "TW" the values 19 and 22 make 1238 in 12 bits; 1238 >> 4 is 77, the letter M, and
  // 4 bits wait for the next symbol. Older bits that overflow the accumulator have been emitted
  // already.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    // Padding and line breaks carry no bits. Fewer than eight bits left over at the end are
    // dropped.
    if (c == '=' || c == '\n' || c == '\r') continue;
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

// Applies the Arrow schema's types where its fields match the columns by name
// and order; a field that does not match its column is ignored.
void refine_with_arrow_schema(std::filesystem::path const& path, FileMeta const& meta, std::vector<FieldPlan>& plans) {
  for (auto const& [key, value] : meta.key_values) {
    if (key != "ARROW:schema") continue;
    auto bytes = base64_decode(value);
    // The Arrow schema only refines types, so one that cannot be decoded is not an error: the
    // plans stay as the Parquet schema describes them.
    if (!bytes) return;
    auto schema = arrow::read_ipc_schema_message(path, *bytes);
    // Fields are paired by position, so a different number of fields rules out the whole schema
    // before a plan has been touched.
    if (!schema || schema->fields.size() != plans.size()) return;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      auto const& af = schema->fields[i];
      auto& p = plans[i];
      // A differing name ends the refinement at this point. Fields before it keep what they were
      // given, later ones keep their Parquet types.
      if (af.name != p.field.name) return;
      auto const& t = af.type;
      if (p.shape == Shape::Flat && t.id == TypeId::Dictionary && t.children.size() == 2) {
        auto const& v = t.children[1];
        // Any Arrow text type may stand over a Utf8 column, since the decoded texts can be
        // relabelled; other value types must be equal.
        bool same = v == p.value_type || (v.is_text() && p.value_type.id == TypeId::Utf8);
        // to_dictionary tells values apart by their text or their fixed-width bytes, so a type
        // with neither is left as a plain column.
        if (same && (p.value_type.is_text() || p.value_type.value_width() > 0)) {
          p.dictionary_index = t.children[0];
          p.field.type = DataType::dictionary(t.children[0], v.is_text() ? DataType::of(v.id) : p.value_type);
          if (v.is_text()) p.text_type = v.id;
        }
      } else if (p.shape == Shape::Flat && t.is_text() && p.value_type.id == TypeId::Utf8) {
        p.text_type = t.id;
        p.field.type = DataType::of(t.id);
      } else if (p.shape == Shape::List && t.id == TypeId::FixedSizeList && t.children.size() == 1 &&
                 t.children[0] == p.value_type) {
        // Only the wanted size is recorded here. Whether the rows really have that length shows
        // after decoding, in to_fixed_size_list.
        p.fixed_size = t.list_size;
        p.field.type = DataType::fixed_size_list(p.value_type, t.list_size);
      }
    }
  }
}

// ---- pages ---------------------------------------------------------------------

// The page's bytes after its codec: `in` itself when uncompressed, else
// decompressed into `buffer`.
std::string decompress(std::int32_t codec, Bytes in, std::size_t expected, std::vector<std::uint8_t>& buffer, Bytes& result) {
  if (static_cast<Codec>(codec) == Codec::Uncompressed) {
    // Without a codec `result` refers to the input bytes and nothing is copied. For the other
    // codecs it refers to `buffer`, so whichever of the two it is must stay alive and unchanged
    // while `result` is read.
    if (in.size() != expected) return "uncompressed page size differs from its stored size";
    result = in;
    return {};
  }
  if (static_cast<Codec>(codec) == Codec::Snappy) {
    // The stated length is checked before anything is allocated.
    std::size_t n = 0;
    // This reads only the length stated at the front of the data; the contents are checked by the
    // actual decompression below.
    if (snappy_uncompressed_length(reinterpret_cast<const char*>(in.data()), in.size(), &n) != SNAPPY_OK)
      return "snappy page is damaged";
    if (n != expected) return fmt::format("snappy page holds {} bytes, its header says {}", n, expected);
  }
  // A header's claim is checked against what the compressed bytes can hold
  // before the buffer for it exists: a few kilobytes claiming a gigabyte are
  // refused, not allocated for.
  if (static_cast<Codec>(codec) == Codec::Zstd) {
    auto size = ZSTD_getFrameContentSize(in.data(), in.size());
    if (size == ZSTD_CONTENTSIZE_ERROR) return "zstd page is damaged";
    // A frame may omit its content size, which is legal; the bound below then has to do the
    // checking.
    if (size != ZSTD_CONTENTSIZE_UNKNOWN && size != expected)
      return fmt::format("zstd page holds {} bytes, its header says {}", size, expected);
    auto bound = ZSTD_decompressBound(in.data(), in.size());
    if (bound == ZSTD_CONTENTSIZE_ERROR) return "zstd page is damaged";
    if (bound < expected) return fmt::format("zstd page holds at most {} bytes, its header says {}", bound, expected);
  }
  // For a claim of 1,000,000 bytes the division gives 968, so fewer than 968 input bytes cannot
  // produce it and the page is refused before the buffer is resized.
  if (static_cast<Codec>(codec) == Codec::Gzip && expected / kMaxDeflateRatio > in.size())
    return fmt::format("gzip page of {} bytes cannot hold the {} bytes its header says", in.size(), expected);
  auto& out = buffer;
  // The buffer belongs to a page slot or to the decoder and keeps its capacity, so later pages of
  // similar size need no new allocation.
  out.resize(expected);
  result = Bytes(out.data(), expected);
  switch (static_cast<Codec>(codec)) {
    case Codec::Snappy: {
      std::size_t got = expected;
      if (snappy_uncompress(reinterpret_cast<const char*>(in.data()), in.size(), reinterpret_cast<char*>(out.data()), &got) != SNAPPY_OK ||
          got != expected)
        return "snappy page is damaged";
      return {};
    }
    case Codec::Gzip: {
      z_stream z{};
      // 15 selects the largest window, and adding 32 makes zlib detect a gzip or a zlib header by
      // itself.
      if (inflateInit2(&z, 15 + 32) != Z_OK) return "gzip decoder failed to start";
      z.next_in = const_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      z.next_out = out.data();
      // The narrowing is lossless because callers have held the page size to kMaxPageBytes.
      z.avail_out = static_cast<uInt>(expected);
      int rc = inflate(&z, Z_FINISH);
      std::size_t got = expected - z.avail_out;
      // A trailing byte of room tells an overlong stream from an exact one.
      std::uint8_t spare = 0;
      // When the output is full but the end has not been seen, the stream may still have only its
      // trailer to process, or it may hold more data. The second call decides: if it fills the
      // spare byte, `got` becomes expected + 1 and the size check below fails.
      if (rc == Z_BUF_ERROR && z.avail_out == 0) {
        z.next_out = &spare;
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        if (z.avail_out == 0) got = expected + 1;
      }
      // Called before the result is judged, so the decoder's state is released on the failing
      // paths too.
      inflateEnd(&z);
      if (rc != Z_STREAM_END || got != expected)
        return got != expected ? fmt::format("gzip page does not hold the {} bytes its header says", expected)
                               : "gzip page is damaged";
      return {};
    }
    case Codec::Zstd: {
      auto got = ZSTD_decompress(out.data(), expected, in.data(), in.size());
      if (ZSTD_isError(got)) return fmt::format("zstd page is damaged ({})", ZSTD_getErrorName(got));
      // ZSTD_decompress fails by itself when the output is too large; this catches a frame that
      // decodes to fewer bytes than claimed.
      if (got != expected) return fmt::format("zstd page holds {} bytes, its header says {}", got, expected);
      return {};
    }
    default: return fmt::format("unsupported compression codec {}", codec_name(codec));
  }
}

// Number of bits needed to store levels from 0 to max_level: 1 for a maximum of 1, and 2 for both
// 2 and 3. The level decoder needs the same width the pages were written with.
int bit_width_of(int max_level) {
  int w = 0;
  while ((1 << w) <= max_level) ++w;
  return w;
}

// Bytes per value in the decoded, dense form, not on disk: a boolean takes a whole byte here.
// BYTE_ARRAY yields 0 because its length varies, and callers give it a width of -1 instead.
std::size_t physical_width(SchemaElement const& e) {
  switch (static_cast<Physical>(*e.type)) {
    case Physical::Boolean: return 1;
    case Physical::Int32:
    case Physical::Float: return 4;
    case Physical::Int64:
    case Physical::Double: return 8;
    case Physical::Int96: return 12;
    case Physical::FixedLenByteArray: return static_cast<std::size_t>(std::max(e.type_length, 0));
    default: return 0;
  }
}

// Builds one column of one row group from its pages.
class ColumnBuilder {
 public:
  // Expected use is reserve() once, add() for each page in file order, then finish() once. The
  // plan is kept by reference and must outlive the builder.
  ColumnBuilder(FieldPlan const& plan, std::uint64_t rows) : p_(plan), rows_(rows) {
    if (p_.shape != Shape::NullsOnly) {
      // A slot size of 0 marks booleans, which are gathered one byte each in bools_ and packed
      // into bits by finish(). Text is tested before the slot size wherever both matter.
      slot_ = p_.value_type.id == TypeId::Bool ? 0 : p_.value_type.value_width();
      text_ = p_.value_type.is_text();
      pw_ = physical_width(*p_.leaf_el);
    }
  }

  // Adds one page's levels (empty when the maximum level is 0) and its
  // dense values. Runs of present values are copied in bulk.
  std::string add(std::vector<std::uint8_t> const& def, std::vector<std::uint8_t> const& rep, std::size_t entries,
                  Values const& values) {
    std::size_t k = 0;        // next dense value
    std::size_t pending = 0;  // present values not yet copied, from k
    // Copies the waiting run of present values and marks it valid. While no null has been met,
    // valid_ is left empty and only valid_count_ grows, so a column without nulls pays nothing for
    // validity.
    auto flush = [&] {
      append_values(values, k, pending);
      if (has_null_) valid_.insert(valid_.end(), pending, 1);
      valid_count_ += pending;
      k += pending;
      pending = 0;
    };
    // Without repetition levels an entry is a row, so a page that is too long can be refused
    // before any of it is copied. Lists are checked row by row in the loop.
    if (rep.empty() && p_.shape != Shape::List && row_count_ + entries > rows_)
      return fmt::format("column holds more than the row group's {} rows", rows_);
    for (std::size_t i = 0; i < entries; ++i) {
      // No definition levels means that the path has nothing optional or repeated, so each entry
      // is a present value.
      int d = def.empty() ? p_.max_def : static_cast<int>(def[i]);
      // Repetition level 0 starts a new row; any other level continues the row before it.
      if (rep.empty() || rep[i] == 0) {
        if (row_count_ == rows_) return fmt::format("column holds more than the row group's {} rows", rows_);
        ++row_count_;
        // A Flat column has one slot per row, so valid_ already tells which rows are null. The
        // other shapes need the row's validity apart from that of the elements.
        if (p_.shape != Shape::Flat) row_valid_.push_back(d >= p_.row_def);
        // A row's list starts at the current element count, and the next row's start is its end.
        // finish() supplies the end of the last row.
        if (p_.shape == Shape::List) list_offsets_.push_back(static_cast<std::int64_t>(elem_count_));
      } else if (row_count_ == 0) {
        return "a page starts inside a row";
      }
      if (p_.shape == Shape::NullsOnly) continue;
      if (p_.shape == Shape::List && d < p_.elem_def) continue;  // a null or empty list
      ++elem_count_;
      if (d == p_.max_def) {
        // Keeps k + pending within the decoded values, which append_values relies on when it
        // copies the run without further checks.
        if (k + pending >= values.count) return "page holds fewer values than its levels say";
        ++pending;
        continue;
      }
      // The run before a null has to be written first, or the null's slot would land ahead of the
      // values that precede it.
      flush();
      put_zero();
      if (!has_null_) {
        // First null: the values before it were all valid.
        has_null_ = true;
        // valid_count_ is exact here because flush() has just run. For the entries a, b, null, c
        // the flush brings it to 2, valid_ becomes 1, 1 and then 1, 1, 0, and the closing flush
        // appends the 1 for c.
        valid_.assign(valid_count_, 1);
      }
      valid_.push_back(0);
      ++valid_count_;
    }
    // elem_count_ counted the pending values already; flush adds their bytes.
    flush();
    // Together with the check in the loop this requires the levels to account for exactly the
    // number of values decoded.
    if (p_.shape != Shape::NullsOnly && k != values.count) return "page holds more values than its levels say";
    return {};
  }

  std::uint64_t rows() const { return row_count_; }

  // Moves the gathered buffers into the column, so the builder cannot be used afterwards. The
  // caller compares rows() with the expected count before it calls this.
  Column finish() {
    // Packs one byte per entry into bits, lowest bit first: entry 10 goes to byte 1, bit 2. An
    // empty vector gives an empty bitmap, which is how a column without nulls is passed on.
    auto bitmap = [](std::vector<std::uint8_t> const& v) {
      std::vector<std::uint8_t> out((v.size() + 7) / 8, 0);
      for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i]) out[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
      return out;
    };
    auto rows = row_count_;
    if (p_.shape == Shape::NullsOnly)
      return Column::from_parts(p_.field.type, rows, bitmap(row_valid_), {}, {}, {});
    auto values_column = [&](DataType type, std::uint64_t n) {
      if (type.id == TypeId::Bool) {
        std::vector<std::uint8_t> bits((n + 7) / 8, 0);
        for (std::size_t i = 0; i < n; ++i)
          if (bools_[i]) bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
        return Column::from_parts(std::move(type), n, bitmap(valid_), std::move(bits), {}, {});
      }
      return Column::from_parts(std::move(type), n, bitmap(valid_), std::move(fixed_), std::move(offsets_), std::move(text_bytes_));
    };
    if (p_.shape == Shape::Flat) return values_column(p_.value_type, rows);
    // Closes the last row, so there is one offset more than rows. The lists [1, 2], [] and [3]
    // give 0, 2, 2, 3. A null list has equal offsets just like an empty one, and only the row
    // validity tells them apart.
    list_offsets_.push_back(static_cast<std::int64_t>(elem_count_));
    auto child = values_column(p_.value_type, elem_count_);
    auto col = Column::from_parts(DataType::list(p_.value_type), rows, bitmap(row_valid_), {}, std::move(list_offsets_), {});
    std::vector<Column> children;
    children.push_back(std::move(child));
    col.set_children(std::move(children));
    return col;
  }

 private:
  // Gives a null its own slot so that positions of values and validity stay aligned. For text,
  // repeating the current end offset makes an empty string.
  void put_zero() {
    if (text_) {
      offsets_.push_back(static_cast<std::int64_t>(text_bytes_.size()));
    } else if (slot_ == 0) {
      bools_.push_back(0);
    } else {
      fixed_.resize(fixed_.size() + slot_, 0);
    }
  }
  // Dense values [k, k + n) into the slots.
  void append_values(Values const& v, std::size_t k, std::size_t n) {
    if (n == 0) return;
    if (text_) {
      // Moves page offsets to their place in the column's text. With 100 bytes present and a run
      // that starts at page offset 30, base is 70, so a value ending at 35 gets the end offset
      // 105. Only ends are pushed, since the start is the previous entry.
      auto base = static_cast<std::int64_t>(text_bytes_.size()) - v.offsets[k];
      text_bytes_.append(v.text, static_cast<std::size_t>(v.offsets[k]), static_cast<std::size_t>(v.offsets[k + n] - v.offsets[k]));
      for (std::size_t i = k + 1; i <= k + n; ++i) offsets_.push_back(v.offsets[i] + base);
    } else if (slot_ == 0) {
      bools_.insert(bools_.end(), v.fixed.begin() + static_cast<std::ptrdiff_t>(k), v.fixed.begin() + static_cast<std::ptrdiff_t>(k + n));
    } else if (slot_ == pw_) {
      auto const* src = v.fixed.data() + k * pw_;
      fixed_.insert(fixed_.end(), src, src + n * pw_);
    } else {
      // INT32 narrows to its 8- and 16-bit annotations by keeping the low bytes.
      for (std::size_t i = k; i < k + n; ++i) {
        auto const* src = v.fixed.data() + i * pw_;
        fixed_.insert(fixed_.end(), src, src + slot_);
      }
    }
  }

  FieldPlan const& p_;
  std::uint64_t rows_;
  // Bytes per value in the finished column; it is smaller than pw_ when an INT32 is annotated as 8
  // or 16 bits.
  std::size_t slot_ = 0;
  bool text_ = false;
  std::uint64_t row_count_ = 0;
  // Slots so far, nulls included. For a list these are the elements over all its rows.
  std::uint64_t elem_count_ = 0;
  std::size_t pw_ = 0;  // bytes per dense value
  std::vector<std::uint8_t> row_valid_;  // one byte per row, 1 = valid
  std::vector<std::uint8_t> valid_;      // of the values (Flat: of the rows), once one is null
  bool has_null_ = false;
  std::uint64_t valid_count_ = 0;        // values seen
  std::vector<std::int64_t> list_offsets_;
  std::vector<std::uint8_t> fixed_;
  std::vector<std::uint8_t> bools_;
  // Starts with 0 so that n texts always have n + 1 offsets.
  std::vector<std::int64_t> offsets_{0};
  std::string text_bytes_;

 public:
  // Call before the first add(). `values` counts entries, so for lists it also includes null and
  // empty rows and may be more than needed. It comes from the file; a count that cannot be
  // allocated throws, and read_parquet_file turns that into an error of the task.
  void reserve(std::uint64_t values) {
    if (text_) {
      offsets_.reserve(static_cast<std::size_t>(values + 1));
    } else if (slot_ == 0) {
      bools_.reserve(static_cast<std::size_t>(values));
    } else {
      fixed_.reserve(static_cast<std::size_t>(values * slot_));
    }
    row_valid_.reserve(static_cast<std::size_t>(rows_));
  }
};

struct ChunkTask {
  std::size_t group = 0;
  // Position in the list of chosen columns, which is also the column's position in the batch. The
  // plan is found through chosen[field].
  std::size_t field = 0;  // index into the plans
};

class ChunkDecoder {
 public:
  // One decoder handles one column chunk through a single run(). It keeps references only, so
  // file, plan and metadata must outlive it.
  ChunkDecoder(File const& file, FieldPlan const& plan, ColumnMeta const& meta, std::uint64_t rows, std::size_t group)
      : file_(file), p_(plan), m_(meta), rows_(rows), group_(group) {}

  Result<Column> run(core::MemoryBudget const* budget, std::vector<core::MemoryReservation>& held);

 private:
  CoreError error(std::string_view what) const {
    return file_.error(fmt::format("row group {}, column `{}`: {}", group_, p_.field.name, what));
  }
  std::string decode_values(std::int32_t encoding, Bytes data, std::size_t count, Values& out,
                            std::vector<std::uint32_t>& indices) const;
  // One data page decoded, before it joins the column.
  struct PageWork {
    // What a page needs while it is decoded lives in its own slot. decode_page is const and reads
    // only the shared dictionary besides, so several pages can be decoded at once without locks.
    PageHeader header;
    // Refers to the chunk buffer owned by run(), not to a copy.
    Bytes bytes;
    std::size_t entries = 0;
    std::vector<std::uint8_t> scratch, def, rep;
    std::vector<std::uint32_t> indices;
    Values values;
    std::string error;
  };
  std::string decode_page(PageWork& w) const;

  File const& file_;
  FieldPlan const& p_;
  ColumnMeta const& m_;
  std::uint64_t rows_;
  std::size_t group_;
  // Set once a dictionary page has been met, even for NullsOnly, where it stays empty and serves
  // to detect a second one. It does not change after the first data page.
  std::optional<Values> dict_;
  std::vector<std::uint8_t> scratch_;  // the dictionary page
};

std::string ChunkDecoder::decode_values(std::int32_t encoding, Bytes data, std::size_t count, Values& out,
                                        std::vector<std::uint32_t>& indices_) const {
  auto phys = static_cast<Physical>(*p_.leaf_el->type);
  // A width of -1 tells the decoders that values vary in length.
  int width = phys == Physical::ByteArray ? -1 : static_cast<int>(physical_width(*p_.leaf_el));
  switch (static_cast<Encoding>(encoding)) {
    case Encoding::Plain: return decode_plain(data, width, count, out);
    case Encoding::PlainDictionary:
    case Encoding::RleDictionary: {
      if (!dict_) return "dictionary-encoded page without a dictionary page";
      // A page of nothing but nulls stores no indices and may have no data, so this has to come
      // before the test for empty data.
      if (count == 0) return {};
      if (data.empty()) return "dictionary indices end early";
      // The indices are preceded by one byte that gives their bit width.
      int bw = data[0];
      indices_.clear();
      if (auto e = decode_rle_hybrid(data.subspan(1), bw, count, indices_); !e.empty()) return e;
      auto const& d = *dict_;
      if (width < 0) {
        for (auto i : indices_) {
          // Indices come from the file and may exceed the dictionary even when their bit width
          // fits, so the test stands before each lookup.
          if (i >= d.count) return fmt::format("dictionary index {} is out of range (the dictionary has {} values)", i, d.count);
          out.text += d.text_at(i);
          out.offsets.push_back(static_cast<std::int64_t>(out.text.size()));
        }
      } else {
        auto w = static_cast<std::size_t>(width);
        std::size_t base = out.fixed.size();
        // The output is sized once and filled by position. The loop relies on decode_rle_hybrid
        // having delivered `count` indices.
        out.fixed.resize(base + count * w);
        for (std::size_t j = 0; j < count; ++j) {
          auto i = indices_[j];
          if (i >= d.count) return fmt::format("dictionary index {} is out of range (the dictionary has {} values)", i, d.count);
          std::memcpy(out.fixed.data() + base + j * w, d.fixed.data() + static_cast<std::size_t>(i) * w, w);
        }
      }
      out.count += count;
      return {};
    }
    case Encoding::Rle:
      // Leaving the switch with break leads to the closing message that the encoding does not fit
      // the column's type. The encodings below do the same.
      if (phys != Physical::Boolean) break;
      return decode_rle_booleans(data, count, out);
    case Encoding::DeltaBinaryPacked:
      if (phys != Physical::Int32 && phys != Physical::Int64) break;
      return decode_delta_binary(data, width, count, out);
    case Encoding::DeltaLengthByteArray:
      if (phys != Physical::ByteArray) break;
      return decode_delta_length(data, count, out);
    case Encoding::DeltaByteArray: {
      if (phys == Physical::ByteArray) return decode_delta_byte_array(data, count, out);
      if (phys != Physical::FixedLenByteArray || width <= 0) break;
      // Fixed-length arrays in this encoding go through the variable-length decoder first. Each
      // value must then have exactly the column's width, or the dense array would shift for the
      // values after it.
      Values arrays;
      if (auto e = decode_delta_byte_array(data, count, arrays); !e.empty()) return e;
      for (std::size_t i = 0; i < count; ++i) {
        auto v = arrays.text_at(i);
        if (v.size() != static_cast<std::size_t>(width))
          return fmt::format("fixed-length value of {} bytes, not {}", v.size(), width);
        out.fixed.insert(out.fixed.end(), v.begin(), v.end());
      }
      out.count += count;
      return {};
    }
    case Encoding::ByteStreamSplit:
      if (phys == Physical::Boolean || phys == Physical::ByteArray || width <= 0) break;
      return decode_byte_stream_split(data, width, count, out);
    case Encoding::BitPacked: return "unsupported encoding BIT_PACKED";
    default: return fmt::format("unsupported encoding {}", encoding_name(encoding));
  }
  return fmt::format("encoding {} does not apply to {} values", encoding_name(encoding), physical_name(*p_.leaf_el->type));
}

std::string ChunkDecoder::decode_page(PageWork& w) const {
  auto const& h = w.header;
  auto page = w.bytes;
  auto& def_ = w.def;
  auto& rep_ = w.rep;
  auto& values_ = w.values;
  auto& scratch_ = w.scratch;
  // Slots are reused from window to window, so the results of the earlier page are dropped while
  // the allocated memory stays.
  def_.clear();
  rep_.clear();
  values_.clear();
  std::size_t entries = 0;
  std::int32_t encoding = 0;
  Bytes rest;
  if (h.data) {
    auto const& d = *h.data;
    if (d.num_values < 0) return "negative value count";
    entries = static_cast<std::size_t>(d.num_values);
    encoding = d.encoding;
    Bytes body;
    // In this page version levels and values are compressed together, so the whole page is
    // unpacked before the levels can be read.
    if (auto e = decompress(m_.codec, page, static_cast<std::size_t>(h.uncompressed_page_size), scratch_, body); !e.empty()) return e;
    auto levels = [&](int max, std::int32_t enc, std::vector<std::uint8_t>& out) -> std::string {
      // A maximum of 0 means that the page holds no such levels, not even a length, so nothing may
      // be consumed.
      if (max == 0) return {};
      if (enc == static_cast<std::int32_t>(Encoding::BitPacked)) return "unsupported encoding BIT_PACKED";
      if (enc != static_cast<std::int32_t>(Encoding::Rle)) return fmt::format("unsupported level encoding {}", encoding_name(enc));
      if (body.size() < 4) return "levels end early";
      // Each level block starts with its length in four little-endian bytes; memcpy is used
      // because the position need not be aligned.
      std::uint32_t len;
      std::memcpy(&len, body.data(), 4);
      if (len > body.size() - 4) return "levels run past their page";
      auto e = decode_rle_hybrid(body.subspan(4, len), bit_width_of(max), entries, out);
      // Moves past the block, so what remains after both calls is the values. Repetition levels
      // are stored first, which fixes the order of the two calls below.
      body = body.subspan(4 + len);
      return e;
    };
    if (auto e = levels(p_.max_rep, d.repetition_level_encoding, rep_); !e.empty()) return e;
    if (auto e = levels(p_.max_def, d.definition_level_encoding, def_); !e.empty()) return e;
    rest = body;
  } else {
    // run() has made sure that one of the two headers is present.
    auto const& d = *h.data_v2;
    if (d.num_values < 0 || d.definition_levels_byte_length < 0 || d.repetition_levels_byte_length < 0)
      return "negative count in the page header";
    entries = static_cast<std::size_t>(d.num_values);
    encoding = d.encoding;
    auto rep_len = static_cast<std::size_t>(d.repetition_levels_byte_length);
    auto def_len = static_cast<std::size_t>(d.definition_levels_byte_length);
    // Written with a subtraction so that two large lengths cannot overflow a sum.
    if (rep_len > page.size() || def_len > page.size() - rep_len) return "levels run past their page";
    // The claimed page size includes the levels. This check keeps the subtraction for `expected`
    // from wrapping around.
    if (rep_len + def_len > static_cast<std::size_t>(h.uncompressed_page_size)) return "levels are larger than the page";
    // In this version the levels lie uncompressed at the front and have no length prefix; their
    // sizes come from the header.
    if (p_.max_rep > 0)
      if (auto e = decode_rle_hybrid(page.subspan(0, rep_len), bit_width_of(p_.max_rep), entries, rep_); !e.empty()) return e;
    if (p_.max_def > 0)
      if (auto e = decode_rle_hybrid(page.subspan(rep_len, def_len), bit_width_of(p_.max_def), entries, def_); !e.empty()) return e;
    auto values_part = page.subspan(rep_len + def_len);
    // Only the values are compressed: a page of 1,000 bytes with 20 bytes of repetition and 80 of
    // definition levels must unpack to 900.
    auto expected = static_cast<std::size_t>(h.uncompressed_page_size) - rep_len - def_len;
    if (d.is_compressed) {
      if (auto e = decompress(m_.codec, values_part, expected, scratch_, rest); !e.empty()) return e;
    } else {
      if (values_part.size() != expected) return "uncompressed page size differs from its stored size";
      rest = values_part;
    }
  }
  // The bit width admits more than the maximum: a maximum of 2 takes two bits, which can also hold
  // 3. Levels above it would break the comparisons with max_def later.
  for (auto r : rep_)
    if (static_cast<int>(r) > p_.max_rep) return "repetition level above the column's maximum";
  // Nulls and empty lists take up levels but no values, so the number of values to decode is the
  // number of entries at the full definition level.
  std::size_t present = entries;
  if (p_.max_def > 0) {
    present = 0;
    for (auto d : def_) {
      if (static_cast<int>(d) > p_.max_def) return "definition level above the column's maximum";
      present += static_cast<int>(d) == p_.max_def;
    }
  }
  // NullsOnly needs just the levels, so a value encoding that is not supported does not matter for
  // such a field.
  if (p_.shape != Shape::NullsOnly)
    if (auto e = decode_values(encoding, rest, present, values_, w.indices); !e.empty()) return e;
  w.entries = entries;
  return {};
}

Result<Column> ChunkDecoder::run(core::MemoryBudget const* budget, std::vector<core::MemoryReservation>& held) {
  if (m_.type != *p_.leaf_el->type) return std::unexpected(error("column chunk's type differs from the schema"));
  if (m_.num_values < 0 || m_.total_compressed_size < 0 || m_.data_page_offset < 0 || m_.total_uncompressed_size < 0)
    return std::unexpected(error("negative size in the column metadata"));
  auto start = static_cast<std::uint64_t>(m_.data_page_offset);
  // The chunk begins at its dictionary page when there is one before the data. An offset of 0 is
  // treated as absent.
  if (m_.dictionary_page_offset && *m_.dictionary_page_offset > 0 &&
      static_cast<std::uint64_t>(*m_.dictionary_page_offset) < start)
    start = static_cast<std::uint64_t>(*m_.dictionary_page_offset);
  auto size = static_cast<std::uint64_t>(m_.total_compressed_size);
  // The first four bytes are the file's magic. Start is compared with the file size first, so the
  // subtraction cannot wrap around.
  if (start < 4 || start > file_.size() || size > file_.size() - start)
    return std::unexpected(error("column chunk lies outside the file"));
  auto values = static_cast<std::uint64_t>(m_.num_values);
  // Without repetition each row has exactly one entry. With it a row has at least one, because
  // null and empty lists are entries too, so only a lower count is impossible.
  if (p_.max_rep == 0 && values != rows_)
    return std::unexpected(error(fmt::format("{} values for the row group's {} rows", values, rows_)));
  if (values < rows_) return std::unexpected(error(fmt::format("{} values for the row group's {} rows", values, rows_)));

  // Reserved before the chunk is read. The reservation goes to `held`, which the caller keeps for
  // as long as the columns exist.
  if (budget != nullptr) {
    // The chunk's bytes and the column it becomes: its slots, texts, list
    // offsets and validity.
    bool text = p_.shape != Shape::NullsOnly && p_.value_type.is_text();
    // At least one byte per value, because booleans are gathered as bytes before they are packed.
    std::uint64_t slot = p_.shape == Shape::NullsOnly ? 0 : std::max<std::size_t>(p_.value_type.value_width(), 1);
    // For a flat INT32 column of 1,000 rows in a chunk of 3,000 bytes this is 3,000 + 4,000 + 125
    // + 125 + 16 = 7,266 bytes.
    std::uint64_t want = size + values * slot + (text ? static_cast<std::uint64_t>(m_.total_uncompressed_size) + values * 8 : 0) +
                         (p_.shape == Shape::List ? (rows_ + 1) * 8 : 0) + values / 8 + rows_ / 8 + 16;
    ORBEL_TRY(auto r, budget->reserve(want, "vector table"));
    held.push_back(std::move(r));
  }
  // Left uninitialised because the read fills it. Page spans point into this buffer, so it has to
  // live until the last window is drained.
  auto chunk_bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
  Bytes chunk(chunk_bytes.get(), static_cast<std::size_t>(size));
  if (size != 0) ORBEL_TRY_VOID(file_.read_at(start, chunk_bytes.get(), chunk.size()));

  ColumnBuilder b(p_, rows_);
  b.reserve(values);
  // Entries in the pages accepted so far, including those that still wait in the window.
  std::uint64_t seen = 0;
  std::size_t pos = 0;
  bool had_data = false;
  // Data pages are decoded in parallel, a window at a time, and join the
  // column in order.
  // Slots keep their buffers from page to page.
  std::vector<PageWork> window(std::max<std::size_t>(2 * core::thread_count(), 1));
  std::size_t used = 0;
  // A compressed page's buffer is reserved for the size its header claims
  // before it is decompressed, and held while its window waits.
  std::vector<core::MemoryReservation> window_held;
  bool const compressed = static_cast<Codec>(m_.codec) != Codec::Uncompressed;
  auto reserve_page = [&](std::int32_t bytes) -> Result<core::MemoryReservation> {
    if (budget == nullptr || !compressed) return core::MemoryReservation{};
    // The caller has already checked that the size is not negative, so the cast keeps its value.
    return budget->reserve(static_cast<std::uint64_t>(bytes), "a parquet page");
  };
  auto drain = [&]() -> std::string {
    core::parallel_for(0, used, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        // An allocation that fails inside the pool's loop comes back as this
        // page's error, never as an exception out of the loop.
        try {
          window[i].error = decode_page(window[i]);
        } catch (std::bad_alloc const&) {
          window[i].error = "not enough memory to decode a page";
        } catch (std::length_error const&) {
          window[i].error = "a page's values are too many to hold";
        }
      }
    });
    // Appending is sequential because the builder depends on page order, for instance when a list
    // crosses from one page to the next. When several pages fail, the error of the first one is
    // returned.
    for (std::size_t i = 0; i < used; ++i) {
      auto& w = window[i];
      if (!w.error.empty()) return w.error;
      if (auto e = b.add(w.def, w.rep, w.entries, w.values); !e.empty()) return e;
    }
    used = 0;
    window_held.clear();
    return {};
  };
  // Stops once the promised number of entries has been collected; bytes behind that are not looked
  // at.
  while (seen < values) {
    if (pos >= chunk.size()) return std::unexpected(error(fmt::format("column chunk ends after {} of its {} values", seen, values)));
    // A header has no stated length: it is parsed from the current position, and the reader then
    // tells where the page's bytes begin.
    CompactReader r(chunk.subspan(pos));
    PageHeader h;
    if (!read_page_header(r, h)) return std::unexpected(error("page header: " + r.error()));
    pos += r.position();
    if (h.compressed_page_size < 0 || static_cast<std::size_t>(h.compressed_page_size) > chunk.size() - pos)
      return std::unexpected(error("page runs past its column chunk"));
    if (h.uncompressed_page_size < 0 || static_cast<std::uint64_t>(h.uncompressed_page_size) > kMaxPageBytes)
      return std::unexpected(error(fmt::format("page size {} is out of range", h.uncompressed_page_size)));
    Bytes page = chunk.subspan(pos, static_cast<std::size_t>(h.compressed_page_size));
    pos += static_cast<std::size_t>(h.compressed_page_size);
    switch (static_cast<PageType>(h.type)) {
      case PageType::Dictionary: {
        if (!h.dictionary) return std::unexpected(error("dictionary page without its header"));
        // A dictionary has to come first, because data pages may refer to it and dict_ must not
        // change once pages are being decoded.
        if (dict_ || had_data) return std::unexpected(error("a second dictionary page, or one after data pages"));
        auto enc = h.dictionary->encoding;
        if (enc != static_cast<std::int32_t>(Encoding::Plain) && enc != static_cast<std::int32_t>(Encoding::PlainDictionary))
          return std::unexpected(error(fmt::format("unsupported encoding {}", encoding_name(enc))));
        if (h.dictionary->num_values < 0) return std::unexpected(error("negative dictionary size"));
        ORBEL_TRY(auto dict_held, reserve_page(h.uncompressed_page_size));
        Bytes dict_bytes;
        if (auto e = decompress(m_.codec, page, static_cast<std::size_t>(h.uncompressed_page_size), scratch_, dict_bytes); !e.empty())
          return std::unexpected(error(e));
        // The values of such a field are not read, so there is no need to decode its dictionary.
        if (p_.shape == Shape::NullsOnly) {
          dict_.emplace();
          break;
        }
        auto phys = static_cast<Physical>(*p_.leaf_el->type);
        int width = phys == Physical::ByteArray ? -1 : static_cast<int>(physical_width(*p_.leaf_el));
        Values d;
        if (auto e = decode_plain(dict_bytes, width, static_cast<std::size_t>(h.dictionary->num_values), d); !e.empty())
          return std::unexpected(error(e));
        dict_ = std::move(d);
        break;
      }
      case PageType::Data:
      case PageType::DataV2: {
        if ((h.type == 0 && !h.data) || (h.type == 3 && !h.data_v2)) return std::unexpected(error("data page without its header"));
        had_data = true;
        // A negative count turns into a huge number here, but the next line refuses it before n is
        // used.
        auto n = static_cast<std::uint64_t>(h.data ? h.data->num_values : h.data_v2->num_values);
        if (h.data ? h.data->num_values < 0 : h.data_v2->num_values < 0) return std::unexpected(error("negative value count"));
        // Keeps `seen` from passing `values`, so the difference cannot wrap around.
        if (n > values - seen) return std::unexpected(error("pages hold more values than the column chunk"));
        ORBEL_TRY(auto page_held, reserve_page(h.uncompressed_page_size));
        window_held.push_back(std::move(page_held));
        window[used].header = h;
        window[used].bytes = page;
        // A full window is decoded at once, so the number of pages held in decoded form is bounded
        // by the window size.
        if (++used == window.size())
          if (auto e = drain(); !e.empty()) return std::unexpected(error(e));
        seen += n;
        break;
      }
      default: break;  // index pages and unknown kinds carry nothing we read
    }
  }
  // Decodes the pages left in a window that did not fill up.
  if (auto e = drain(); !e.empty()) return std::unexpected(error(e));
  // add() refuses surplus rows, so this catches a chunk that ends with too few.
  if (b.rows() != rows_) return std::unexpected(error(fmt::format("{} rows for the row group's {}", b.rows(), rows_)));
  return b.finish();
}

// ---- what "ARROW:schema" asks of a decoded column ----------------------------------

Result<Column> to_fixed_size_list(Column list, std::int32_t size, std::function<CoreError(std::string_view)> const& fail) {
  auto offsets = list.offsets();
  auto const& child = list.child();
  auto rows = list.length();
  auto n = static_cast<std::int64_t>(size);
  // Stays true when the child already holds exactly `size` values per row without gaps, so it can
  // be taken over as it is.
  bool dense = true;
  for (std::uint64_t i = 0; i < rows; ++i) {
    auto len = offsets[i + 1] - offsets[i];
    // Parquet stores no elements for a null list, while a fixed-size list needs `size` slots even
    // for a null row.
    if (list.is_null(i) && len == 0) {
      dense = false;
      continue;
    }
    if (len != n) return std::unexpected(fail(fmt::format("row {} holds {} values, not the fixed-size list's {}", i, len, size)));
    if (offsets[i] != static_cast<std::int64_t>(i) * n) dense = false;
  }
  // Built before the list is moved from, because `child` refers into it.
  auto type = DataType::fixed_size_list(child.type(), size);
  std::vector<std::uint8_t> validity(list.validity().begin(), list.validity().end());
  if (dense) {
    auto out = Column::from_parts(type, rows, std::move(validity), {}, {}, {});
    std::vector<Column> children;
    children.push_back(std::move(list).take_child());
    out.set_children(std::move(children));
    return out;
  }
  // Null rows get `size` zero slots.
  Column grown(child.type());
  for (std::uint64_t i = 0; i < rows; ++i) {
    if (offsets[i + 1] == offsets[i]) {
      for (std::int32_t k = 0; k < size; ++k) grown.append_null();
      continue;
    }
    for (auto e = offsets[i]; e < offsets[i + 1]; ++e) {
      auto idx = static_cast<std::uint64_t>(e);
      if (child.is_null(idx)) {
        grown.append_null();
      } else {
        auto w = child.type().value_width();
        std::vector<std::uint8_t> one(child.values().begin() + static_cast<std::ptrdiff_t>(idx * w),
                                      child.values().begin() + static_cast<std::ptrdiff_t>((idx + 1) * w));
        grown.append_column(Column::from_parts(child.type(), 1, {}, std::move(one), {}, {}));
      }
    }
  }
  auto out = Column::from_parts(type, rows, std::move(validity), {}, {}, {});
  std::vector<Column> children;
  children.push_back(std::move(grown));
  out.set_children(std::move(children));
  return out;
}

// Builds the dictionary from the decoded values, whatever encoding the pages used. Entries stand
// in order of first appearance and nulls get none.
Result<Column> to_dictionary(Column values, DataType const& type, std::function<CoreError(std::string_view)> const& fail) {
  auto const& index = type.children[0];
  auto width = index.value_width();
  // Largest index the type can hold: 127 for a signed 8-bit index, 255 for an unsigned one.
  auto limit = index.is_signed_integer() ? (std::uint64_t{1} << (width * 8 - 1)) - 1 : ~std::uint64_t{0} >> (64 - width * 8);
  auto value_type = type.children[1];
  Column dict(value_type);
  // Keyed by the raw bytes, so equality is bitwise: 0.0 and -0.0 become two entries.
  std::unordered_map<std::string, std::uint64_t> seen;
  // Null rows keep index 0; the validity bitmap tells that it is not a real reference.
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(values.length() * width), 0);
  bool text = value_type.is_text();
  auto vw = values.type().value_width();
  for (std::uint64_t i = 0; i < values.length(); ++i) {
    if (values.is_null(i)) continue;
    std::string key = text ? std::string(values.text_at(i))
                           : std::string(reinterpret_cast<const char*>(values.values().data()) + i * vw, vw);
    // The current size is the next free position, and it is taken before the insertion. For a, b,
    // a the indices are 0, 1, 0, and since a fresh value is appended to `dict` right away, map and
    // dictionary stay in step.
    auto [it, fresh] = seen.emplace(std::move(key), seen.size());
    if (fresh) {
      // Tests the position, not the count, so a signed 8-bit index accepts 128 distinct values and
      // fails at the 129th.
      if (it->second > limit) return std::unexpected(fail(fmt::format("more distinct values than a {} index can hold", index.name())));
      if (text) {
        dict.append_text(it->first);
      } else {
        auto one = Column::from_parts(value_type, 1, {}, std::vector<std::uint8_t>(it->first.begin(), it->first.end()), {}, {});
        dict.append_column(one);
      }
    }
    std::memcpy(indices.data() + i * width, &it->second, width);  // little-endian low bytes
  }
  std::vector<std::uint8_t> validity(values.validity().begin(), values.validity().end());
  auto out = Column::from_parts(type, values.length(), std::move(validity), std::move(indices), {}, {});
  out.set_dictionary(std::make_shared<const Column>(std::move(dict)));
  return out;
}

Result<Column> apply_refinements(FieldPlan const& p, Column col, std::function<CoreError(std::string_view)> const& fail) {
  if (p.fixed_size) return to_fixed_size_list(std::move(col), *p.fixed_size, fail);
  // Text types differ here only in their label, so the same offsets and bytes are given the new
  // type. With a dictionary this step is skipped, because p.field.type already names the text type
  // of its values.
  if (p.text_type && !p.dictionary_index) {
    auto validity = std::vector<std::uint8_t>(col.validity().begin(), col.validity().end());
    auto offsets = std::vector<std::int64_t>(col.offsets().begin(), col.offsets().end());
    return Column::from_parts(DataType::of(*p.text_type), col.length(), std::move(validity), {}, std::move(offsets),
                              std::string(col.text()));
  }
  if (p.dictionary_index) return to_dictionary(std::move(col), p.field.type, fail);
  return col;
}

}  // namespace

// Columns are returned in the order asked for, and a column listed twice is decoded twice; no list
// means all of them. The file is refused as a whole if one task fails.
Result<arrow::IpcFile> read_parquet_file(std::filesystem::path const& path, std::optional<std::span<const std::size_t>> columns,
                                         core::MemoryBudget const* budget) {
  File file(path);
  ORBEL_TRY_VOID(file.open());
  // The smallest frame is 12 bytes: the magic at the start, and the footer length plus the magic
  // at the end.
  if (file.size() < 12) return std::unexpected(file.error("file too small for the Parquet format"));
  char head[4], tail[8];
  ORBEL_TRY_VOID(file.read_at(0, head, 4));
  ORBEL_TRY_VOID(file.read_at(file.size() - 8, tail, 8));
  if (std::memcmp(head, "PAR1", 4) != 0 || std::memcmp(tail + 4, "PAR1", 4) != 0)
    return std::unexpected(file.error("bad magic (not a Parquet file)"));
  std::uint32_t footer_len;
  std::memcpy(&footer_len, tail, 4);
  // Taking off 12 keeps the footer clear of the leading magic. In a file of 1,000 bytes a footer
  // of 200 is read from offset 792.
  if (footer_len == 0 || footer_len > file.size() - 12)
    return std::unexpected(file.error(fmt::format("footer length {} out of range", footer_len)));
  std::vector<std::uint8_t> footer(footer_len);
  ORBEL_TRY_VOID(file.read_at(file.size() - 8 - footer_len, footer.data(), footer.size()));
  FileMeta meta;
  {
    CompactReader r(footer);
    if (!read_file_meta(r, meta)) return std::unexpected(file.error("file metadata: " + r.error()));
  }
  if (meta.schema.empty()) return std::unexpected(file.error("file metadata has no schema"));
  SchemaNode root;
  std::size_t at = 0, leaves = 0;
  if (auto e = build_node(meta.schema, at, leaves, 0, root); !e.empty()) return std::unexpected(file.error(e));
  if (!is_group(*root.el)) return std::unexpected(file.error("schema root is not a group"));

  std::vector<FieldPlan> plans;
  plans.reserve(root.children.size());
  // The root is not part of a plan's path, so it does not count towards the levels.
  for (auto const& c : root.children) plans.push_back(plan_field(c));
  // Has to run before the fields are copied into the output schema, or the schema would disagree
  // with the decoded columns.
  refine_with_arrow_schema(path, meta, plans);

  std::vector<std::size_t> chosen;
  if (columns) {
    for (auto c : *columns) {
      if (c >= plans.size())
        return std::unexpected(file.error(fmt::format("column {} out of range (the schema has {} fields)", c, plans.size())));
      chosen.push_back(c);
    }
  } else {
    for (std::size_t c = 0; c < plans.size(); ++c) chosen.push_back(c);
  }

  arrow::IpcFile out;
  // Counts the fields in the file, not just the chosen ones.
  out.total_fields = plans.size();
  for (auto c : chosen) out.schema.fields.push_back(plans[c].field);

  std::uint64_t total_rows = 0;
  for (std::size_t g = 0; g < meta.row_groups.size(); ++g) {
    auto const& rg = meta.row_groups[g];
    // Plans address column chunks by leaf number, so the counts must agree before a task uses
    // plan.leaf as an index.
    if (rg.columns.size() != leaves)
      return std::unexpected(file.error(fmt::format("row group {} has {} columns, the schema {}", g, rg.columns.size(), leaves)));
    if (rg.num_rows < 0) return std::unexpected(file.error(fmt::format("row group {} has a negative row count", g)));
    total_rows += static_cast<std::uint64_t>(rg.num_rows);
  }
  if (meta.num_rows < 0 || static_cast<std::uint64_t>(meta.num_rows) != total_rows)
    return std::unexpected(file.error(fmt::format("file says {} rows, its row groups {}", meta.num_rows, total_rows)));

  // Every (row group, chosen column) is one task, decoded in parallel.
  std::vector<ChunkTask> tasks;
  for (std::size_t g = 0; g < meta.row_groups.size(); ++g)
    for (std::size_t k = 0; k < chosen.size(); ++k) tasks.push_back({g, k});
  // Each task writes only its own entry here and in `held`, so no lock is needed. The optional
  // starts empty until its task has run.
  std::vector<std::optional<Result<Column>>> results(tasks.size());
  std::vector<std::vector<core::MemoryReservation>> held(tasks.size());
  core::parallel_for(0, tasks.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t t = lo; t < hi; ++t) {
      auto const& task = tasks[t];
      auto const& plan = plans[chosen[task.field]];
      auto const& rg = meta.row_groups[task.group];
      auto rows = static_cast<std::uint64_t>(rg.num_rows);
      auto fail = [&](std::string_view what) {
        return file.error(fmt::format("row group {}, column `{}`: {}", task.group, plan.field.name, what));
      };
      // There is no column chunk to decode for such a field, so the column is made from the row
      // count alone.
      if (plan.leaf_el == nullptr) {
        results[t] = Column::from_parts(plan.field.type, rows, {}, {}, {}, {});
        continue;
      }
      // Covers what lies outside page decoding, such as the chunk buffer, the growing column and
      // the refinements, so that a failed allocation does not leave the parallel loop as an
      // exception.
      try {
        ChunkDecoder dec(file, plan, rg.columns[plan.leaf], rows, task.group);
        auto col = dec.run(budget, held[t]);
        if (col) col = apply_refinements(plan, std::move(*col), fail);
        results[t] = std::move(col);
      } catch (std::bad_alloc const&) {
        results[t] = std::unexpected(fail("not enough memory to decode the column chunk"));
      } catch (std::length_error const&) {
        results[t] = std::unexpected(fail("the column chunk's values are too many to hold"));
      }
    }
  });
  // Looked through in task order after the loop has ended, so with several failures the reported
  // one does not depend on timing.
  for (auto& r : results)
    if (!*r) return std::unexpected(std::move(*r).error());
  out.batches.resize(meta.row_groups.size());
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    auto& batch = out.batches[tasks[t].group];
    batch.rows = static_cast<std::uint64_t>(meta.row_groups[tasks[t].group].num_rows);
    // The first task of a row group makes room for the chosen columns; the others then only fill
    // their place.
    if (batch.columns.empty()) batch.columns.resize(chosen.size());
    batch.columns[tasks[t].field] = std::move(**results[t]);
  }
  // The reservations travel with the result, so the budget stays charged while the caller holds
  // the columns. On an error return they are released together with `held`.
  for (auto& h : held)
    for (auto& r : h) out.reservations.push_back(std::move(r));
  return out;
}

}  // namespace orbel::import
