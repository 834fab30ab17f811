/*
 * Bundles the Windows file system and defrag volume objects into one SystemServices.
 */
#include "platform/system_services.h"

#include "win32_services.h"

namespace platform {

SystemServices MakeSystemServices() { return {win32::MakeFileSystem(), win32::MakeDefragVolume()}; }

}  // namespace platform
