/*
 * Checks that ASCII case mapping changes only A-Z and a-z, leaving bytes from 0x80 up and the
 * punctuation next to the letter ranges alone. It also checks that the eight-byte word version
 * matches the byte version in every lane.
 */
#include "shared/ascii_case.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(shared::AsciiLower("C:/Windows/NOTEPAD.EXE"), "c:/windows/notepad.exe");
  EXPECT_EQ(shared::AsciiUpper("/usr/Local-1_x/"), "/USR/LOCAL-1_X/");
  // Bytes from 0x80 up (UTF-8 or any code page) are left as they are, whatever the locale.
  EXPECT_EQ(shared::AsciiLower("\xC3\x84\xFF@[`{"), "\xC3\x84\xFF@[`{");
  EXPECT_EQ(shared::AsciiUpper("\xC3\xA4\xFF@[`{"), "\xC3\xA4\xFF@[`{");
}

TEST(AsciiCaseTest, AWordLowersEachOfItsBytesAsAByteDoes) {
  // Each of the 256 byte values is tried in each of the eight places, among neighbours at the
  // edges of the letter ranges and 0x80, and each lane is compared with the single-byte result.
  for (size_t place = 0; place < 8; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      char bytes[8] = {'A', 'z', '@', '[', 'Q', '\x80', 'Z', '`'};
      bytes[place] = static_cast<char>(byte);
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      word = shared::AsciiLowerWord(word);
      char lowered[8];
      std::memcpy(lowered, &word, 8);
      for (size_t i = 0; i < 8; ++i) ASSERT_EQ(lowered[i], shared::AsciiLower(bytes[i])) << place << " " << byte;
    }
  }
}

}  // namespace
