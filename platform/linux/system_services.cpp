/*
 * Builds the platform's service set from the Linux file system and defragmentation volume.
 */
#include "platform/system_services.h"

namespace platform {

SystemServices MakeSystemServices() { return {MakeLinuxFileSystem(), MakeLinuxDefragVolume()}; }

}  // namespace platform
