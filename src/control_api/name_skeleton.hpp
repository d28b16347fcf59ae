#pragma once
// The form in which two names a person would read as one compare equal: in
// normal form C, case folded, without white space or invisible format
// characters, with full-width letters and digits as their ASCII forms and
// the letters of other scripts that look like Latin ones (Cyrillic `а`,
// Greek `ο`) as those Latin letters. Used to tell a misspelt name from
// another name, never to name anything.

#include <string>
#include <string_view>

namespace orbel::control_api {

std::string name_skeleton(std::string_view name);

}  // namespace orbel::control_api
