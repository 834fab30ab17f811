#include "shared/path_hash.h"

#include <string>

#include "platform/code_page.h"

namespace shared {

// Hashed in the system's 8-bit code page, as the use data of Windows programs are: names are held
// exactly (UTF-8) everywhere else, but the stored hashes depend on these bytes.
uint32_t PathHash(std::string_view path) {
  thread_local std::string converted;
  if (platform::InSystemCodePage(path, converted)) path = converted;
  PathHasher hasher;
  for (const char c : path) hasher.Add(static_cast<unsigned char>(c));
  return hasher.Value();
}

}  // namespace shared
