#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

TEST(LargeBlockTest, BlocksOfEverySizeAreZeroWritableAndMoveTheirMemory) {
  // Below a large page, exactly one, and one with a ragged end.
  for (const size_t bytes : {size_t{1}, size_t{4096}, size_t{2} << 20, (size_t{3} << 20) + 5}) {
    platform::LargeBlock block(bytes);
    ASSERT_NE(block.data(), nullptr) << bytes;
    EXPECT_EQ(block.size(), bytes);
#ifndef _WIN32
    // Where huge pages are asked for, a block of one or more starts on one.
    if (bytes >= (size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % (size_t{2} << 20), 0u) << bytes;
    }
#endif
    auto* data = static_cast<unsigned char*>(block.data());
    EXPECT_EQ(data[0], 0u);
    EXPECT_EQ(data[bytes - 1], 0u);
    std::memset(data, 0xAB, bytes);
    platform::LargeBlock moved = std::move(block);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(moved.data(), data);
    EXPECT_EQ(static_cast<unsigned char*>(moved.data())[bytes - 1], 0xABu);
  }
  EXPECT_EQ(platform::LargeBlock(0).data(), nullptr);
}

}  // namespace
