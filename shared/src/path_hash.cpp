#include "shared/path_hash.h"

namespace shared {

uint32_t PathHash(std::string_view path) {
  PathHasher hasher;
  for (const char c : path) hasher.Add(static_cast<unsigned char>(c));
  return hasher.Value();
}

uint32_t LoweredPathHash(std::string_view path) {
  // Sums without a branch per byte, so the loop runs at memory speed: the folder part is
  // everything up to the last separator, whose prefix sum and length are kept as they pass.
  uint32_t sum = 0;
  uint32_t folder_sum = 0;
  uint32_t folder_length = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    sum += byte + (static_cast<unsigned char>(byte - 'A') < 26 ? 0x20u : 0u);
    const bool separator = byte == '/' || byte == '\\' || byte == ':';
    folder_sum = separator ? sum : folder_sum;
    folder_length = separator ? static_cast<uint32_t>(i + 1) : folder_length;
  }
  return ((folder_sum - 32 * folder_length) << 16) + (sum - folder_sum);
}

}  // namespace shared
