#pragma once
#include <sys/types.h>

#include <string>

#include "platform/system_handle.h"

namespace platform {

// On Linux a system handle is a file descriptor.
using UniqueFd = OwnedHandle;

// Opens `path` refusing a symbolic link in any of its components, so a folder swapped for a link
// under a walk cannot redirect it. Returns the descriptor, or -1 with errno set.
int OpenNoFollow(const std::string& path, int flags, mode_t mode = 0);

}  // namespace platform
