#include "shared/path_hash.h"

#include <bit>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "shared/ascii_case.h"

namespace shared {

namespace {

uint32_t HashOfBytes(std::string_view bytes) {
  PathHasher hasher;
  for (const char c : bytes) hasher.Add(static_cast<unsigned char>(c));
  return hasher.Value();
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// 0x80 in each byte of `word` that equals `byte`, 0 elsewhere; exact, no borrow between bytes.
uint64_t BytesEqual(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

uint32_t ByteSum(uint64_t word) {
  const uint64_t pairs = (word & 0x00FF00FF00FF00FFULL) + ((word >> 8) & 0x00FF00FF00FF00FFULL);
  return static_cast<uint32_t>((pairs * 0x0001000100010001ULL) >> 48);
}

}  // namespace

// Hashed in the system's 8-bit code page, as the use data of Windows programs are: names are held
// exactly (UTF-8) everywhere else, but the stored hashes depend on these bytes.
uint32_t PathHash(std::string_view path) {
  thread_local std::string converted;
  return HashOfBytes(platform::InSystemCodePage(path, converted) ? converted : path);
}

uint32_t LoweredPathHash(std::string_view path) {
  thread_local std::string converted;
  if (platform::InSystemCodePage(path, converted)) return HashOfBytes(AsciiLower(converted));
  static_assert(std::endian::native == std::endian::little, "the byte of a word's top bits comes last");
  // Eight bytes a step, without a branch: the folder part is everything up to the last
  // separator, whose prefix sum and length are kept as the words pass.
  uint32_t sum = 0;
  uint32_t folder_sum = 0;
  uint32_t folder_length = 0;
  const auto add = [&](uint64_t word, size_t at) {
    word = AsciiLowerWord(word);
    const uint64_t separators = BytesEqual(word, '/') | BytesEqual(word, '\\') | BytesEqual(word, ':');
    // Bytes up to and including the last separator of the word.
    const int last = (63 - std::countl_zero(separators | 1)) / 8;
    const uint64_t through_last = last == 7 ? ~uint64_t{0} : (uint64_t{1} << (8 * (last + 1))) - 1;
    const uint32_t candidate = sum + ByteSum(word & through_last);
    folder_sum = separators != 0 ? candidate : folder_sum;
    folder_length = separators != 0 ? static_cast<uint32_t>(at + last + 1) : folder_length;
    sum += ByteSum(word);
  };
  size_t at = 0;
  for (; at + 8 <= path.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, path.data() + at, 8);
    add(word, at);
  }
  if (at < path.size()) {
    uint64_t tail = 0;  // padded with zero bytes, which add nothing and split nothing
    std::memcpy(&tail, path.data() + at, path.size() - at);
    add(tail, at);
  }
  return ((folder_sum - 32 * folder_length) << 16) + (sum - folder_sum);
}

}  // namespace shared
