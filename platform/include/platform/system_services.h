#pragma once
#include <memory>

#include "platform/defrag_volume.h"
#include "platform/file_system.h"

namespace platform {

// The running system's file operations for the engine, chosen by the build's platform folder.
struct SystemServices {
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<DefragVolume> volume;
};

SystemServices MakeSystemServices();

}  // namespace platform
