#pragma once
#include <string>
#include <string_view>

namespace platform {

// The bytes of `text` (UTF-8) in the system's 8-bit code page where those differ: on Windows the
// ANSI code page, a character it lacks becoming '?' (never a look-alike). False, with `converted`
// untouched, where the text's own bytes are already those (plain ASCII, and always on Linux).
bool InSystemCodePage(std::string_view text, std::string& converted);

}  // namespace platform
