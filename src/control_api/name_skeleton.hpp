#pragma once
// The form in which two names a person would read as one compare equal, by
// one rule: compatibility form KC, case folded, without combining marks
// (a dotted `İ` is an `i`), white space or default-ignorable code points,
// then every letter drawn like a Latin one (Cyrillic `а`, Greek `ο`, Armenian
// `օ`, a small capital `ᴛ`) as that Latin letter. Used to tell a misspelt
// name from another name, never to name anything.

#include <string>
#include <string_view>

namespace orbel::control_api {

std::string name_skeleton(std::string_view name);
// `name` as a note may print it: every code point the skeleton drops unseen
// (default ignorable, white space but the plain space) as U+XXXX, so that a
// near name never reads as the field it resembles.
std::string visible_name(std::string_view name);

}  // namespace orbel::control_api
