#pragma once

namespace platform {

// Whether standard error goes to a terminal (where a progress line may rewrite itself) rather
// than to a file, a pipe or nothing.
bool StandardErrorIsTerminal();

}  // namespace platform
