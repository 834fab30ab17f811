#include "platform/test_switches.h"

namespace platform {

// NTFS always rewrites a file uncompressed on request: there is no older behaviour to meet.
void SimulateNoUncompressedRewrite(bool on) { (void)on; }

}  // namespace platform
