#pragma once
// Switches with which tests meet, on this machine, what an older system does. The programs never
// set them.

namespace platform {

// Behave as a system that cannot rewrite a file uncompressed on request (Linux before 6.15): a
// decompression then falls back to a plain rewrite.
void SimulateNoUncompressedRewrite(bool on);

}  // namespace platform
