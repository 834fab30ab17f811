#include "platform/code_page.h"

namespace platform {

// Names are bytes on Linux: the hash and the log take them as they are.
bool InSystemCodePage(std::string_view text, std::string& converted) {
  (void)text;
  (void)converted;
  return false;
}

}  // namespace platform
