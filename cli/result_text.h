#pragma once
#include <string>

#include "compressor/run_result.h"

namespace cli {

// The run's figures as the window's statistics lines, one per line.
std::string FormatResultText(const compressor::RunResult& result);

}  // namespace cli
