#pragma once
#include <memory>

#include "platform/defrag_volume.h"
#include "platform/file_system.h"

namespace platform::win32 {

// NTFS compression through the file system control requests.
std::unique_ptr<FileSystem> MakeFileSystem();
// The defragmenter's volume requests: bitmap, retrieval pointers, move.
std::unique_ptr<DefragVolume> MakeDefragVolume();

}  // namespace platform::win32
