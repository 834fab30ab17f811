#pragma once
#include <string_view>

#include "engine/dscan.h"
#include "platform/change_outcome.h"

namespace engine {

// The line after an action the file system did not carry out. It has an action word of its own,
// so a reader counting what was compressed, decompressed or moved never counts a refusal.
// The refusal is counted by its cause too, for the summary at the end of the run.
inline void LogIfRefused(DScan& scan, std::string_view path, platform::ChangeOutcome outcome) {
  if (outcome == platform::ChangeOutcome::kDone) return;
  scan.WriteLog("Unchanged", path, platform::ChangeOutcomeText(outcome));
  scan.RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(outcome))].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace engine
