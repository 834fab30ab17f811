/*
 * A table with one row per option, giving its name, its default value, pointers to the matching
 * Options and OptionFlags members, a hyphenated name and a description. DefaultOptions here and
 * the engine's option copy and snapshot all walk these rows, so a new row reaches each of those
 * loops.
 */
#include "engine/options.h"

namespace engine {

// ExcludeSystem, SmartFile and PreserveSystem start on and the other five start off.
const std::array<OptionRow, kOptionCount> kOptionRows = {{
    {"ExcludeSystem", true, &Options::ExcludeSystem, &OptionFlags::ExcludeSystem, "exclude-system",
     "leave the system folders (paths beginning /usr, /etc, /boot, the temporary folder) alone"},
    {"SmartFile", true, &Options::SmartFile, &OptionFlags::SmartFile, "smart-file",
     "compress only seldom used files without listed extensions"},
    {"TryFile", false, &Options::TryFile, &OptionFlags::TryFile, "try-file",
     "try a compression of each file's first mebibyte before compressing it"},
    {"PreserveSystem", true, &Options::PreserveSystem, &OptionFlags::PreserveSystem, "preserve-system",
     "leave files btrfs cannot compress (immutable, append-only, no-CoW) alone"},
    {"DecompWorthy", false, &Options::DecompWorthy, &OptionFlags::DecompWorthy, "decomp-worthy",
     "decompress frequently used files and files compression does not help"},
    {"UseVelnor", false, &Options::UseVelnor, &OptionFlags::UseVelnor, "use-velnor",
     "judge use by Velnor's statistics instead of the last access time"},
    {"Defragment", false, &Options::Defragment, &OptionFlags::Defragment, "defragment",
     "defragment each file that was compressed or decompressed"},
    {"DefragmentAny", false, &Options::DefragmentAny, &OptionFlags::DefragmentAny, "defragment-any",
     "defragment any fragmented file met in a stretch"},
}};

Options DefaultOptions() {
  Options options;
  // Each field is set through its row's member pointer, so a new row is defaulted without any
  // change here.
  for (const OptionRow& row : kOptionRows) options.*row.field = row.default_value;
  return options;
}

}  // namespace engine
