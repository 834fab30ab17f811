#pragma once
#include <string_view>

#include "engine/dscan.h"
#include "platform/change_outcome.h"

namespace engine {

// The line after an action the file system did not carry out. It has an action word of its own,
// so a reader counting what was compressed, decompressed or moved never counts a refusal.
inline void LogIfRefused(const DScan& scan, std::string_view path, platform::ChangeOutcome outcome) {
  if (outcome != platform::ChangeOutcome::kDone) scan.WriteLog("Unchanged", path, platform::ChangeOutcomeText(outcome));
}

}  // namespace engine
