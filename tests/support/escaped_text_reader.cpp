/*
 * Turns an escaped text back into the raw name, accepting only backslash followed by a backslash,
 * t, r, n, or x with two hex digits.
 */
#include "escaped_text_reader.h"

namespace testing_support {

namespace {

// Only uppercase hex digits count; a lowercase one gives -1 and makes the read fail.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> ReadBackEscaped(std::string_view text) {
  std::string name;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': name += '\\'; break;
      case 't': name += '\t'; break;
      case 'r': name += '\r'; break;
      case 'n': name += '\n'; break;
      case 'x': {
        // Both digits must lie within the text: for a text ending in \x4, i+2 reaches the size and
        // nothing is returned.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return name;
}

}  // namespace testing_support
