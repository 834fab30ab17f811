#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace shared {

// Only ASCII letters change, whatever the locale: bytes from 0x80 up stay as they are, so both
// programs and every machine agree on a lower-cased path.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Eight bytes lowered at once: 0x20 is added to each byte from 'A' to 'Z', nothing else changes.
inline uint64_t AsciiLowerWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t seven_bits = word & ~kHigh;
  const uint64_t above_z = seven_bits + kOnes * (0x7F - 'Z');
  const uint64_t from_a = seven_bits + kOnes * (0x80 - 'A');
  const uint64_t upper = (from_a ^ above_z) & ~word & kHigh;
  return word | (upper >> 2);
}

}  // namespace shared
