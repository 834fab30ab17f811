#pragma once
// Which algorithm, and at which level, the file system compresses the files we compress.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class CompressionAlgorithm : uint8_t { kZstd, kLzo, kZlib };

struct CompressionChoice {
  CompressionAlgorithm algorithm = CompressionAlgorithm::kZstd;
  int8_t level = 0;  // 0: the file system's own default level
  friend bool operator==(const CompressionChoice&, const CompressionChoice&) = default;
};

// "zstd", "lzo", "zlib".
std::string_view AlgorithmName(CompressionAlgorithm algorithm);

// False with `error` set for an unknown name (case is ignored).
bool ParseAlgorithm(std::string_view name, CompressionAlgorithm& algorithm, std::string& error);
// False with `error` set for a level the algorithm does not have: zstd 1-15, zlib 1-9, lzo none.
bool ParseLevel(CompressionAlgorithm algorithm, std::string_view level, int8_t& parsed, std::string& error);
// NAME or NAME:LEVEL.
bool ParseCompressionChoice(std::string_view text, CompressionChoice& choice, std::string& error);

}  // namespace platform
