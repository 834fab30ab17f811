#pragma once
#include <string>

#include "platform/attribute_record.h"

namespace platform {

// ReadAttributeRecord for the entry `name` of the open folder `dir_fd`, without resolving a path
// again.
bool ReadAttributeRecordAt(int dir_fd, const std::string& name, AttributeRecord& record);

}  // namespace platform
