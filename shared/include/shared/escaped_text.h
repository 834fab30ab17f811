#pragma once
#include <string>
#include <string_view>

namespace shared {

// A file name as the log and the terminal show it: one line that reads back to exactly one name.
// The backslash becomes \\, tab, CR and LF \t, \r and \n, every other control character \xHH
// (C0, DEL, and the C1 controls U+0080 to U+009F in their UTF-8 form, which some terminals obey as
// well). All other bytes, valid UTF-8 or not, pass unchanged.
std::string EscapedText(std::string_view text);

}  // namespace shared
