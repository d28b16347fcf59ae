#pragma once
// Typing of graph-file attributes: a detector that watches every value of one
// attribute and settles its property type (honouring a declared type and
// saying when the values contradict it), the conversion of one attribute text
// to a property value of the settled type, and node ID texts to ID-table keys.
// Messages are plain texts; the caller adds where they happened.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "store/schema.hpp"
#include "store/prop_type.hpp"
#include "store/prop_value.hpp"

namespace orbel::import {

// What the file's syntax already says of a literal.
enum class ValueKind : std::uint8_t {
  Plain = 0,    // text whose type is inferred
  Quoted = 1,   // a quoted string: always text
  Integer = 2,  // an integer literal
  Real = 3,     // a real literal
  Boolean = 4,  // a boolean literal
};

// The words that stand for a missing attribute value: by default the common
// ones (missing_value_words()) where a column's other values are numbers or
// booleans, so that a column of codes keeps its `NA`; the user's words
// (--null) instead of them, in every column. A word that is a number itself
// (`NaN`, `nan`) stays the number its type reads it as.
struct MissingWords {
  std::vector<std::string> words;
  bool everywhere = false;
  // Whether the value, trimmed, is one of the words and no number.
  bool matches(std::string_view value) const;
};
// The default words, or the user's.
MissingWords missing_words_for(std::optional<std::vector<std::string>> const& user_words);

// Distinct values are tracked up to this many; one more sets the overflow.
inline constexpr std::size_t kDetectorDistinctLimit = 1000;

struct ValueTypeDetector {
  std::unordered_set<std::string> distinct;
  std::uint64_t count = 0;
  bool bool_fit = true;
  // Every value, trimmed, is true or false in any letter case, 1 or 0: what a
  // value of a declared boolean may be (XML Schema allows 1 and 0, and some
  // writers use them); undeclared, 1 and 0 stay integers.
  bool declared_bool_fit = true;
  bool canonical_int_fit = true;
  // Every value is a canonical integer that is not negative and fits the
  // unsigned 64-bit range (integer literals in range count as canonical):
  // undeclared integers past the int64 range widen to uint64 by it.
  bool canonical_u64_fit = true;
  bool int_fit = true;  // every value is an integer in the signed 64-bit range
  bool u64_fit = true;  // every value is an integer in the unsigned 64-bit range
  bool float_fit = true;
  // Every value is an integer of any length: past the 64-bit ranges such
  // values stay text, which keeps them apart (as floats they would merge).
  bool integer_text_fit = true;
  bool past_64_bits = false;  // some value is an integer past both 64-bit ranges
  bool overflow = false;
  // Values that were missing words, kept out of the evidence above; the
  // first as written, for the note that counts them.
  std::uint64_t missing = 0;
  std::string first_missing;
};

// With `words`, a value that matches them is counted as missing instead.
void observe_value(ValueTypeDetector& detector, ValueKind kind, std::string_view value,
                   MissingWords const* words = nullptr);

// Whether a column of this type, observed with `words`, reads its missing
// words as missing: a column of text keeps them as its values unless they
// are the user's.
bool reads_missing_words(store::PropType const& type, MissingWords const& words);

// "{entity} attribute `{name}`: 3 missing-value words (`NA` first) read as
// missing", or none when the column read none of its values so.
std::optional<std::string> missing_words_note(std::string_view entity, std::string_view name,
                                              ValueTypeDetector const& detector, store::PropType const& type,
                                              MissingWords const& words);

// Combines `from` into `into` (order-independent apart from which values fill
// the distinct set before an overflow).
void merge_detectors(ValueTypeDetector& into, ValueTypeDetector const& from);

struct SettledType {
  store::PropType type;
  bool contradicted = false;
  // Text because its values are integers that no one 64-bit integer type
  // holds (past both ranges, or negative beside past the int64 range).
  bool wide_integers = false;
};
SettledType settle_value_type(ValueTypeDetector const& detector, std::optional<store::PropType> const& declared);

// Utf8 and categorical keep the text as is; other types trim Unicode white
// space first, and an empty result is null. With `words`, a value that the
// column reads as missing (reads_missing_words) is null.
std::expected<store::PropValue, std::string> convert_attribute_text(std::string_view text,
                                                                    store::PropType const& type,
                                                                    MissingWords const* words = nullptr);

// Replaces `key` with the ID-table key of the node ID text.
std::expected<void, std::string> node_id_key(std::string_view text, store::IdType id_type, std::string& key);

}  // namespace orbel::import
