/*
 * Makes text printable on one line, byte by byte. Backslash, tab, CR and LF become two-character
 * escapes. Other C0 controls, DEL and each UTF-8 C1 control (0xC2 followed by 0x80 to 0x9F) become
 * \xHH for each byte, and every other byte is copied unchanged.
 */
#include "shared/escaped_text.h"

namespace shared {

namespace {

// 0x1B gives \x1B, with uppercase digits.
void AppendHex(std::string& out, unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

bool IsC1ControlAt(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string EscapedText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHex(escaped, byte);
    } else if (IsC1ControlAt(text, i)) {
      AppendHex(escaped, byte);
      AppendHex(escaped, static_cast<unsigned char>(text[++i]));
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace shared
