/*
 * Fills the metadata structs from thrift compact data and names encodings and codecs for messages.
 * Each struct reader hands read_struct a callback that switches on the field id: known fields are
 * read through the CompactReader into their member, and a plain false leaves an unknown field to
 * be skipped. Malformed input is reported through r.fail instead. read_file_meta descends through
 * lists from row groups to column chunks to their metadata, while read_page_header stands alone
 * and reads one header per call.
 */
#include "import/parquet/format.hpp"

#include <fmt/format.h>

namespace orbel::import::parquet {

// Takes the raw number rather than the enum, so a code without a name, such as 1, still shows up
// in a message as its digits.
std::string encoding_name(std::int32_t e) {
  switch (e) {
    case 0: return "PLAIN";
    case 2: return "PLAIN_DICTIONARY";
    case 3: return "RLE";
    case 4: return "BIT_PACKED";
    case 5: return "DELTA_BINARY_PACKED";
    case 6: return "DELTA_LENGTH_BYTE_ARRAY";
    case 7: return "DELTA_BYTE_ARRAY";
    case 8: return "RLE_DICTIONARY";
    case 9: return "BYTE_STREAM_SPLIT";
    default: return fmt::format("{}", e);
  }
}

// As with encodings, a number outside the known codes is printed as digits.
std::string codec_name(std::int32_t c) {
  switch (c) {
    case 0: return "UNCOMPRESSED";
    case 1: return "SNAPPY";
    case 2: return "GZIP";
    case 3: return "LZO";
    case 4: return "BROTLI";
    case 5: return "LZ4";
    case 6: return "ZSTD";
    case 7: return "LZ4_RAW";
    default: return fmt::format("{}", c);
  }
}

namespace {

// Reads a list field by calling `read_one` for each element on a fresh T, so nothing carries over
// from one element to the next. The element's wire type is passed along because checking it is up
// to `read_one`; for an empty list it is never looked at. Earlier contents of `out` are dropped
// once the list header has been read.
template <class T, class F>
bool read_list(CompactReader& r, WireType t, std::vector<T>& out, F&& read_one) {
  WireType elem;
  std::uint32_t n = 0;
  if (!r.list(t, elem, n)) return false;
  out.clear();
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    T v{};
    if (!read_one(elem, v)) return false;
    out.push_back(std::move(v));
  }
  return true;
}

// r.fail runs only on a mismatch, so a matching type leaves the reader's error alone.
bool expect_struct(CompactReader& r, WireType t) {
  return t == WireType::Struct || r.fail("thrift field is not a struct");
}

bool read_logical(CompactReader& r, LogicalType& out) {
  return r.read_struct([&](std::int16_t id, WireType t) {
    if (!expect_struct(r, t)) return true;
    // The union's field id is itself the kind, stored without a check against the enum, so a newer
    // member keeps its number. Were two members set, the last one read would win.
    out.kind = id;
    if (id == LogicalType::Integer) {
      return r.read_struct([&](std::int16_t f, WireType ft) {
        if (f == 1) return r.i32(ft, out.bit_width);
        if (f == 2) return r.boolean(ft, out.is_signed);
        return false;
      });
    }
    return false;  // other members' contents are skipped
  });
}

bool read_schema_element(CompactReader& r, SchemaElement& e) {
  return r.read_struct([&](std::int16_t id, WireType t) {
    std::int32_t v = 0;
    std::string_view s;
    switch (id) {
      // The comma expression assigns only after a good read and then yields true whatever was
      // assigned. The detour through `v` leaves the optional unset when the field is absent.
      case 1: return r.i32(t, v) && (e.type = v, true);
      case 2: return r.i32(t, e.type_length);
      case 3: return r.i32(t, v) && (e.repetition = v, true);
      // The view is copied into a string at once, so the name doesn't depend on how long the
      // reader's buffer lives.
      case 4: return r.binary(t, s) && (e.name = std::string(s), true);
      case 5: return r.i32(t, e.num_children);
      case 6: return r.i32(t, v) && (e.converted_type = v, true);
      case 10: return expect_struct(r, t) && read_logical(r, e.logical);
      default: return false;
    }
  });
}

bool read_column_meta(CompactReader& r, ColumnMeta& m) {
  return r.read_struct([&](std::int16_t id, WireType t) {
    std::int64_t v = 0;
    switch (id) {
      case 1: return r.i32(t, m.type);
      case 3:
        return read_list(r, t, m.path, [&](WireType et, std::string& s) {
          std::string_view sv;
          // List elements carry no field header of their own, so the type from the list header is
          // checked here and the bare value read after it.
          if (et != WireType::Binary) return r.fail("thrift list element is not a string");
          return r.binary_value(sv) && (s = std::string(sv), true);
        });
      case 4: return r.i32(t, m.codec);
      case 5: return r.i64(t, m.num_values);
      case 6: return r.i64(t, m.total_uncompressed_size);
      case 7: return r.i64(t, m.total_compressed_size);
      case 9: return r.i64(t, m.data_page_offset);
      // Kept optional so that a chunk without this field can be told from one with offset 0.
      case 11: return r.i64(t, v) && (m.dictionary_page_offset = v, true);
      default: return false;
    }
  });
}

bool read_row_group(CompactReader& r, RowGroupMeta& g) {
  return r.read_struct([&](std::int16_t id, WireType t) {
    switch (id) {
      case 1:
        return read_list(r, t, g.columns, [&](WireType et, ColumnMeta& c) {
          bool have_meta = false;
          bool ok = expect_struct(r, et) && r.read_struct([&](std::int16_t f, WireType ft) {
            // Any chunk with field 1 is refused, even if it also carries metadata, since its pages
            // would be sought in the wrong file.
            if (f == 1) return r.fail("column chunks in other files are not supported");
            if (f != 3) return false;
            // Set before the metadata is read, so a chunk lacking field 3 gets the message below
            // and a malformed one keeps its own error.
            have_meta = true;
            return expect_struct(r, ft) && read_column_meta(r, c);
          });
          return ok && (have_meta || r.fail("column chunk without metadata"));
        });
      case 3: return r.i64(t, g.num_rows);
      default: return false;
    }
  });
}

}  // namespace

// Counts and sizes are stored as read, negative ones included, and the row groups' counts aren't
// compared with the file's. A caller must check them before using them as sizes.
bool read_file_meta(CompactReader& r, FileMeta& out) {
  return r.read_struct([&](std::int16_t id, WireType t) {
    switch (id) {
      case 2:
        return read_list(r, t, out.schema, [&](WireType et, SchemaElement& e) {
          return expect_struct(r, et) && read_schema_element(r, e);
        });
      case 3: return r.i64(t, out.num_rows);
      case 4:
        return read_list(r, t, out.row_groups, [&](WireType et, RowGroupMeta& g) {
          return expect_struct(r, et) && read_row_group(r, g);
        });
      case 5:
        // A key without a value, or the reverse, is kept with the other string empty. Pairs stay
        // in file order and repeated keys are not merged.
        return read_list(r, t, out.key_values, [&](WireType et, std::pair<std::string, std::string>& kv) {
          return expect_struct(r, et) && r.read_struct([&](std::int16_t f, WireType ft) {
                   std::string_view s;
                   if (f == 1) return r.binary(ft, s) && (kv.first = std::string(s), true);
                   if (f == 2) return r.binary(ft, s) && (kv.second = std::string(s), true);
                   return false;
                 });
        });
      default: return false;
    }
  });
}

// `type` and the nested headers are read independently and not compared. A caller must therefore
// see that the optional matching the type is set before reading through it.
bool read_page_header(CompactReader& r, PageHeader& out) {
  return r.read_struct([&](std::int16_t id, WireType t) {
    switch (id) {
      case 1: return r.i32(t, out.type);
      case 2: return r.i32(t, out.uncompressed_page_size);
      case 3: return r.i32(t, out.compressed_page_size);
      case 5: {
        // Starts from the defaults, so fields missing from the nested struct read as 0.
        DataPageHeader h;
        bool ok = expect_struct(r, t) && r.read_struct([&](std::int16_t f, WireType ft) {
          switch (f) {
            case 1: return r.i32(ft, h.num_values);
            case 2: return r.i32(ft, h.encoding);
            case 3: return r.i32(ft, h.definition_level_encoding);
            case 4: return r.i32(ft, h.repetition_level_encoding);
            default: return false;
          }
        });
        out.data = h;
        return ok;
      }
      case 7: {
        DictionaryPageHeader h;
        bool ok = expect_struct(r, t) && r.read_struct([&](std::int16_t f, WireType ft) {
          if (f == 1) return r.i32(ft, h.num_values);
          if (f == 2) return r.i32(ft, h.encoding);
          return false;
        });
        out.dictionary = h;
        return ok;
      }
      // Unlike field 5, this form gives the byte lengths of both level sections. If the
      // compression flag is absent it stays true.
      case 8: {
        DataPageHeaderV2 h;
        bool ok = expect_struct(r, t) && r.read_struct([&](std::int16_t f, WireType ft) {
          switch (f) {
            case 1: return r.i32(ft, h.num_values);
            case 2: return r.i32(ft, h.num_nulls);
            case 3: return r.i32(ft, h.num_rows);
            case 4: return r.i32(ft, h.encoding);
            case 5: return r.i32(ft, h.definition_levels_byte_length);
            case 6: return r.i32(ft, h.repetition_levels_byte_length);
            case 7: return r.boolean(ft, h.is_compressed);
            default: return false;
          }
        });
        out.data_v2 = h;
        return ok;
      }
      default: return false;
    }
  });
}

}  // namespace orbel::import::parquet
