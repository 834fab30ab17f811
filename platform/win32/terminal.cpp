#include "platform/terminal.h"

#include "windows_api.h"

namespace platform {

// A console answers for its mode; the NUL device is a character device too, but has none.
bool StandardErrorIsTerminal() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) == FILE_TYPE_CHAR &&
         GetConsoleMode(error, &mode) != 0;
}

}  // namespace platform
