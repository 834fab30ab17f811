#pragma once
#include <string>
#include <vector>

#include "compressor/run_result.h"
#include "folder_figures.h"

namespace cli {

// The run's figures as one JSON object, in bytes: the totals of the text output, the same sums per
// drive and per folder, and whether the run was interrupted.
std::string FormatResultJson(const compressor::RunResult& result, bool interrupted,
                             const std::vector<NamedFigures>& drives, const std::vector<NamedFigures>& folders);

}  // namespace cli
