#include "platform/large_blocks.h"

#include "windows_api.h"

namespace platform {

// Committed pages are zero and cost nothing until touched. Large pages would need the lock-pages
// privilege, which a user rarely has, so they are not asked for.
void* AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLargeBlock(void* block, size_t /*bytes*/) {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
