#pragma once
#include <memory>

#include "engine/check_tree.h"
#include "engine/engine.h"
#include "engine/file_decider.h"
#include "engine/file_figures.h"
#include "platform/clock.h"
#include "platform/defrag_volume.h"
#include "platform/dispatcher.h"
#include "platform/file_system.h"
#include "platform/program_folder.h"

namespace engine {

// What the engine needs of the platform; all of it must outlive the engine.
struct EngineServices {
  platform::FileSystem& files;
  platform::DefragVolume& volume;
  platform::Clock& clock;
  platform::Dispatcher& dispatcher;  // runs the engine's tree reading on the main thread
  FileFiguresListener* listener = nullptr;  // optional; must outlive the engine
  StretchAction stretch_action = StretchAction::kJudge;
  // The state folder, where trial results are kept from run to run; none kept when not valid.
  platform::ProgramFolder trial_cache_folder{};
};

// An engine created suspended at priority tpLower, deciding on files with the platform's file system
// and defragmenting on its volume. The tree may be null (nothing to walk); it is read on the main
// thread only and must outlive the engine.
std::unique_ptr<Engine> MakeEngine(const EngineServices& services, const CheckTree* tree);

// The same work cycle handing its files to another decision, which must outlive the engine.
std::unique_ptr<Engine> MakeEngine(platform::Clock& clock, platform::Dispatcher& dispatcher, FileDecider& decider,
                                   const CheckTree* tree);

}  // namespace engine
